/*
 * Runs the same bytes through the PNG header reader and the full decoder under one size limit, and
 * aborts when the two disagree or an accepted picture breaks its layout rules.
 */
#include "fuzz_inputs.h"
#include "picture_checks.h"

#include <brenvik/io/png_reader.h>

#include <cstdlib>

namespace brenvik::fuzz {

void runPngReaderInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::uint64_t pixelByteLimit = std::uint64_t{1} << 24;
  PngInfo header;
  const int headerError = readPngHeader(data, size, header, pixelByteLimit);
  BmpPicture picture;
  PngInfo info;
  const int error = decodePng(data, size, picture, &info, pixelByteLimit);
  if (error != 0) {
    if (!picture.pixels.empty()) std::abort();
    return;
  }
  // Compared only after a successful decode, since a readable header may still be followed by a
  // body that decodePng refuses.
  if (headerError != 0 || header.width != info.width || header.height != info.height) std::abort();
  if (picture.topDown || picture.width <= 0 || picture.height <= 0) std::abort();
  if (static_cast<std::uint32_t>(picture.width) != info.width ||
      static_cast<std::uint32_t>(picture.height) != info.height)
    std::abort();
  checkBgrPixelArray(picture);
}

}  // namespace brenvik::fuzz
