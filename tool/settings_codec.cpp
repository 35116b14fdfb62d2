#include "settings_codec.h"

#include "picture_files.h"
#include "tool_error.h"

#include <brenvik/coefficient_coding/coefficient_stage.h>
#include <brenvik/experiment/zstd_stage.h>
#include <brenvik/failure.h>

namespace brenvik {

namespace {

// Runs a call of the experiment library, its failures as ToolError.
template <typename Call>
decltype(auto) libraryCall(const std::string& name, Call&& call) {
  try {
    ScopedFailureMode guard(FailureMode::throwFailure);
    return std::forward<Call>(call)();
  } catch (const Failure& failure) {
    failFile(name, failure.what());
  }
}

std::uint8_t filterCode(EdgeFilter filter) {
  return filter == EdgeFilter::innerBlockEdges ? 1 : filter == EdgeFilter::none ? 2 : 0;
}

void decodeStream(std::span<const std::uint8_t> stream, const CodingSettings& settings, const std::string& name,
                  BmpPicture& picture) {
  picture.pixels.assign(
      bgrRowStride(static_cast<std::uint64_t>(picture.width)) * static_cast<std::uint64_t>(picture.height), 0);
  const std::size_t used = libraryCall(name, [&] {
    return decodeFromMemory(settings, stream, picture.pixels.data(), picture.width, picture.height, 24);
  });
  if (used != stream.size())
    failFile(name, "code stream does not end where the header says: the file is damaged (" +
                       std::to_string(stream.size() - used) + " bytes left over)");
}

}  // namespace

SettingsCode encodeWithSettings(const std::uint8_t* pixels, int width, int height, bool topDown,
                                const CodingOptions& options, bool raw, const std::string& name) {
  const CodingSettings settings = codingSettings(options);
  SettingsCode out;
  std::vector<std::uint8_t> stream =
      libraryCall(name, [&] { return encodeToMemory(settings, pixels, width, height, 24); });
  out.streamBytes = stream.size();
  if (options.zstd) stream = libraryCall(name, [&] { return compressCodeStream(stream, options.zstdLevel); });
  if (options.ac) stream = libraryCall(name, [&] { return encodeCoefficientStage(stream, width, height); });
  out.storedBytes = stream.size();
  if (raw) {
    out.file = std::move(stream);
    return out;
  }
  CodedFileHeader header;
  header.width = width;
  header.height = topDown ? -height : height;
  header.codeBytes = stream.size();
  header.streamBytes = out.streamBytes;
  header.step = settings.step;
  header.filter = filterCode(settings.filter);
  header.stage = options.ac ? coefficientEntropyStage : options.zstd ? zstdEntropyStage : noEntropyStage;
  header.forward = settings.forward;
  header.inverse = settings.inverse;
  out.file.resize(settingsCodedFileHeaderSize + stream.size());
  storeSettingsCodedFileHeader(header, stream, out.file.data());
  std::copy(stream.begin(), stream.end(), out.file.begin() + settingsCodedFileHeaderSize);
  if (out.file.size() > largestCodeBytes) failFile(name, "code file over 2^31 - 1 bytes, too large for the decoder");
  return out;
}

void decodeSettingsFile(std::span<const std::uint8_t> file, const std::string& name, std::uint64_t maxPixels,
                        BmpPicture& picture) {
  CodedFileHeader header;
  const CodedFileError error = parseSettingsCodedFile(file, header);
  if (error != CodedFileError::none) failFile(name, codedFileErrorMessage(error));
  picture.width = header.width;
  picture.height = header.height < 0 ? -header.height : header.height;
  picture.topDown = header.height < 0;
  checkPictureLimits(name, static_cast<std::uint64_t>(picture.width), static_cast<std::uint64_t>(picture.height),
                     {maxPixels, false});
  const std::span<const std::uint8_t> stored = file.subspan(settingsCodedFileHeaderSize);
  std::vector<std::uint8_t> expanded;
  if (header.stage == zstdEntropyStage)
    expanded = libraryCall(name, [&] {
      return decompressCodeStream(
          stored, header.streamBytes,
          coefficientCount(static_cast<std::uint64_t>(picture.width), static_cast<std::uint64_t>(picture.height)));
    });
  if (header.stage == coefficientEntropyStage) {
    expanded = libraryCall(name, [&] { return decodeCoefficientStage(stored, picture.width, picture.height); });
    if (expanded.size() != header.streamBytes) failFile(name, coefficientStageDamaged);
  }
  decodeStream(header.stage != noEntropyStage ? std::span<const std::uint8_t>(expanded) : stored,
               codingSettings(header), name, picture);
}

void decodeRawWithSettings(std::span<const std::uint8_t> stream, const CodingOptions& options, const std::string& name,
                           BmpPicture& picture) {
  decodeStream(stream, codingSettings(options), name, picture);
}

}  // namespace brenvik
