#include <brenvik/codestream/coefficient_stream.h>

#include <brenvik/codestream/code_buffer.h>
#include <brenvik/codestream/detail/code_word.h>
#include <brenvik/codestream/detail/coefficient_stream_fast.h>
#include <brenvik/failure.h>
#include <brenvik/kernel_path.h>

#include <cstdint>
#include <new>

namespace brenvik {

namespace {

void checkComponentCount(int componentCount) {
  if (componentCount < 0 || componentCount > 3) reportFailure("at most three components can be coded");
}

}  // namespace

void writeCoefficients(int file, PlaneSet& planeSet, int componentCount) try {
  checkComponentCount(componentCount);
  // The first stored byte or write-out would fail on such a position.
  if (componentCount > 0 && (codeBuffer.codePos < 0 || codeBuffer.codePos > codeBufferSize))
    reportFailure("code buffer position out of range");
  if (fastKernelsUsable() && writeCoefficientsFast(file, planeSet, componentCount)) return;
  for (int p = 0; p < componentCount; ++p) {
    const Plane& plane = planeSet.planes[p];
    const int ph = paddedSize(planeSet.planeHeights[p]);
    const int pw = paddedSize(planeSet.planeWidths[p]);
    for (int u = 0; u < 8; ++u)
      for (int v = 0; v < 8; ++v)
        for (int r = u; r < ph; r += 8)
          for (int c = v; c < pw; c += 8) writeSignedCode(file, coefficientOf(plane[r][c]), codeWordWriteContext);
    flushCodeBuffer(file, "Write Code");
  }
} catch (const std::bad_alloc&) {
  reportOutOfMemory();
}

namespace {

void checkReadablePlanes(const PlaneSet& planeSet, int componentCount) {
  checkComponentCount(componentCount);
  // Storage is sized from plane 0, so a larger plane would be indexed past its rows.
  for (int p = 0; p < componentCount; ++p)
    if (planeSet.planeWidths[p] < 0 || planeSet.planeHeights[p] < 0 ||
        planeSet.planeWidths[p] > planeSet.planeWidths[0] || planeSet.planeHeights[p] > planeSet.planeHeights[0])
      reportFailure("plane sizes do not fit the coded picture");
}

// Called with valid arguments only (checkReadablePlanes).
void readCoefficientsPlain(CodeBuffer& buffer, const CodeRefill& refill, PlaneSet& planeSet, int componentCount) {
  const int fullHeight = paddedSize(planeSet.planeHeights[0]);
  const int fullWidth = paddedSize(planeSet.planeWidths[0]);
  for (int p = 0; p < componentCount; ++p) {
    Plane& plane = planeSet.planes[p];
    // With plane 0 at 16x16 and plane 1 at 8x8, plane 1 gets 256 zeros but only 64 words are read
    // into it; the other 192 samples stay 0.
    plane.assign(static_cast<size_t>(fullHeight), PlaneRow{});
    for (PlaneRow& row : plane) row.assign(static_cast<size_t>(fullWidth), 0.0f);
  }
  for (int p = 0; p < componentCount; ++p) {
    Plane& plane = planeSet.planes[p];
    const int ph = paddedSize(planeSet.planeHeights[p]);
    const int pw = paddedSize(planeSet.planeWidths[p]);
    for (int u = 0; u < 8; ++u)
      for (int v = 0; v < 8; ++v)
        for (int r = u; r < ph; r += 8)
          for (int c = v; c < pw; c += 8) {
            std::int32_t value;
            takeCodeWord(buffer, refill, &value);
            // Integers beyond 2^24 may be rounded here: 16777217 becomes 16777216.
            plane[r][c] = static_cast<float>(value);
          }
  }
}

}  // namespace

void readCoefficients(int file, PlaneSet& planeSet, int componentCount) try {
  checkReadablePlanes(planeSet, componentCount);
  // Bytes still between codePos and lastReadCount are taken before the first refill, so codeBuffer
  // must be marked used up before a new picture is read.
  if (fastKernelsUsable() && readCoefficientsFast(file, planeSet, componentCount)) return;
  readCoefficientsPlain(
      codeBuffer, [file] { refillCodeBuffer(file, ""); }, planeSet, componentCount);
} catch (const std::bad_alloc&) {
  reportOutOfMemory();
}

// After calling refill, takeCodeWord takes a byte without checking again, so refill must deliver
// at least one byte or not return.
void readCoefficients(CodeBuffer& buffer, const CodeRefill& refill, PlaneSet& planeSet, int componentCount) try {
  checkReadablePlanes(planeSet, componentCount);
  if (fastKernelsUsable() && readCoefficientsFast(buffer, refill, planeSet, componentCount)) return;
  readCoefficientsPlain(buffer, refill, planeSet, componentCount);
} catch (const std::bad_alloc&) {
  reportOutOfMemory();
}

bool appendRowCodeWords(const float* row, int blocksAcross, std::uint8_t* out[8]) {
  if (fastKernelsUsable() && appendRowCodeWordsFast(row, blocksAcross, out)) return true;
  for (int v = 0; v < 8; ++v)
    for (int b = 0; b < blocksAcross; ++b) {
      std::int32_t value;
      if (!integerOfCoefficient(row[8 * b + v], &value)) return false;
      out[v] += putCodeWord(out[v], codeNumberOf(value));
    }
  return true;
}

void parseRowCodeWords(const std::uint8_t* words[8], const std::uint8_t* end, int blocksAcross, float* row,
                       std::vector<float>& values) {
  if (fastKernelsUsable() && parseRowCodeWordsFast(words, end, blocksAcross, row, values)) return;
  for (int v = 0; v < 8; ++v)
    for (int b = 0; b < blocksAcross; ++b) row[8 * b + v] = static_cast<float>(takeCheckedCodeWord(words[v]));
}

}  // namespace brenvik
