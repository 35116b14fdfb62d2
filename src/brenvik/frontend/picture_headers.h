// The process-wide picture header record: a BMP file's BITMAPFILEHEADER
// (14 bytes) followed by its BITMAPINFOHEADER (40 bytes), packed and
// little-endian exactly as the bytes stand in the file, with no conversion and
// no validation. The engine learns the picture's bit depth only from here,
// through bytesPerPixel() and rowStride().
#pragma once

#include <cstdint>

namespace brenvik {

struct __attribute__((packed)) BitmapFileHeader {
  std::uint16_t bfType;
  std::uint32_t bfSize;
  std::uint16_t bfReserved1;
  std::uint16_t bfReserved2;
  std::uint32_t bfOffBits;
};
static_assert(sizeof(BitmapFileHeader) == 14);

struct __attribute__((packed)) BitmapInfoHeader {
  std::uint32_t biSize;
  std::int32_t biWidth;
  std::int32_t biHeight;
  std::uint16_t biPlanes;
  std::uint16_t biBitCount;
  std::uint32_t biCompression;
  std::uint32_t biSizeImage;
  std::int32_t biXPelsPerMeter;
  std::int32_t biYPelsPerMeter;
  std::uint32_t biClrUsed;
  std::uint32_t biClrImportant;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

struct __attribute__((packed)) PictureHeaders {
  BitmapFileHeader fileHeader;
  BitmapInfoHeader infoHeader;
};
static_assert(sizeof(PictureHeaders) == 54);

// Zero in every byte at process start.
extern PictureHeaders pictureHeaders;

// biBitCount / 8, or 1 when that is 0: the byte distance between pixels and
// the number of components the drivers treat.
int bytesPerPixel();

// Bytes of one pixel-array row of a picture `width` pixels wide:
// ((width * biBitCount + 31) / 32) * 4, the product a 32-bit product and the
// rest done on the unsigned 32-bit value.
int rowStride(int width);

// Reads up to 14 bytes into fileHeader, then up to 40 into infoHeader, from
// the file's current position, each until it is complete or the file ends. A
// file that ends early (down to 0 bytes) is accepted and leaves the unread
// bytes as they were; a read that reports an error prints
// "Read BITMAPFILEHEADER Failed.\n" or "Read BITMAPINFOHEADER Failed.\n" on
// standard output and ends the process with status 1.
void readPictureHeaders(int file);

}  // namespace brenvik
