#include "basis_images.h"

#include <algorithm>
#include <cmath>

namespace brenvik {

namespace {

// Tile (u, v), the picture a coefficient (u, v) of 1 decodes to: column u
// of the inverse times column v of the inverse, transposed.
double basisSample(const BlockMatrix& inverse, int u, int v, int r, int c) {
  return static_cast<double>(inverse[8 * r + u]) * static_cast<double>(inverse[8 * c + v]);
}

}  // namespace

BmpPicture basisImages(const BlockMatrix& inverse, int scale) {
  const int tile = 8 * scale;
  const int size = 8 * tile + 7;  // a one-pixel gap between tiles
  BmpPicture picture;
  picture.width = picture.height = size;
  picture.topDown = false;  // rows stored bottom-up, as BMP files mostly are
  const std::size_t stride = bgrRowStride(static_cast<std::uint64_t>(size));
  picture.pixels.assign(stride * static_cast<std::size_t>(size), 0);
  // The gaps in a mid blue, apart from every grey of the tiles.
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      std::uint8_t* p = &picture.pixels[static_cast<std::size_t>(y) * stride + 3 * static_cast<std::size_t>(x)];
      p[0] = 200, p[1] = 120, p[2] = 40;
    }
  for (int u = 0; u < 8; ++u)
    for (int v = 0; v < 8; ++v) {
      double low = INFINITY, high = -INFINITY;
      for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
          low = std::min(low, basisSample(inverse, u, v, r, c));
          high = std::max(high, basisSample(inverse, u, v, r, c));
        }
      for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
          const double s = basisSample(inverse, u, v, r, c);
          // Each tile from its own minimum (0) to its maximum (255); a flat
          // tile shows its sign.
          double level = high > low ? 255 * (s - low) / (high - low) : (s > 0 ? 255 : s < 0 ? 0 : 128);
          if (!std::isfinite(level)) level = 0;
          const auto byte = static_cast<std::uint8_t>(std::lround(std::clamp(level, 0.0, 255.0)));
          for (int dy = 0; dy < scale; ++dy)
            for (int dx = 0; dx < scale; ++dx) {
              const int y = size - 1 - (u * (tile + 1) + r * scale + dy);
              const int x = v * (tile + 1) + c * scale + dx;
              std::uint8_t* p = &picture.pixels[static_cast<std::size_t>(y) * stride + 3 * static_cast<std::size_t>(x)];
              p[0] = p[1] = p[2] = byte;
            }
        }
    }
  return picture;
}

}  // namespace brenvik
