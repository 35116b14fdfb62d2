#include <brenvik/io/bmp_writer.h>

#include <algorithm>

namespace brenvik {

namespace {

void store16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void store32(std::uint8_t* p, std::uint32_t v) {
  store16(p, v);
  store16(p + 2, v >> 16);
}

}  // namespace

void storeBmpHeader(std::uint8_t* h, int width, int height, bool topDown) {
  const std::uint64_t pixelBytes = bgrRowStride(static_cast<std::uint64_t>(width)) * static_cast<std::uint64_t>(height);
  std::fill_n(h, bmpHeaderSize, std::uint8_t{0});
  h[0] = 'B';
  h[1] = 'M';
  // bfSize and biSizeImage are 32-bit fields; the reader's limit keeps both in range.
  store32(h + 2, static_cast<std::uint32_t>(54 + pixelBytes));
  store32(h + 10, 54);
  store32(h + 14, 40);
  store32(h + 18, static_cast<std::uint32_t>(width));
  store32(h + 22, static_cast<std::uint32_t>(topDown ? -height : height));
  store16(h + 26, 1);
  store16(h + 28, 24);
  store32(h + 30, 0);
  store32(h + 34, static_cast<std::uint32_t>(pixelBytes));
  store32(h + 38, 2835);  // 72 dots per inch
  store32(h + 42, 2835);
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
