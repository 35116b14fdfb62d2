// encode and decode with coding settings: the experiment's memory coders
// with the settings of the options (encode) or of a version 2 container
// (decode), the zstd stage and the container's checksum.
#pragma once

#include "coding_options.h"

#include <brenvik/io/bmp_reader.h>
#include <brenvik/io/coded_file.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace brenvik {

struct SettingsCode {
  std::vector<std::uint8_t> file;  // the container (version 2), or the bare stream for raw
  std::uint64_t streamBytes = 0;   // the code stream
  std::uint64_t storedBytes = 0;   // after the zstd stage, when taken
};

// Codes the 24-bit picture (rows of bgrRowStride(width) bytes in storage
// order, the first the top one when topDown) with the options' settings. `name` names the picture in
// failures (ToolError).
SettingsCode encodeWithSettings(const std::uint8_t* pixels, int width, int height, bool topDown,
                                const CodingOptions& options, bool raw, const std::string& name);

// Decodes a version 2 container held whole in `file` into `picture` (size and
// row order from the header, within `maxPixels`): the checksum first, then
// the header, the zstd stage and the code.
void decodeSettingsFile(std::span<const std::uint8_t> file, const std::string& name, std::uint64_t maxPixels,
                        BmpPicture& picture);

// Decodes a bare code stream of picture's size with the options' settings.
void decodeRawWithSettings(std::span<const std::uint8_t> stream, const CodingOptions& options, const std::string& name,
                           BmpPicture& picture);

}  // namespace brenvik
