#include "fuzz_inputs.h"
#include "picture_checks.h"

#include <brenvik/detail/little_endian.h>
#include <brenvik/experiment/container_coding.h>
#include <brenvik/failure.h>
#include <brenvik/io/coded_file.h>

#include <cstdlib>
#include <vector>

namespace brenvik::fuzz {

void runContainerInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> file(data, data + size);
  // The fuzzer cannot forge a CRC-32C: a file long enough to hold one gets
  // its right checksum, so that the header, the settings, the zstd stage and
  // the code behind them are reached.
  if (file.size() >= settingsChecksumOffset + 4) {
    const std::uint32_t crc = settingsCodedFileChecksum(file);
    storeLittleEndian(file.data() + settingsChecksumOffset, crc, 4);
  }
  constexpr std::uint64_t maxPixels = std::uint64_t{1} << 16;
  // As brenvik-tool decodes a version 2 file: the checksum and the header,
  // the pixel limit, then the stage and the code.
  CodedFileHeader header;
  if (parseSettingsCodedFile(file, header) != CodedFileError::none) return;
  BmpPicture picture;
  picture.width = header.width;
  picture.height = header.height < 0 ? -header.height : header.height;
  picture.topDown = header.height < 0;
  if (static_cast<std::uint64_t>(picture.width) * static_cast<std::uint64_t>(picture.height) > maxPixels) return;
  picture.pixels.assign(
      bgrRowStride(static_cast<std::uint64_t>(picture.width)) * static_cast<std::uint64_t>(picture.height), 0);
  try {
    ScopedFailureMode guard(FailureMode::throwFailure);
    decodeContainer(file, header, picture.pixels.data());
  } catch (const Failure&) {
    return;
  }
  if (picture.width < 0 || picture.height < 0 ||
      static_cast<std::uint64_t>(picture.width) * static_cast<std::uint64_t>(picture.height) > maxPixels)
    std::abort();
  checkBgrPixelArray(picture);
}

}  // namespace brenvik::fuzz
