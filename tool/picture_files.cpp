#include "bmp_writer.h"
#include "commands.h"
#include "output_file.h"
#include "tool_error.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace brenvik {

BmpPicture loadBmp(const std::string& path, BmpInfo* info) {
  const std::vector<std::uint8_t> bytes = readWholeFile(path);
  BmpPicture picture;
  const BmpError error = readBmp(bytes.data(), bytes.size(), picture, info);
  if (error != BmpError::none) failFile(path, bmpErrorMessage(error));
  return picture;
}

void saveBmp(const std::string& path, const BmpPicture& picture) { writeWholeFile(path, encodeBmp(picture)); }

BmpPicture flipRows(const BmpPicture& picture) {
  BmpPicture flipped = picture;
  flipped.topDown = !picture.topDown;
  const std::size_t stride = bgrRowStride(static_cast<std::uint64_t>(picture.width));
  for (int r = 0; r < picture.height; ++r)
    std::memcpy(flipped.pixels.data() + static_cast<std::size_t>(r) * stride,
                picture.pixels.data() + static_cast<std::size_t>(picture.height - 1 - r) * stride, stride);
  return flipped;
}

BmpPicture differencePicture(const BmpPicture& a, const BmpPicture& b, int gain) {
  BmpPicture diff = a;
  for (std::size_t i = 0; i < diff.pixels.size(); ++i) {
    const long d = std::labs(long{a.pixels[i]} - long{b.pixels[i]}) * gain;
    diff.pixels[i] = static_cast<std::uint8_t>(std::min(d, 255L));
  }
  return diff;
}

}  // namespace brenvik
