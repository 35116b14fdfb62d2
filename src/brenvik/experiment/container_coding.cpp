/*
 * Turns 24-bit pixels into the stored stream of a container and back. Encoding makes the code
 * stream in memory first, then passes it through at most one entropy stage. Decoding picks its
 * path from the header: a zstd stream is expanded and then decoded like a bare one, while a
 * coefficient stream goes to pixels directly.
 */
#include <brenvik/experiment/container_coding.h>

#include <brenvik/coefficient_coding/coefficient_stage.h>
#include <brenvik/experiment/zstd_stage.h>
#include <brenvik/failure.h>

#include <string>

namespace brenvik {

StoredStream encodeStoredStream(const CodingSettings& settings, const std::uint8_t* pixels, int width, int height,
                                std::uint8_t stage, int zstdLevel) {
  StoredStream out;
  out.bytes = encodeToMemory(settings, pixels, width, height, 24);
  // Taken before a stage replaces the bytes, since decoding checks against the length of the
  // unpacked code; with any other stage value the two lengths are equal.
  out.streamBytes = out.bytes.size();
  if (stage == zstdEntropyStage) out.bytes = compressCodeStream(out.bytes, zstdLevel);
  if (stage == coefficientEntropyStage) out.bytes = encodeCoefficientStage(out.bytes, width, height);
  return out;
}

void decodeWholeStream(const CodingSettings& settings, std::span<const std::uint8_t> stream, std::uint8_t* pixels,
                       int width, int height) {
  const std::size_t used = decodeFromMemory(settings, stream, pixels, width, height, 24);
  if (used != stream.size())
    throw Failure("code stream does not end where the header says: the file is damaged (" +
                  std::to_string(stream.size() - used) + " bytes left over)");
}

void decodeContainer(std::span<const std::uint8_t> file, const CodedFileHeader& header, std::uint8_t* pixels) {
  const bool settings = header.version == settingsCodedFileVersion;
  const int width = header.width;
  // The sign is dropped for decoding, so -480 gives 480 rows.
  const int height = header.height < 0 ? -header.height : header.height;
  std::span<const std::uint8_t> stream = file.subspan(settings ? settingsCodedFileHeaderSize : codedFileHeaderSize);
  // Declared outside the block below because stream becomes a view of it and is still read
  // afterwards.
  std::vector<std::uint8_t> expanded;
  if (settings && header.stage == zstdEntropyStage) {
    // Expanded only as far as the picture's code goes.
    expanded =
        decompressCodeStream(stream, header.streamBytes,
                             coefficientCount(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)));
    stream = expanded;
  }
  if (settings && header.stage == coefficientEntropyStage) {
    // Straight from the coefficients to the pixels: their code stream,
    // which would hold the same values, is not made.
    const CoefficientValues values = decodeCoefficientValues(stream, width, height);
    // This path does not reach decodeWholeStream, so the length recorded at encoding is compared
    // here instead.
    if (values.streamBytes != header.streamBytes) throw Failure(coefficientStageDamaged);
    decodeFromValues(codingSettingsOf(header), values.values.get(), pixels, width, height, 24);
    return;
  }
  decodeWholeStream(codingSettingsOf(header), stream, pixels, width, height);
}

}  // namespace brenvik
