/*
 * Runs the PNG reader twice on the same bytes, once for the header alone and once for the whole
 * picture, and aborts where the two disagree or the decoded picture breaks its own rules.
 */
#include "fuzz_inputs.h"
#include "picture_checks.h"

#include <brenvik/io/png_reader.h>

#include <cstdlib>

namespace brenvik::fuzz {

void runPngReaderInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::uint64_t pixelByteLimit = std::uint64_t{1} << 24;
  PngInfo header;
  const PngError headerError = readPngHeader(data, size, header, pixelByteLimit).error;
  BmpPicture picture;
  PngInfo info;
  const PngFailure failure = decodePng(data, size, picture, &info, pixelByteLimit);
  if (failure.error != PngError::none) {
    if (!picture.pixels.empty()) std::abort();
    if (failure.error == PngError::refusedByLibspng && failure.libspngReason == nullptr) std::abort();
    return;
  }
  // The reverse is not demanded: a good header may precede damaged pixel data, which returned
  // above.
  if (headerError != PngError::none || header.width != info.width || header.height != info.height) std::abort();
  if (picture.topDown || picture.width <= 0 || picture.height <= 0) std::abort();
  if (static_cast<std::uint32_t>(picture.width) != info.width ||
      static_cast<std::uint32_t>(picture.height) != info.height)
    std::abort();
  checkBgrPixelArray(picture);
}

}  // namespace brenvik::fuzz
