#include <brenvik/frontend/picture_headers.h>

#include <brenvik/failure.h>

#include <unistd.h>

namespace brenvik {

PictureHeaders pictureHeaders{};

int bytesPerPixel() {
  const int bytes = pictureHeaders.infoHeader.biBitCount / 8;
  return bytes == 0 ? 1 : bytes;
}

int rowStride(int width) {
  const std::uint32_t bits =
      static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(pictureHeaders.infoHeader.biBitCount);
  return static_cast<int>(((bits + 31u) & ~31u) >> 3);
}

namespace {

// One read that counts as failed only when it reports an error.
void readHeaderBytes(int file, void* into, unsigned count, const char* failure) {
  if (::read(file, into, count) == -1) reportFailureMessage(failure);
}

}  // namespace

void readPictureHeaders(int file) {
  readHeaderBytes(file, &pictureHeaders.fileHeader, sizeof(BitmapFileHeader),
                  "Read BITMAPFILEHEADER Failed.\n");
  readHeaderBytes(file, &pictureHeaders.infoHeader, sizeof(BitmapInfoHeader),
                  "Read BITMAPINFOHEADER Failed.\n");
}

}  // namespace brenvik
