/*
 * Encodes and decodes pictures with chosen coding settings, running the experiment's coders
 * through engineCall under the picture's name. Encoding gives a bare stream or a container whose
 * header records size, row order, stream length and entropy stage. The container decoder takes
 * those from the header; for a bare stream the caller must supply the size and the settings.
 */
#include "settings_codec.h"

#include "engine_calls.h"
#include "picture_files.h"
#include "tool_error.h"

#include <brenvik/experiment/container_coding.h>

namespace brenvik {

SettingsCode encodeWithSettings(const std::uint8_t* pixels, int width, int height, bool topDown,
                                const CodingOptions& options, bool raw, const std::string& name) {
  const CodingSettings settings = codingSettings(options);
  // The coefficient stage wins when both ac and zstd are set.
  const std::uint8_t stage = options.ac ? coefficientEntropyStage : options.zstd ? zstdEntropyStage : noEntropyStage;
  StoredStream stored =
      engineCall(name, [&] { return encodeStoredStream(settings, pixels, width, height, stage, options.zstdLevel); });
  SettingsCode out;
  out.streamBytes = stored.streamBytes;
  // Counted before the raw branch moves the bytes away.
  out.storedBytes = stored.bytes.size();
  if (raw) {
    out.file = std::move(stored.bytes);
    return out;
  }
  const CodedFileHeader header = settingsCodedFileHeader(settings, width, height, topDown, stored.streamBytes, stage);
  if (const CodedFileError error = buildCodedFile(header, stored.bytes, out.file); error != CodedFileError::none)
    failFile(name, codedFileErrorMessage(error));
  return out;
}

void decodeSettingsFile(std::span<const std::uint8_t> file, const std::string& name, std::uint64_t maxPixels,
                        BmpPicture& picture) {
  CodedFileHeader header;
  const CodedFileError error = parseSettingsCodedFile(file, header);
  if (error != CodedFileError::none) failFile(name, codedFileErrorMessage(error));
  // The header's size is checked against maxPixels before it decides how much memory the next step
  // allocates.
  picture = checkedPictureShape(name, header.width, header.height, {maxPixels, false});
  picture.pixels.assign(
      bgrRowStride(static_cast<std::uint64_t>(picture.width)) * static_cast<std::uint64_t>(picture.height), 0);
  engineCall(name, [&] { decodeContainer(file, header, picture.pixels.data()); });
}

void decodeRawWithSettings(std::span<const std::uint8_t> stream, const CodingOptions& options, const std::string& name,
                           BmpPicture& picture) {
  const CodingSettings settings = codingSettings(options);
  // Width and height must already be set in picture; only its pixels are replaced here.
  picture.pixels.assign(
      bgrRowStride(static_cast<std::uint64_t>(picture.width)) * static_cast<std::uint64_t>(picture.height), 0);
  engineCall(name, [&] { decodeWholeStream(settings, stream, picture.pixels.data(), picture.width, picture.height); });
}

}  // namespace brenvik
