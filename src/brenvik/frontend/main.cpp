// brenvik: prints a BMP file's height and width, each times four.
#include <brenvik/frontend/picture_headers.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::printf("Usage: brenvik.exe <BMP file> \n");
    std::printf("brenvik, a workbench for coding uncompressed BMP pictures.\n");
    return 1;
  }
  // Read-only, byte-exact and never creating a file; the permission bits
  // (owner read and write) would matter only for a creating open.
  const int file = ::open(argv[1], O_RDONLY | O_CLOEXEC, 0600);
  if (file == -1) {
    std::printf("Error Opening File\n");
    return 1;
  }
  brenvik::readPictureHeaders(file);
  // Two's-complement products, as 32-bit values.
  const auto times4 = [](std::int32_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) * 4u); };
  std::printf("Height=%ld Width=%ld \n", static_cast<long>(times4(brenvik::pictureHeaders.infoHeader.biHeight)),
              static_cast<long>(times4(brenvik::pictureHeaders.infoHeader.biWidth)));
  ::close(file);
  return 0;
}
