#include <brenvik/io/bmp_writer.h>

#include <brenvik/detail/little_endian.h>

#include <algorithm>

namespace brenvik {

void storeBmpHeader(std::uint8_t* h, int width, int height, bool topDown) {
  const std::uint64_t pixelBytes = bgrRowStride(static_cast<std::uint64_t>(width)) * static_cast<std::uint64_t>(height);
  std::fill_n(h, bmpHeaderSize, std::uint8_t{0});
  h[0] = 'B';
  h[1] = 'M';
  // bfSize and biSizeImage are 32-bit fields; the reader's limit keeps both in range.
  storeLittleEndian(h + 2, static_cast<std::uint32_t>(54 + pixelBytes), 4);
  storeLittleEndian(h + 10, 54, 4);
  storeLittleEndian(h + 14, 40, 4);
  storeLittleEndian(h + 18, static_cast<std::uint32_t>(width), 4);
  storeLittleEndian(h + 22, static_cast<std::uint32_t>(topDown ? -height : height), 4);
  storeLittleEndian(h + 26, 1, 2);
  storeLittleEndian(h + 28, 24, 2);
  storeLittleEndian(h + 30, 0, 4);
  storeLittleEndian(h + 34, static_cast<std::uint32_t>(pixelBytes), 4);
  storeLittleEndian(h + 38, 2835, 4);  // 72 dots per inch
  storeLittleEndian(h + 42, 2835, 4);
}

std::vector<std::uint8_t> encodeBmp(const BmpPicture& picture) {
  const std::uint64_t pixelBytes =
      bgrRowStride(static_cast<std::uint64_t>(picture.width)) * static_cast<std::uint64_t>(picture.height);
  // Sized once for header and pixels: growing it by insert() trips GCC 12's
  // -Warray-bounds (a false positive in the inlined memmove).
  std::vector<std::uint8_t> file(bmpHeaderSize + pixelBytes);
  storeBmpHeader(file.data(), picture.width, picture.height, picture.topDown);
  std::copy_n(picture.pixels.begin(), static_cast<std::ptrdiff_t>(pixelBytes), file.begin() + bmpHeaderSize);
  return file;
}

}  // namespace brenvik
