#include <brenvik/codec/picture_codec.h>

#include <brenvik/codec/detail/picture_codec_fast.h>
#include <brenvik/codestream/code_buffer.h>
#include <brenvik/codestream/coefficient_stream.h>
#include <brenvik/colour/colour_transform.h>
#include <brenvik/failure.h>
#include <brenvik/filters/plane_smoothing.h>
#include <brenvik/frontend/picture_headers.h>
#include <brenvik/kernel_path.h>
#include <brenvik/planes/plane_set.h>
#include <brenvik/transform/block_transform.h>
#include <brenvik/transform/quantizer.h>
#include <brenvik/transform/rdct_matrix.h>

#include <unistd.h>

#include <cstdint>
#include <limits>
#include <new>

namespace brenvik {

namespace {

constexpr float zeroOffsets[3] = {0.0f, 0.0f, 0.0f};

// The number of planes coded: three, for 24-bit and for 32-bit pictures
// alike (the fourth byte of a 32-bit pixel is not coded).
constexpr int codedPlaneCount = 3;

// Everything a driver refuses, checked before the code buffer or the file is
// touched.
void checkCodablePicture(int width, int height) {
  const int bitCount = pictureHeaders.infoHeader.biBitCount;
  if (bitCount != 24 && bitCount != 32) reportFailure("only 24-bit and 32-bit pictures can be coded");
  if (!rdctMatrixBuilt()) reportFailure("block transform matrix not built (run buildRdctMatrix first)");
  // The limits keep rowStride (width * biBitCount + 31) and paddedSize
  // (n + 7) inside 32-bit arithmetic.
  constexpr int intMax = std::numeric_limits<int>::max();
  if (width < 0 || height < 0 || width > (intMax - 31) / 32 || height > intMax - 7)
    reportFailure("picture dimensions out of range");
}

// The integers of a coded picture: one per sample of each plane's padded area.
std::uint64_t coefficientCount(int planeCount, int width, int height) {
  return static_cast<std::uint64_t>(planeCount) * static_cast<std::uint64_t>(paddedSize(width)) *
         static_cast<std::uint64_t>(paddedSize(height));
}

void setPlaneSizes(PlaneSet& planeSet, int width, int height) {
  planeSet.planeWidths = {width, width, width};
  planeSet.planeHeights = {height, height, height};
}

}  // namespace

void encodePicture(int file, const std::uint8_t* pixels, int width, int height) try {
  checkCodablePicture(width, height);
  if (width == 0 || height == 0) {
    // No sample to code: the planes end at once, each with its write-out of
    // the (empty) buffer, as the whole pipeline would leave them.
    codeBuffer.codePos = 0;
    for (int p = 0; p < codedPlaneCount; ++p) flushCodeBuffer(file, "Write Code");
    return;
  }
  if (fastKernelsUsable() && encodePictureFast(file, pixels, width, height)) return;
  codeBuffer.codePos = 0;
  // The byte distance between pixels; loadPlanes makes at most three planes.
  const int componentCount = bytesPerPixel();
  PlaneSet planeSet;
  setPlaneSizes(planeSet, width, height);
  loadPlanes(pixels, planeSet, width, componentCount);
  colourTransformPlanes(planeSet.planes, width, height, forwardColourMatrix.data(), zeroOffsets, zeroOffsets);
  transformBlocks(planeSet.planes, planeSet.planeWidths, planeSet.planeHeights, codedPlaneCount, forwardBlockMatrix);
  quantizePlanes(planeSet, codedPlaneCount);
  writeCoefficients(file, planeSet, codedPlaneCount);
} catch (const std::bad_alloc&) {
  reportOutOfMemory();
}

std::int32_t decodePicture(int file, std::uint8_t* pixels, int width, int height) try {
  checkCodablePicture(width, height);
  codeBuffer.codePos = codeBufferSize;  // the first code word refills
  const off_t start = ::lseek(file, 0, SEEK_CUR);
  const off_t end = ::lseek(file, 0, SEEK_END);
  ::lseek(file, start, SEEK_SET);
  // Every offset of the code file, and the result, is a signed 32-bit value.
  if (end > std::numeric_limits<std::int32_t>::max()) reportFailure("code file too large (2 GiB or more)");
  codeBuffer.codeFileEnd = static_cast<std::int32_t>(end);
  // Every coefficient has a code word of at least one byte, so a file with
  // fewer bytes left than the picture has coefficients ends inside it: said
  // before the planes are made, however large the picture claims to be.
  // (Without a position, on a pipe say, the first refill reports that.)
  if (start >= 0 && end >= 0) {
    const std::uint64_t remaining = end > start ? static_cast<std::uint64_t>(end - start) : 0;
    if (remaining < coefficientCount(codedPlaneCount, width, height)) reportFailure(truncatedCodeFile);
  }

  if (width == 0 || height == 0) {
    // No code word to read: the file stays where it stood (the same move by
    // nothing as below), however large the other extent.
    const off_t position = ::lseek(file, 0, SEEK_CUR);
    codeBuffer.codePos = codeBufferSize;
    return static_cast<std::int32_t>(position);
  }

  const int componentCount = bytesPerPixel();
  PlaneSet planeSet;
  setPlaneSizes(planeSet, width, height);
  readCoefficients(file, planeSet, codedPlaneCount);
  dequantizePlanes(planeSet, codedPlaneCount);
  transformBlocks(planeSet.planes, planeSet.planeWidths, planeSet.planeHeights, codedPlaneCount, inverseBlockMatrix);
  smoothBlockEdges(planeSet.planes, width, height, 0, 3);
  colourTransformPlanes(planeSet.planes, width, height, inverseColourMatrix.data(), zeroOffsets, zeroOffsets);
  storePlanes(pixels, planeSet, width, componentCount);

  // Move back over the bytes the last refill read ahead but no code word
  // used. Without a refill in this call (no code word read, as for an empty
  // picture) codePos is still 1024 and nothing was read ahead.
  const std::int32_t readAhead =
      codeBuffer.codePos < codeBuffer.lastReadCount ? codeBuffer.lastReadCount - codeBuffer.codePos : 0;
  const off_t position = ::lseek(file, -static_cast<off_t>(readAhead), SEEK_CUR);
  codeBuffer.codePos = codeBufferSize;
  return static_cast<std::int32_t>(position);
} catch (const std::bad_alloc&) {
  reportOutOfMemory();
}

}  // namespace brenvik
