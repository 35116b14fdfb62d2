#include <brenvik/frontend/picture_headers.h>

#include <brenvik/failure.h>

#include <unistd.h>

#include <cerrno>
#include <cstdint>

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

// Reads until the header is complete or the file ends; only a read that
// reports an error fails. A pipe or a terminal may deliver a header in
// pieces, so one read is not enough to know where the file ends.
void readHeaderBytes(int file, void* into, unsigned count, const char* failure) {
  auto* bytes = static_cast<std::uint8_t*>(into);
  unsigned got = 0;
  while (got < count) {
    const ssize_t n = ::read(file, bytes + got, count - got);
    if (n == 0) return;
    if (n < 0) {
      if (errno == EINTR) continue;
      reportFailureMessage(failure);
    }
    got += static_cast<unsigned>(n);
  }
}

}  // namespace

void readPictureHeaders(int file) {
  readHeaderBytes(file, &pictureHeaders.fileHeader, sizeof(BitmapFileHeader), "Read BITMAPFILEHEADER Failed.\n");
  readHeaderBytes(file, &pictureHeaders.infoHeader, sizeof(BitmapInfoHeader), "Read BITMAPINFOHEADER Failed.\n");
}

}  // namespace brenvik
