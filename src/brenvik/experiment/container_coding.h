// Coding a picture into the coded-file container (brenvik/io/coded_file.h)
// and back with coding settings: the memory coder, the entropy stage (zstd
// or the coefficient stage) and the checks between them, defined once for
// brenvik-tool, the Python module and the fuzz targets.
//
// Failures go through the engine's failure path with their texts ("code
// stream does not end where the header says ...", "coefficient stage
// damaged", zstd's reasons), without the file's name: call under
// FailureMode::throwFailure and add the name when reporting.
#pragma once

#include <brenvik/coder/coding.h>
#include <brenvik/io/coded_file.h>

#include <cstdint>
#include <span>
#include <vector>

namespace brenvik {

// The stored stream of a version 2 container and the length of the code
// stream it holds.
struct StoredStream {
  std::vector<std::uint8_t> bytes;
  std::uint64_t streamBytes = 0;
};

// Codes the 24-bit picture (rows of bgrRowStride(width) bytes in storage
// order) with `settings` and takes the code stream through `stage`
// (noEntropyStage, zstdEntropyStage at zstdLevel, coefficientEntropyStage).
StoredStream encodeStoredStream(const CodingSettings& settings, const std::uint8_t* pixels, int width, int height,
                                std::uint8_t stage, int zstdLevel);

// Decodes a code stream that must end where `stream` ends (the stream of a
// container, or a bare one) into `pixels`, rows of bgrRowStride(width)
// bytes: "code stream does not end where the header says ..." when bytes
// are left over.
void decodeWholeStream(const CodingSettings& settings, std::span<const std::uint8_t> stream, std::uint8_t* pixels,
                       int width, int height);

// Decodes the picture of a container whose header parseCodedFileHeader or
// parseSettingsCodedFile has checked (`file` the whole file) into `pixels`,
// rows of bgrRowStride(width) bytes in the header's row order: undoes the
// stage, decodes with codingSettingsOf(header) and refuses a code stream
// that does not end where the header says.
void decodeContainer(std::span<const std::uint8_t> file, const CodedFileHeader& header, std::uint8_t* pixels);

}  // namespace brenvik
