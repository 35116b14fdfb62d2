/*
 * Estimates the picture size from the raw header fields, drops inputs whose claim is costly, and
 * holds decodeBmp's result to its error code: a refusal with pixels left over aborts.
 */
#include "fuzz_inputs.h"
#include "picture_checks.h"

#include <brenvik/detail/little_endian.h>
#include <brenvik/io/bmp_reader.h>

#include <cstdlib>

namespace brenvik::fuzz {

namespace {

// The 24-bit array size that the headers claim, as far as they can be read
// here (0 when they cannot).
std::uint64_t claimedPixelBytes(const std::uint8_t* data, std::size_t size) {
  // Both header layouts read below end by byte 26: the 4-byte height starts at 22.
  if (size < 26) return 0;
  std::int64_t width, height;
  if (loadLittleEndian(data + 14, 4) == 12) {
    width = static_cast<std::int64_t>(loadLittleEndian(data + 18, 2));
    height = static_cast<std::int64_t>(loadLittleEndian(data + 20, 2));
  } else {
    width = static_cast<std::int32_t>(loadLittleEndian(data + 18, 4));
    height = static_cast<std::int32_t>(loadLittleEndian(data + 22, 4));
  }
  if (width <= 0) return 0;
  // Widened to 64 bits above, so even -2^31 can be negated without overflow.
  if (height < 0) height = -height;
  return bgrRowStride(static_cast<std::uint64_t>(width)) * static_cast<std::uint64_t>(height);
}

}  // namespace

void runBmpReaderInput(const std::uint8_t* data, std::size_t size) {
  const std::uint64_t claimed = claimedPixelBytes(data, size);
  // A claim of 0, from short input or a non-positive width, still goes to the reader.
  if (claimed > (std::uint64_t{1} << 24) && claimed <= maxPixelArrayBytes) return;

  BmpPicture picture;
  BmpInfo info;
  const BmpError error = decodeBmp(data, size, picture, &info);
  if (error != BmpError::none) {
    if (!picture.pixels.empty()) std::abort();
    return;
  }
  if (picture.width <= 0 || picture.height <= 0) std::abort();
  checkBgrPixelArray(picture);
}

}  // namespace brenvik::fuzz
