#include "fuzz_inputs.h"

#include "memory_file.h"

#include <brenvik/codec/picture_codec.h>
#include <brenvik/frontend/picture_headers.h>
#include <brenvik/transform/rdct_matrix.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace brenvik::fuzz {

namespace {

// Marks the bytes the decoder must leave alone.
constexpr std::uint8_t untouched = 0xA5;

}  // namespace

void runDecodeInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return;
  const int width = data[0] % 65;
  const int height = data[1] % 65;
  const int bitCount = data[2] < 0xC0 ? 24 : data[2] & 0x3F;
  const std::size_t codeSize = size - 4;
  const std::size_t start = std::min<std::size_t>(data[3], codeSize);

  // Once per process; it prints the matrix report header.
  static const bool matrixBuilt = (buildRdctMatrix(), true);
  (void)matrixBuilt;

  const MemoryFile file(data + 4, codeSize);
  if (::lseek(file.fd, static_cast<off_t>(start), SEEK_SET) != static_cast<off_t>(start)) std::abort();
  pictureHeaders = {};
  pictureHeaders.infoHeader.biBitCount = static_cast<std::uint16_t>(bitCount);
  const std::size_t stride = static_cast<std::size_t>(rowStride(width));
  // Exactly the size the decoder may use, so that the sanitizer sees any
  // byte beyond it.
  std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(height), untouched);

  const std::int32_t end = decodePicture(file.fd, pixels.data(), width, height);

  // Only the depths the decoder supports may get this far.
  if (bitCount != 24 && bitCount != 32) std::abort();
  if (end < static_cast<std::int64_t>(start) || end > static_cast<std::int64_t>(codeSize)) std::abort();
  if (::lseek(file.fd, 0, SEEK_CUR) != end) std::abort();
  const std::size_t pixelBytes = static_cast<std::size_t>(bitCount / 8);
  for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
    const std::uint8_t* row = pixels.data() + y * stride;
    for (std::size_t i = static_cast<std::size_t>(width) * pixelBytes; i < stride; ++i)
      if (row[i] != untouched) std::abort();
    if (pixelBytes == 4)
      for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x)
        if (row[4 * x + 3] != untouched) std::abort();
  }
}

}  // namespace brenvik::fuzz
