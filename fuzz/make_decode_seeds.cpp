// Makes seed inputs for the decode fuzz target (layout in fuzz_inputs.h):
// crops of real pictures, coded with encodePicture.
//
//   make_decode_seeds OUT_DIR FILE.bmp...
//
// Each FILE must be an uncompressed 24-bit BMP with a 40-byte or longer info
// header; others are skipped. Crops are taken from the start of the pixel
// array at a few sizes up to 64x64, including sizes that are not whole
// blocks; each is written once as a 24-bit input, once as a 32-bit input
// (the same code stream) and once placed after a few bytes of other data.
#include <brenvik/codec/picture_codec.h>
#include <brenvik/detail/little_endian.h>
#include <brenvik/frontend/picture_headers.h>
#include <brenvik/transform/rdct_matrix.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(brenvik::loadLittleEndian(b.data() + at, 4));
}

std::vector<std::uint8_t> encodeCrop(const std::vector<std::uint8_t>& pixels, int width, int height) {
  const int fd = ::memfd_create("seed", MFD_CLOEXEC);
  brenvik::encodePicture(fd, pixels.data(), width, height);
  const off_t size = ::lseek(fd, 0, SEEK_CUR);
  std::vector<std::uint8_t> code(static_cast<std::size_t>(size));
  if (::pread(fd, code.data(), code.size(), 0) != size) code.clear();
  ::close(fd);
  return code;
}

void writeSeed(const std::string& path, std::vector<std::uint8_t> prefix, const std::vector<std::uint8_t>& code) {
  prefix.insert(prefix.end(), code.begin(), code.end());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(prefix.data()), static_cast<std::streamsize>(prefix.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_decode_seeds OUT_DIR FILE.bmp...\n");
    return 2;
  }
  brenvik::buildRdctMatrix();
  const int sizes[][2] = {{1, 1}, {8, 8}, {10, 5}, {17, 9}, {64, 64}, {63, 33}, {16, 64}};
  int made = 0;
  for (int a = 2; a < argc; ++a) {
    const std::vector<std::uint8_t> bmp = readFile(argv[a]);
    if (bmp.size() < 54 || le32(bmp, 14) < 40 || brenvik::loadLittleEndian(bmp.data() + 28, 2) != 24 ||
        le32(bmp, 30) != 0)
      continue;
    const std::int32_t fileWidth = static_cast<std::int32_t>(le32(bmp, 18));
    const std::int32_t fileHeight = static_cast<std::int32_t>(le32(bmp, 22));
    const std::size_t offset = le32(bmp, 10);
    const std::size_t fileStride = (static_cast<std::size_t>(fileWidth) * 24 + 31) / 32 * 4;
    const std::size_t rows =
        static_cast<std::size_t>(fileHeight < 0 ? -static_cast<std::int64_t>(fileHeight) : fileHeight);
    if (fileWidth <= 0 || offset + fileStride * rows > bmp.size()) continue;
    const std::string base = argv[a];
    const std::string name = base.substr(base.find_last_of('/') + 1);
    for (const auto& s : sizes) {
      const int width = s[0], height = s[1];
      if (width > fileWidth || static_cast<std::size_t>(height) > rows) continue;
      brenvik::pictureHeaders = {};
      brenvik::pictureHeaders.infoHeader.biBitCount = 24;
      const std::size_t stride = static_cast<std::size_t>(brenvik::rowStride(width));
      std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(height), 0);
      for (int y = 0; y < height; ++y)
        std::memcpy(&pixels[stride * y], &bmp[offset + fileStride * y], static_cast<std::size_t>(width) * 3);
      const std::vector<std::uint8_t> code = encodeCrop(pixels, width, height);
      const std::string stem =
          std::string(argv[1]) + "/" + name + "-" + std::to_string(width) + "x" + std::to_string(height);
      const auto w = static_cast<std::uint8_t>(width), h = static_cast<std::uint8_t>(height);
      writeSeed(stem + "-24", {w, h, 0x00, 0x00}, code);
      writeSeed(stem + "-32", {w, h, 0xE0, 0x00}, code);
      writeSeed(stem + "-after-data", {w, h, 0x00, 0x07, 'p', 'r', 'e', 'f', 'i', 'x', '.'}, code);
      made += 3;
    }
  }
  std::printf("%d seeds\n", made);
  return made > 0 ? 0 : 1;
}
