// Pictures one block row (a strip of eight pixel rows) at a time, for the
// memory entries' encoder and decoder.
//
// Every step of the coder acts on whole 8x8 blocks or on single positions,
// so a plane set of one strip, made as loadPlanes makes the whole picture's
// (the right extension per row, the lower extension from the picture's last
// row, which lies in the last strip), holds exactly the samples of that
// strip of the whole-picture plane set. The row stride and the pixel size
// come from the caller's bit depth, never from pictureHeaders.
#pragma once

#include <brenvik/planes/plane_set.h>

#include <cstddef>
#include <cstdint>

namespace brenvik {

struct PictureLayout {
  int width = 0;
  int height = 0;
  int bytesPerPixel = 3;   // 3 or 4; the first three bytes of a pixel are coded
  std::size_t stride = 0;  // bytes per pixel-array row
  int blocksAcross = 0;
  int rowsOfBlocks = 0;
  // Rows of strip s that lie in the picture (1 to 8).
  int liveRows(int strip) const { return height - 8 * strip < 8 ? height - 8 * strip : 8; }
};

// width, height >= 0 and within the engine's limits; bitCount 24 or 32.
PictureLayout pictureLayout(int width, int height, int bitCount);

// Three planes of `rows` rows of paddedSize(width) samples, sizes set to
// width x rows.
void makeStrip(PlaneSet& strip, int width, int rows);

// Strip s of the whole picture's loaded planes (extension included).
void loadStrip(const std::uint8_t* pixels, const PictureLayout& layout, int strip, PlaneSet& into);

// storePlanes of rows 0 .. rows - 1 of `strip` into the pixel rows starting
// at firstRow (rows of layout.stride bytes).
void storeStrip(PlaneSet& strip, int rows, const PictureLayout& layout, std::uint8_t* firstRow);

}  // namespace brenvik
