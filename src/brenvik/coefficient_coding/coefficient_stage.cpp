#include <brenvik/coefficient_coding/coefficient_stage.h>

#include <brenvik/coder/code_cursors.h>
#include <brenvik/coder/coding.h>
#include <brenvik/coder/coding_threads.h>
#include <brenvik/coder/large_buffer.h>
#include <brenvik/coder/strip_planes.h>
#include <brenvik/codestream/code_buffer.h>
#include <brenvik/coefficient_coding/range_coder.h>
#include <brenvik/detail/little_endian.h>
#include <brenvik/failure.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace brenvik {

namespace {

// Natural index 8u + v of zig-zag position i.
constexpr int zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                            41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                            30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Zig-zag indices 1 .. 63 in ten classes, finer at low frequencies.
constexpr int positionClassCount = 10;
constexpr int positionClassOf[64] = {0, 0, 1, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 6,
                                     6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8,
                                     8, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};

// Classes of a block's count of non-zero coefficients (0 .. 63).
constexpr int countClassCount = 12;  // 11: no neighbour
constexpr int countClassOf(int n) {
  return n <= 2 ? n : n <= 4 ? 3 : n <= 6 ? 4 : n <= 9 ? 5 : n <= 13 ? 6 : n <= 19 ? 7 : n <= 27 ? 8 : n <= 40 ? 9 : 10;
}
constexpr int lumaCountClassCount = 4;
constexpr int lumaCountClassOf(int n) { return n == 0 ? 0 : n <= 3 ? 1 : n <= 12 ? 2 : 3; }

constexpr int neighbourClassCount = 8;  // 7: no neighbour
constexpr int remainingClassCount = 4;
constexpr int magnitudeClassCount = 20;
constexpr int dcClassCount = 12;  // 11: a neighbour missing
constexpr int exponentBins = 16;
constexpr int acExponentLimit = 29;  // |v| < 2^30
constexpr int dcExponentLimit = 31;  // |difference| < 2^31

int bitLength(std::uint64_t x) { return x == 0 ? 0 : 64 - __builtin_clzll(x); }

// Half-octave classes: 0, 1, then two a power of two (2, 3 | 4-5, 6-7 | ...).
int halfOctave(std::uint64_t x) {
  if (x < 2) return static_cast<int>(x);
  const int b = bitLength(x);
  return 2 * b - 2 + static_cast<int>((x >> (b - 2)) & 1u);
}

// Every model of one plane.
struct PlaneModels {
  AdaptiveBit dcZero[dcClassCount];
  AdaptiveBit dcSign[dcClassCount];
  AdaptiveBit dcExponent[dcClassCount][exponentBins];
  AdaptiveBit dcFirstMantissa[32];
  AdaptiveBit dcMantissa[32][32];
  AdaptiveBit count[countClassCount * lumaCountClassCount][64];
  AdaptiveBit zero[64][neighbourClassCount][remainingClassCount][3];
  AdaptiveBit sign[64];
  AdaptiveBit exponent[positionClassCount][magnitudeClassCount][exponentBins];
  AdaptiveBit firstMantissa[positionClassCount][32];
  AdaptiveBit mantissa[32][32];
};

struct SegmentModels {
  PlaneModels planes[3];
};

// The magnitude m >= 1 as Exp-Golomb (see coefficient_stage.h); the decoder
// gets it back from the bits. Always inlined: as a call, made for every
// non-zero coefficient, it took about a tenth of the decode.
template <typename Coder>
__attribute__((always_inline)) inline std::uint32_t codeMagnitude(Coder& coder, AdaptiveBit* exponent,
                                                                  int exponentLimit, AdaptiveBit* firstMantissa,
                                                                  AdaptiveBit (*mantissa)[32],
                                                                  std::uint32_t magnitude) {
  const int target = bitLength(magnitude) - 1;
  int e = 0;
  while (e < exponentLimit && coder.code(exponent[e < exponentBins ? e : exponentBins - 1], e < target ? 1 : 0)) ++e;
  std::uint32_t m = 1;
  for (int b = e - 1; b >= 0; --b) {
    AdaptiveBit& bin = b == e - 1 ? firstMantissa[e] : mantissa[e][b];
    m = (m << 1) | static_cast<std::uint32_t>(coder.code(bin, static_cast<int>((magnitude >> b) & 1u)));
  }
  return m;
}

std::int64_t medianPrediction(std::int64_t left, std::int64_t up, std::int64_t upLeft) {
  const std::int64_t lo = std::min(left, up), hi = std::max(left, up);
  if (upLeft >= hi) return lo;
  if (upLeft <= lo) return hi;
  return left + up - upLeft;
}

// Two block rows of a segment, the one being coded and the one above it,
// each block the 64 coefficients of its three planes in turn (3 x 64 values
// a block, blocksAcross blocks a row), and the blocks' counts of non-zero
// coefficients beside them.
//
// Given `rows`, the segment's values of the whole picture's (block rows one
// after another, as the rows here), the rows are those, each kept where it
// is, and no two rows are made.
struct RowPair {
  std::size_t across = 0;
  std::int32_t* rows = nullptr;
  std::vector<std::int32_t> values;
  std::vector<std::uint8_t> counts;
  explicit RowPair(std::size_t blocksAcross, std::int32_t* segmentRows = nullptr)
      : across(blocksAcross),
        rows(segmentRows),
        values(segmentRows ? 0 : 2 * blocksAcross * 192),
        counts(2 * blocksAcross * 3) {}
  std::int32_t* row(int r) {
    return rows ? rows + static_cast<std::size_t>(r) * across * 192
                : values.data() + static_cast<std::size_t>(r & 1) * across * 192;
  }
  std::uint8_t* countRow(int r) { return counts.data() + static_cast<std::size_t>(r & 1) * across * 3; }
};

// Codes (encoder) or decodes (decoder) the `rows` block rows of one segment.
// Before row r is coded, before(r, values) fills its values (the encoder's)
// or clears them (the decoder's); after it, after(r, values) takes them.
// Returns false when a decoded value is out of range.
template <typename Coder, typename Before, typename After>
bool codeSegment(Coder& coder, int rows, RowPair& pair, Before&& before, After&& after) {
  auto models = std::make_unique<SegmentModels>();
  const std::size_t across = pair.across;
  bool inRange = true;
  for (int r = 0; r < rows; ++r) {
    std::int32_t* const row = pair.row(r);
    const std::int32_t* const above = r > 0 ? pair.row(r - 1) : nullptr;
    std::uint8_t* const countRow = pair.countRow(r);
    const std::uint8_t* const countAbove = pair.countRow(r + 1);
    before(r, row);
    for (std::size_t bx = 0; bx < across; ++bx) {
      for (int p = 0; p < 3; ++p) {
        PlaneModels& m = models->planes[p];
        const std::size_t at = bx * 3 + static_cast<std::size_t>(p);
        std::int32_t* block = row + at * 64;
        const std::int32_t* left = bx > 0 ? block - 3 * 64 : nullptr;
        const std::int32_t* up = r > 0 ? above + at * 64 : nullptr;
        std::uint8_t* count = &countRow[at];
        const int leftCount = left ? count[-3] : -1;
        const int upCount = up ? countAbove[at] : -1;
        // The first coefficient, against its prediction.
        {
          std::int64_t prediction = 0;
          int dcClass = dcClassCount - 1;
          if (left && up) {
            const std::int64_t upLeft = up[-3 * 64];
            prediction = medianPrediction(left[0], up[0], upLeft);
            dcClass = std::min(
                bitLength(static_cast<std::uint64_t>(std::llabs(left[0] - upLeft) + std::llabs(up[0] - upLeft))),
                dcClassCount - 2);
          } else if (left) {
            prediction = left[0];
          } else if (up) {
            prediction = up[0];
          }
          const std::int64_t difference = static_cast<std::int64_t>(block[0]) - prediction;
          std::int64_t d = 0;
          if (coder.code(m.dcZero[dcClass], difference != 0 ? 1 : 0)) {
            const int negative = coder.code(m.dcSign[dcClass], difference < 0 ? 1 : 0);
            const std::uint32_t magnitude =
                codeMagnitude(coder, m.dcExponent[dcClass], dcExponentLimit, m.dcFirstMantissa, m.dcMantissa,
                              static_cast<std::uint32_t>(std::llabs(difference)));
            d = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
          }
          const std::int64_t value = prediction + d;
          if (value <= -(std::int64_t{1} << 30) || value >= (std::int64_t{1} << 30)) {
            inRange = false;
            block[0] = 0;
          } else {
            block[0] = static_cast<std::int32_t>(value);
          }
        }

        // The count of non-zero coefficients among the other 63.
        int n = 0;
        if constexpr (std::is_same_v<Coder, RangeEncoder>)
          for (int k = 1; k < 64; ++k) n += block[k] != 0 ? 1 : 0;
        {
          int neighbours = countClassCount - 1;
          if (leftCount >= 0 && upCount >= 0)
            neighbours = countClassOf((leftCount + upCount + 1) >> 1);
          else if (leftCount >= 0 || upCount >= 0)
            neighbours = countClassOf(std::max(leftCount, upCount));
          const int luma = p == 0 ? 0 : lumaCountClassOf(count[-p]);
          AdaptiveBit* bins = m.count[neighbours * lumaCountClassCount + luma];
          int node = 1;
          for (int b = 5; b >= 0; --b) node = 2 * node + coder.code(bins[node], (n >> b) & 1);
          n = node - 64;
        }
        *count = static_cast<std::uint8_t>(n);

        // The other coefficients in zig-zag order, while some are left.
        int remaining = n;
        for (int i = 1; i < 64 && remaining > 0; ++i) {
          const int k = zigzag[i];
          const int u = k >> 3, v = k & 7;
          std::uint32_t around = 0;  // |same position| in the left and upper blocks
          int neighbourClass = neighbourClassCount - 1;
          if (left && up) {
            around = static_cast<std::uint32_t>(std::abs(left[k])) + static_cast<std::uint32_t>(std::abs(up[k]));
            neighbourClass = std::min(bitLength(around), neighbourClassCount - 2);
          } else if (left || up) {
            around = 2u * static_cast<std::uint32_t>(std::abs(left ? left[k] : up[k]));
            neighbourClass = std::min(bitLength(around), neighbourClassCount - 2);
          }
          const int remainingClass =
              std::min(bitLength(static_cast<std::uint64_t>(remaining)), remainingClassCount) - 1;
          std::int32_t value = block[k];
          std::uint32_t inside = 0;  // the positions above and to the left in this block
          if (u > 0) inside += static_cast<std::uint32_t>(std::abs(block[k - 8]));
          if (v > 0) inside += static_cast<std::uint32_t>(std::abs(block[k - 1]));
          const int insideClass = std::min(bitLength(inside), 2);
          int nonZero = 1;
          if (remaining < 64 - i)
            nonZero = coder.code(m.zero[i][neighbourClass][remainingClass][insideClass], value != 0 ? 1 : 0);
          if (!nonZero) {
            block[k] = 0;
            continue;
          }
          --remaining;
          const int negative = coder.code(m.sign[i], value < 0 ? 1 : 0);
          const int magnitudeClass =
              std::min(halfOctave(static_cast<std::uint64_t>(around) + inside), magnitudeClassCount - 1);
          const int positionClass = positionClassOf[i];
          const std::uint32_t magnitude =
              codeMagnitude(coder, m.exponent[positionClass][magnitudeClass], acExponentLimit,
                            m.firstMantissa[positionClass], m.mantissa, static_cast<std::uint32_t>(std::abs(value)));
          block[k] = negative ? -static_cast<std::int32_t>(magnitude) : static_cast<std::int32_t>(magnitude);
        }
      }
    }
    after(r, row);
  }
  return inRange;
}

// Every segment on the coder's threads; the work records its failures.
void runAll(int threads, int count, const std::function<void(int)>& work) {
  runChunks(count, threads > 0 ? threads : codingThreads(), work, [](int) {});
}

}  // namespace

StageGeometry stageGeometry(int width, int height) {
  StageGeometry g;
  g.blocksAcross = (width + 7) / 8;
  g.rowsOfBlocks = (height + 7) / 8;
  g.coefficients =
      3ull * 64ull * static_cast<std::uint64_t>(g.blocksAcross) * static_cast<std::uint64_t>(g.rowsOfBlocks);
  const std::uint64_t blocks = static_cast<std::uint64_t>(g.blocksAcross) * static_cast<std::uint64_t>(g.rowsOfBlocks);
  const std::uint64_t wanted =
      std::max<std::uint64_t>(1, std::min<std::uint64_t>(static_cast<std::uint64_t>(g.rowsOfBlocks), blocks / 4096));
  g.segmentRows =
      g.rowsOfBlocks == 0 ? 1 : static_cast<int>((static_cast<std::uint64_t>(g.rowsOfBlocks) + wanted - 1) / wanted);
  g.segmentCount = g.rowsOfBlocks == 0 ? 0 : (g.rowsOfBlocks + g.segmentRows - 1) / g.segmentRows;
  return g;
}

std::vector<std::uint8_t> encodeCoefficientStage(std::span<const std::uint8_t> code, int width, int height,
                                                 int threads) {
  try {
    const StageGeometry g = stageGeometry(width, height);
    const int workers = threads > 0 ? threads : codingThreads();
    // Where every block row of every (plane, position) stream starts; the
    // scan also refuses a code that is not the picture's words, with the
    // descriptor decoder's messages.
    const CodeCursors cursors = locateCode(code, pictureLayout(width, height, 24), workers);
    if (cursors.failure) reportFailure(cursors.failure);
    if (cursors.used != code.size()) reportFailure("code stream longer than the picture");

    std::vector<std::vector<std::uint8_t>> segments(static_cast<std::size_t>(g.segmentCount));
    std::atomic<bool> outOfMemory{false};
    const std::size_t across = static_cast<std::size_t>(g.blocksAcross);
    runAll(workers, g.segmentCount, [&](int s) {
      try {
        // Each stream's words for this segment's block rows, read row by row
        // into the row being coded (the scan has checked every word).
        const std::uint8_t* at[192];
        for (std::size_t j = 0; j < 192; ++j)
          at[j] =
              code.data() +
              cursors.starts[j * static_cast<std::size_t>(g.rowsOfBlocks) + static_cast<std::size_t>(g.firstRow(s))];
        RowPair pair(across);
        const auto parseRow = [&](int, std::int32_t* row) {
          for (std::size_t j = 0; j < 192; ++j) {
            const std::uint8_t* from = at[j];
            std::int32_t* target = row + (j >> 6) * 64 + (j & 63);
            for (std::size_t bx = 0; bx < across; ++bx, target += 3 * 64) {
              std::uint32_t u = *from++;
              if (u & 0x80u) {
                u &= 0x7Fu;
                int shift = 7;
                std::uint32_t b;
                do {
                  b = *from++;
                  u |= (b & 0x7Fu) << shift;
                  shift += 7;
                } while (b & 0x80u);
              }
              *target = (u & 1u) ? -static_cast<std::int32_t>(u >> 1) : static_cast<std::int32_t>(u >> 1);
            }
            at[j] = from;
          }
        };
        // Made apart from the other segments' (whose vectors share cache
        // lines with this one's) and moved in when whole.
        std::vector<std::uint8_t> bytes;
        RangeEncoder encoder(bytes);
        codeSegment(encoder, g.rowsIn(s), pair, parseRow, [](int, const std::int32_t*) {});
        encoder.finish();
        segments[static_cast<std::size_t>(s)] = std::move(bytes);
      } catch (const std::bad_alloc&) {
        outOfMemory = true;
      }
    });
    if (outOfMemory) reportOutOfMemory();
    std::size_t size = coefficientStageHeaderSize + 4 * segments.size();
    for (const auto& s : segments) size += s.size();
    std::vector<std::uint8_t> stage(size);
    stage[0] = coefficientStageVersion;
    storeLittleEndian(stage.data() + 4, static_cast<std::uint64_t>(g.segmentRows), 4);
    storeLittleEndian(stage.data() + 8, g.coefficients, 8);
    storeLittleEndian(stage.data() + 16, code.size(), 8);
    std::size_t offset = coefficientStageHeaderSize + 4 * segments.size();
    for (std::size_t s = 0; s < segments.size(); ++s) {
      storeLittleEndian(stage.data() + coefficientStageHeaderSize + 4 * s, segments[s].size(), 4);
      std::memcpy(stage.data() + offset, segments[s].data(), segments[s].size());
      offset += segments[s].size();
    }
    return stage;
  } catch (const std::bad_alloc&) {
    reportOutOfMemory();
  }
}

std::uint64_t coefficientStageStreamBytes(std::span<const std::uint8_t> stage) {
  return stage.size() < coefficientStageHeaderSize ? 0 : loadLittleEndian(stage.data() + 16, 8);
}

namespace {

// A stage's header and segment table, checked against the picture before
// anything is made.
struct CheckedStage {
  StageGeometry g;
  std::uint64_t streamBytes = 0;
  std::vector<std::size_t> segmentStart;  // the segments' first bytes, and the end
};

CheckedStage checkedStage(std::span<const std::uint8_t> stage, int width, int height) {
  CheckedStage c;
  StageGeometry& g = c.g;
  g = stageGeometry(width, height);
  if (stage.size() < coefficientStageHeaderSize || stage[0] != coefficientStageVersion || stage[1] != 0 ||
      stage[2] != 0 || stage[3] != 0)
    reportFailure(coefficientStageDamaged);
  const std::uint64_t segmentRows = loadLittleEndian(stage.data() + 4, 4);
  c.streamBytes = loadLittleEndian(stage.data() + 16, 8);
  if (loadLittleEndian(stage.data() + 8, 8) != g.coefficients || c.streamBytes < g.coefficients ||
      c.streamBytes > 5 * g.coefficients || segmentRows == 0 ||
      segmentRows > static_cast<std::uint64_t>(std::max(g.rowsOfBlocks, 1)))
    reportFailure(coefficientStageDamaged);
  g.segmentRows = static_cast<int>(segmentRows);
  g.segmentCount = g.rowsOfBlocks == 0 ? 0 : (g.rowsOfBlocks + g.segmentRows - 1) / g.segmentRows;
  const std::size_t table = 4 * static_cast<std::size_t>(g.segmentCount);
  if (stage.size() - coefficientStageHeaderSize < table) reportFailure(coefficientStageDamaged);
  std::uint64_t total = coefficientStageHeaderSize + table;
  for (int s = 0; s < g.segmentCount; ++s)
    total += loadLittleEndian(stage.data() + coefficientStageHeaderSize + 4 * static_cast<std::size_t>(s), 4);
  if (total != stage.size()) reportFailure(coefficientStageDamaged);
  try {
    c.segmentStart.resize(static_cast<std::size_t>(g.segmentCount) + 1);
  } catch (const std::bad_alloc&) {
    reportOutOfMemory();
  }
  c.segmentStart[0] = coefficientStageHeaderSize + table;
  for (int s = 0; s < g.segmentCount; ++s)
    c.segmentStart[static_cast<std::size_t>(s) + 1] =
        c.segmentStart[static_cast<std::size_t>(s)] +
        loadLittleEndian(stage.data() + coefficientStageHeaderSize + 4 * static_cast<std::size_t>(s), 4);
  return c;
}

// Decodes segment s of a checked stage into `pair`'s rows, handing each row
// to after(r, row) when decoded; false when the segment is damaged.
template <typename After>
bool decodeSegment(std::span<const std::uint8_t> stage, const CheckedStage& c, int s, RowPair& pair, After&& after) {
  const std::size_t first = c.segmentStart[static_cast<std::size_t>(s)];
  RangeDecoder decoder(stage.data() + first, c.segmentStart[static_cast<std::size_t>(s) + 1] - first);
  const std::size_t across = pair.across;
  // The decoder writes only the non-zero coefficients.
  const auto clearRow = [&](int, std::int32_t* row) { std::fill(row, row + across * 192, 0); };
  return codeSegment(decoder, c.g.rowsIn(s), pair, clearRow, after) && decoder.endedCleanly();
}

// The bytes of the code words of n values (|v| < 2^30). A word holds
// 2|v| (+1 when negative) in groups of seven bits, so it takes a byte more
// at |v| >= 2^6, 2^13, 2^20 and 2^27; without a branch, so that it
// vectorises.
std::uint64_t codeWordBytes(const std::int32_t* values, std::size_t n) {
  std::uint64_t bytes = n;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int32_t a = values[i] < 0 ? -values[i] : values[i];
    bytes += static_cast<std::uint64_t>((a >= (1 << 6)) + (a >= (1 << 13)) + (a >= (1 << 20)) + (a >= (1 << 27)));
  }
  return bytes;
}

}  // namespace

CoefficientValues decodeCoefficientValues(std::span<const std::uint8_t> stage, int width, int height, int threads) {
  const CheckedStage c = checkedStage(stage, width, height);
  const StageGeometry& g = c.g;
  try {
    CoefficientValues out;
    out.count = static_cast<std::size_t>(g.coefficients);
    // Not cleared here: each segment clears its rows as it decodes them.
    out.values.reset(new std::int32_t[out.count]);
    adviseHugePages(out.values.get(), out.count * sizeof(std::int32_t));
    std::vector<std::uint64_t> bytes(static_cast<std::size_t>(g.segmentCount), 0);
    std::atomic<bool> damaged{false}, outOfMemory{false};
    const std::size_t across = static_cast<std::size_t>(g.blocksAcross);
    runAll(threads, g.segmentCount, [&](int s) {
      try {
        RowPair pair(across, out.values.get() + static_cast<std::size_t>(g.firstRow(s)) * across * 192);
        std::uint64_t made = 0;
        const auto count = [&](int, const std::int32_t* row) { made += codeWordBytes(row, across * 192); };
        if (!decodeSegment(stage, c, s, pair, count)) damaged = true;
        bytes[static_cast<std::size_t>(s)] = made;
      } catch (const std::bad_alloc&) {
        outOfMemory = true;
      }
    });
    if (outOfMemory) reportOutOfMemory();
    if (damaged) reportFailure(coefficientStageDamaged);
    for (const std::uint64_t b : bytes) out.streamBytes += b;
    if (out.streamBytes != c.streamBytes) reportFailure(coefficientStageDamaged);
    return out;
  } catch (const std::bad_alloc&) {
    reportOutOfMemory();
  }
}

std::vector<std::uint8_t> decodeCoefficientStage(std::span<const std::uint8_t> stage, int width, int height,
                                                 int threads) {
  const CheckedStage c = checkedStage(stage, width, height);
  const StageGeometry& g = c.g;
  const std::uint64_t streamBytes = c.streamBytes;
  try {
    // Piece (segment, plane, position): the code words of that stream's
    // blocks in the segment, made row by row as the segment is decoded.
    std::vector<std::vector<std::uint8_t>> pieces(static_cast<std::size_t>(g.segmentCount) * 192);
    std::atomic<bool> damaged{false}, outOfMemory{false};
    const std::size_t across = static_cast<std::size_t>(g.blocksAcross);
    const int workers = threads > 0 ? threads : codingThreads();
    // The code stream the pieces go into is made (and its pages touched)
    // as the first chunk, beside the segments' decoding rather than after
    // it: on many threads that took a quarter of the time.
    std::vector<std::uint8_t> code;
    runAll(workers, g.segmentCount + 1, [&](int chunk) {
      if (chunk == 0) {
        try {
          code.resize(static_cast<std::size_t>(streamBytes));
        } catch (const std::bad_alloc&) {
          outOfMemory = true;
        }
        return;
      }
      const int s = chunk - 1;
      try {
        std::vector<std::uint8_t>* mine = &pieces[static_cast<std::size_t>(s) * 192];
        for (std::size_t j = 0; j < 192; ++j) mine[j].reserve(static_cast<std::size_t>(g.rowsIn(s)) * across);
        RowPair pair(across);
        std::vector<std::uint8_t> words(5 * across);
        const auto writeRow = [&](int, const std::int32_t* row) {
          for (std::size_t j = 0; j < 192; ++j) {
            std::uint8_t* to = words.data();
            const std::int32_t* value = row + (j >> 6) * 64 + (j & 63);
            for (std::size_t bx = 0; bx < across; ++bx, value += 3 * 64) {
              const std::int32_t v = *value;
              std::uint32_t u = v >= 0 ? 2u * static_cast<std::uint32_t>(v) : 2u * static_cast<std::uint32_t>(-v) + 1u;
              while (u >= 0x80u) {
                *to++ = static_cast<std::uint8_t>((u & 0x7Fu) | 0x80u);
                u >>= 7;
              }
              *to++ = static_cast<std::uint8_t>(u);
            }
            mine[j].insert(mine[j].end(), words.data(), to);
          }
        };
        if (!decodeSegment(stage, c, s, pair, writeRow)) damaged = true;
      } catch (const std::bad_alloc&) {
        outOfMemory = true;
      }
    });
    if (outOfMemory) reportOutOfMemory();
    if (damaged) reportFailure(coefficientStageDamaged);
    // Where each piece goes: stream (plane, position) after stream, the
    // segments' pieces of a stream in order.
    std::vector<std::uint64_t> offsets(pieces.size());
    std::uint64_t offset = 0;
    for (std::size_t stream = 0; stream < 192; ++stream)
      for (std::size_t s = 0; s < static_cast<std::size_t>(g.segmentCount); ++s) {
        offsets[s * 192 + stream] = offset;
        offset += pieces[s * 192 + stream].size();
      }
    if (offset != streamBytes) reportFailure(coefficientStageDamaged);
    runAll(workers, g.segmentCount, [&](int s) {
      for (std::size_t j = 0; j < 192; ++j) {
        std::vector<std::uint8_t>& piece = pieces[static_cast<std::size_t>(s) * 192 + j];
        if (!piece.empty())
          std::memcpy(code.data() + offsets[static_cast<std::size_t>(s) * 192 + j], piece.data(), piece.size());
        std::vector<std::uint8_t>().swap(piece);
      }
    });
    return code;
  } catch (const std::bad_alloc&) {
    reportOutOfMemory();
  }
}

}  // namespace brenvik
