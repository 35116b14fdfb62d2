#include <brenvik/experiment/measures.h>

#include <brenvik/codestream/code_word.h>
#include <brenvik/experiment/zstd_stage.h>
#include <brenvik/failure.h>
#include <brenvik/planes/plane_set.h>
#include <brenvik/quality/picture_comparison.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

namespace brenvik {

namespace {

// A code held in memory as a source of code words for takeCodeWord: a
// 1024-byte code buffer of the reader's own, refilled from the bytes with the
// rules of the file refill ("code file ends inside a picture" when none are
// left).
struct MemoryCodeReader {
  std::span<const std::uint8_t> code;
  std::size_t next = 0;  // first byte not yet taken into the buffer
  CodeBuffer buffer{};

  explicit MemoryCodeReader(std::span<const std::uint8_t> bytes) : code(bytes) {
    buffer.codePos = codeBufferSize;
    buffer.lastReadCount = 0;
  }

  void refill() {
    buffer.lastReadCount = 0;
    buffer.codePos = codeBufferSize;
    if (next >= code.size()) reportFailure("code file ends inside a picture");
    const std::size_t n = std::min<std::size_t>(code.size() - next, codeBufferSize);
    std::memcpy(buffer.codeBytes.data(), code.data() + next, n);
    next += n;
    buffer.lastReadCount = static_cast<std::int32_t>(n);
    buffer.codePos = 0;
  }

  // Bytes taken by code words so far: what was read, less what the buffer
  // still holds.
  std::size_t used() const {
    const std::int32_t ahead = buffer.codePos < buffer.lastReadCount ? buffer.lastReadCount - buffer.codePos : 0;
    return next - static_cast<std::size_t>(ahead);
  }
};

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// N * H of the values: sum over distinct values of n log2(N / n).
double entropyBitsOf(std::vector<std::int32_t>& values) {
  std::sort(values.begin(), values.end());
  const double total = static_cast<double>(values.size());
  double bits = 0;
  for (std::size_t i = 0; i < values.size();) {
    std::size_t j = i;
    while (j < values.size() && values[j] == values[i]) ++j;
    const double n = static_cast<double>(j - i);
    bits += n * std::log2(total / n);
    i = j;
  }
  return bits;
}

}  // namespace

double combinedPsnr(const std::array<double, 3>& psnr) { return (6 * psnr[0] + psnr[1] + psnr[2]) / 8; }

double codeStreamEntropyBits(std::span<const std::uint8_t> code, int width, int height) {
  ScopedOwnCodeBuffer ownBuffer;
  MemoryCodeReader reader(code);
  const auto refill = [&reader] { reader.refill(); };
  const std::size_t blocks = static_cast<std::size_t>(paddedSize(width) / 8) * (paddedSize(height) / 8);
  std::vector<std::int32_t> values(blocks);
  double bits = 0;
  for (int position = 0; position < 3 * 64; ++position) {
    for (std::int32_t& value : values) takeCodeWord(reader.buffer, refill, &value);
    bits += entropyBitsOf(values);
  }
  return bits;
}

PictureMeasures measurePicture(const CodingSettings& settings, const std::uint8_t* pixels, int width, int height,
                               int bitCount, int zstdLevel) {
  PictureMeasures m;
  m.pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  auto start = std::chrono::steady_clock::now();
  const std::vector<std::uint8_t> code = encodeToMemory(settings, pixels, width, height, bitCount);
  m.encodeSeconds = secondsSince(start);
  m.codeBytes = code.size();
  // The decoder writes only pixel bytes: start from a copy so that fill
  // bytes (and the fourth byte of 32-bit pixels) match.
  const std::uint32_t bits = static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(bitCount);
  const std::size_t size = static_cast<std::size_t>(((bits + 31u) & ~31u) >> 3) * static_cast<std::size_t>(height);
  std::vector<std::uint8_t> decoded(pixels, pixels + size);
  start = std::chrono::steady_clock::now();
  decodeFromMemory(settings, code, decoded.data(), width, height, bitCount);
  m.decodeSeconds = secondsSince(start);
  const std::array<Extended, 3> psnr = comparePicturePsnrAtDepth(pixels, decoded.data(), width, height, bitCount);
  for (int k = 0; k < 3; ++k) m.psnr[k] = static_cast<double>(psnr[k]);
  m.zstdBytes = compressCodeStream(code, zstdLevel).size();
  m.entropyBits = codeStreamEntropyBits(code, width, height);
  return m;
}

}  // namespace brenvik
