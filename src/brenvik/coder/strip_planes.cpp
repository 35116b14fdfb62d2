/*
 * Moves a strip between pixel rows and three planes of float samples, with the row arithmetic of
 * both directions taken from one PictureLayout. makeStrip has to size the planes to eight rows
 * before loadStrip fills them, since loadStrip writes into the rows without resizing them.
 */
#include <brenvik/coder/strip_planes.h>

#include <algorithm>
#include <utility>

namespace brenvik {

PictureLayout pictureLayout(int width, int height, int bitCount) {
  PictureLayout layout;
  layout.width = width;
  layout.height = height;
  layout.bytesPerPixel = bitCount / 8;
  // Rounded up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words,
  // so 16 bytes.
  layout.stride = (static_cast<std::size_t>(width) * static_cast<std::size_t>(bitCount) + 31) / 32 * 4;
  layout.blocksAcross = paddedSize(width) / 8;
  layout.rowsOfBlocks = paddedSize(height) / 8;
  return layout;
}

void makeStrip(PlaneSet& strip, int width, int rows) {
  const std::size_t pw = static_cast<std::size_t>(paddedSize(width));
  for (Plane& plane : strip.planes) {
    plane.resize(static_cast<std::size_t>(paddedSize(rows)));
    for (PlaneRow& row : plane) row.resize(pw);
  }
  strip.planeWidths = {width, width, width};
  strip.planeHeights = {rows, rows, rows};
}

void loadStrip(const std::uint8_t* pixels, const PictureLayout& layout, int strip, PlaneSet& into) {
  // The strip must lie in the picture, as row live - 1 is the one repeated downwards: with height
  // 13, strip 1 has 5 live rows and rows 5 to 7 become copies of row 4.
  const int live = layout.liveRows(strip);
  const int width = layout.width;
  // loadPlanes' rows: byte p of each pixel, exactly as a float, then the
  // last column repeated into the right extension.
  for (int r = 0; r < live; ++r) {
    const std::size_t at = static_cast<std::size_t>(r);
    loadPixelRow(pixels + (static_cast<std::size_t>(8 * strip + r)) * layout.stride, layout.bytesPerPixel,
                 into.planes[0][at].data(), into.planes[1][at].data(), into.planes[2][at].data(), width);
    if (width > 0)
      for (int p = 0; p < 3; ++p) {
        PlaneRow& samples = into.planes[p][at];
        std::fill(samples.begin() + width, samples.end(), samples[static_cast<std::size_t>(width - 1)]);
      }
  }
  // The lower extension: copies of the picture's last row.
  for (int p = 0; p < 3; ++p)
    for (int r = live; r < 8; ++r)
      std::copy(into.planes[p][static_cast<std::size_t>(live - 1)].begin(),
                into.planes[p][static_cast<std::size_t>(live - 1)].end(),
                into.planes[p][static_cast<std::size_t>(r)].begin());
}

void storeStrip(PlaneSet& strip, int rows, const PictureLayout& layout, std::uint8_t* firstRow) {
  for (int r = 0; r < rows; ++r) {
    const std::size_t at = static_cast<std::size_t>(r);
    // The width passed is the picture's, not the padded one, so the extension columns are left
    // out.
    storePixelRow(firstRow + static_cast<std::size_t>(r) * layout.stride, layout.bytesPerPixel,
                  strip.planes[0][at].data(), strip.planes[1][at].data(), strip.planes[2][at].data(), layout.width);
  }
}

}  // namespace brenvik
