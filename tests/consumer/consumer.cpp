// A program of another project that uses the brenvik engine, brenvik::io and
// brenvik::experiment: it reads a picture file with brenvik::io, packs its
// pixels with the experiments' zstd stage and back, takes the picture through
// the colour and block transforms and back with the example of docs/cpp.md,
// and checks that every pixel byte comes back. Prints a line for each after
// the engine's RDCT report and exits 0 when all bytes are equal.
#include <brenvik/brenvik.h>
#include <brenvik/experiment/zstd_stage.h>
#include <brenvik/io/picture_file.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

// docs/cpp.md, "Using the engine from C++".
void roundTrip(std::uint8_t* pixels, int width, int height);

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: consumer PICTURE-FILE\n");
    return 2;
  }
  brenvik::BmpPicture picture;
  try {
    picture = brenvik::readPictureFile(argv[1]);
  } catch (const brenvik::PictureFailure& e) {
    std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
    return 1;
  }
  brenvik::pictureHeaders.infoHeader.biBitCount = 24;  // the planes take the depth from here
  const std::vector<std::uint8_t> original = picture.pixels;
  const std::vector<std::uint8_t> packed = brenvik::compressCodeStream(original, 3);
  const bool unpacked = brenvik::decompressCodeStream(packed, original.size()) == original;
  std::printf("zstd stage: %zu bytes packed into %zu, %s\n", original.size(), packed.size(),
              unpacked ? "unpacked the same" : "unpacked differently");
  if (!unpacked) return 1;
  roundTrip(picture.pixels.data(), picture.width, picture.height);
  std::size_t equal = 0;
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) equal += picture.pixels[i] == original[i];
  std::printf("\n%dx%d picture: %zu of %zu bytes back\n", picture.width, picture.height, equal, picture.pixels.size());
  return equal == picture.pixels.size() ? 0 : 1;
}
