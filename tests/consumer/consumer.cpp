// A program of another project that uses the brenvik engine: it reads a
// 24-bit BMP file's headers and pixel array, takes the picture through the
// colour and block transforms and back with README.md's example, and checks
// that every pixel byte comes back. Prints one line after the engine's RDCT
// report and exits 0 when all bytes are equal.
#include <brenvik/brenvik.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

// README.md, "Using the engine from C++".
void roundTrip(std::uint8_t* pixels, int width, int height);

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: consumer BMP-FILE\n");
    return 2;
  }
  const int file = ::open(argv[1], O_RDONLY);
  if (file == -1) {
    std::perror(argv[1]);
    return 1;
  }
  brenvik::readPictureHeaders(file);
  const int width = brenvik::pictureHeaders.infoHeader.biWidth;
  const int height = brenvik::pictureHeaders.infoHeader.biHeight;
  if (brenvik::pictureHeaders.infoHeader.biBitCount != 24 || width <= 0 || height <= 0 || width > 4096 ||
      height > 4096) {
    std::fprintf(stderr, "%s: not a bottom-up 24-bit picture of a reasonable size\n", argv[1]);
    return 1;
  }
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(height) * brenvik::rowStride(width));
  const auto size = static_cast<ssize_t>(pixels.size());
  if (::lseek(file, brenvik::pictureHeaders.fileHeader.bfOffBits, SEEK_SET) == -1 ||
      ::read(file, pixels.data(), pixels.size()) != size) {
    std::fprintf(stderr, "%s: cannot read the pixel array\n", argv[1]);
    return 1;
  }
  ::close(file);

  const std::vector<std::uint8_t> original = pixels;
  roundTrip(pixels.data(), width, height);
  std::size_t equal = 0;
  for (std::size_t i = 0; i < pixels.size(); ++i) equal += pixels[i] == original[i];
  std::printf("\n%dx%d picture: %zu of %zu bytes back\n", width, height, equal, pixels.size());
  return equal == pixels.size() ? 0 : 1;
}
