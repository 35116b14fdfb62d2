// writeCoefficients and readCoefficients with AVX2: the same bytes, the same
// system calls and the same failures as the plain code.
//
// Writing. For each row u of the blocks, the samples of eight blocks of a
// plane row are transposed so that a vector holds one block position of
// eight blocks, and become code numbers in stream order in a work array of
// an eighth of the plane. The integer is floor(x + 0.5), formed as
// round-to-nearest-even corrected on exact ties (x - roundeven(x) is exact,
// and is +0.5 exactly where floor(x + 0.5) is one above the even neighbour).
// The code words then go into a staging area: eight one-byte words as one
// 8-byte store, words of one or two bytes through a byte shuffle chosen by
// the mask of two-byte words, longer ones one by one. The staged bytes then
// pass into codeBuffer exactly as writeSignedCode stores them: a full buffer
// is written out (1024 bytes, with the context "Write error\n") only when a
// further byte has to be stored, and writeCoefficients' write-out after each
// plane follows. A group with a sample whose integer is out of range (or not
// a number) first hands on everything staged, then runs the plain steps for
// its samples, so the failure comes after the same bytes and writes.
//
// Reading. The values of one row u of the blocks (all eight positions v, an
// eighth of the plane) are parsed into a work array, then transposed into
// the plane rows eight blocks at a time. Code words are parsed from the
// buffered bytes: sixteen bytes whose
// top bits are all clear are eight one-byte words; otherwise a table indexed
// by the continuation bits of the next eight bytes gives the shuffle for
// four words of one or two bytes. Near the end of the buffered bytes, and for
// longer words, the words are read one by one with the plain refill rules.
// The file position asked for before each refill is tracked instead: it is
// asked once at the start and advanced by what every read delivers, so every
// read has the size and position the plain refill would give it.
#include <brenvik/codestream/detail/coefficient_stream_fast.h>

#include <brenvik/codestream/code_buffer.h>
#include <brenvik/codestream/coefficient_stream.h>
#include <brenvik/codestream/detail/code_word.h>
#include <brenvik/detail/exact_simd.h>
#include <brenvik/failure.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace brenvik {

namespace {

using simd::transpose8x8;

constexpr const char* writeContext = codeWordWriteContext;

// ---- writing ----

struct alignas(16) PairShuffle {
  std::int8_t index[16];
};

// For each mask of two-byte words among eight: the shuffle that keeps the low
// byte of every word and the high byte of the two-byte ones, in order.
constexpr std::array<PairShuffle, 256> pairShuffles = [] {
  std::array<PairShuffle, 256> table{};
  for (int mask = 0; mask < 256; ++mask) {
    int n = 0;
    for (int i = 0; i < 8; ++i) {
      table[mask].index[n++] = static_cast<std::int8_t>(2 * i);
      if (mask >> i & 1) table[mask].index[n++] = static_cast<std::int8_t>(2 * i + 1);
    }
    while (n < 16) table[mask].index[n++] = -1;
  }
  return table;
}();

class Stager {
 public:
  explicit Stager(int file) : file_(file), bytes_(stagingSize + 64) {}
  std::uint8_t* cursor() { return bytes_.data() + used_; }
  void advance(std::size_t n) {
    used_ += n;
    if (used_ >= stagingSize) drain();
  }
  void drain() {
    storeCodeBytes(file_, bytes_.data(), used_, writeContext);
    used_ = 0;
  }

 private:
  static constexpr std::size_t stagingSize = 16384;
  int file_;
  std::vector<std::uint8_t> bytes_;
  std::size_t used_ = 0;
};

// Marks a sample without a code word (out of range or not a number) among
// the code numbers, which never reach 2^31.
constexpr std::uint32_t noCode = 0xFFFFFFFFu;

// Eight samples to code numbers: floor(x + 0.5), then u = 2v for v >= 0 and
// 2|v| + 1 for v < 0; noCode where |floor(x + 0.5)| >= 2^30 or x is NaN.
BRENVIK_FAST inline __m256i codeNumbers(__m256 x) {
  const __m256 even = _mm256_round_ps(x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  const __m256 tie = _mm256_cmp_ps(_mm256_sub_ps(x, even), _mm256_set1_ps(0.5f), _CMP_EQ_OQ);
  const __m256 rounded = _mm256_add_ps(even, _mm256_and_ps(tie, _mm256_set1_ps(1.0f)));
  const __m256 valid =
      _mm256_cmp_ps(simd::absolute(rounded), _mm256_set1_ps(static_cast<float>(codeValueLimit)), _CMP_LT_OQ);
  const __m256i v = _mm256_cvttps_epi32(_mm256_and_ps(rounded, valid));
  const __m256i u = _mm256_or_si256(_mm256_slli_epi32(_mm256_abs_epi32(v), 1), _mm256_srli_epi32(v, 31));
  return _mm256_blendv_epi8(_mm256_set1_epi32(-1), u, _mm256_castps_si256(valid));
}

// The code words of eight code numbers at out (room for 40 bytes needed).
// Returns their length, or -1, with nothing written, when one of them is
// noCode.
BRENVIK_FAST inline int encodeEight(const std::uint32_t* codes, std::uint8_t* out) {
  const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes));
  // Signed compares: noCode is -1 and counts as small here, so it is looked
  // for in the general case only.
  const int twoByte = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(u, _mm256_set1_epi32(127))));
  const int special = _mm256_movemask_ps(_mm256_castsi256_ps(
      _mm256_or_si256(_mm256_cmpgt_epi32(u, _mm256_set1_epi32(16383)), _mm256_cmpgt_epi32(_mm256_setzero_si256(), u))));
  if (special == 0) {
    if (twoByte == 0) {
      const __m128i w = _mm_packus_epi32(_mm256_castsi256_si128(u), _mm256_extracti128_si256(u, 1));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(w, w));
      return 8;
    }
    // 16-bit lanes: the low group with its continuation bit, then the high group.
    const __m256i low =
        _mm256_or_si256(_mm256_and_si256(u, _mm256_set1_epi32(0x7F)),
                        _mm256_and_si256(_mm256_cmpgt_epi32(u, _mm256_set1_epi32(127)), _mm256_set1_epi32(0x80)));
    const __m256i words = _mm256_or_si256(low, _mm256_slli_epi32(_mm256_srli_epi32(u, 7), 8));
    const __m128i pairs = _mm_packus_epi32(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
    const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(pairShuffles[twoByte].index));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(pairs, shuffle));
    return 8 + __builtin_popcount(static_cast<unsigned>(twoByte));
  }
  for (int i = 0; i < 8; ++i)
    if (codes[i] == noCode) return -1;
  int n = 0;
  for (int i = 0; i < 8; ++i) n += putCodeWord(out + n, codes[i]);
  return n;
}

// The same into the stager; false, with nothing staged, on a noCode.
BRENVIK_FAST inline bool stageEight(const std::uint32_t* codes, Stager& stager) {
  const int n = encodeEight(codes, stager.cursor());
  if (n < 0) return false;
  stager.advance(static_cast<std::size_t>(n));
  return true;
}

// Code numbers of block row u of every block, in stream order: codes[(v * R
// + i) * B + b] for plane row u + 8i and block column b (R block rows, B
// block columns). Eight blocks of a row at a time, transposed so that each
// vector holds one block position of eight blocks.
BRENVIK_FAST void codeNumbersOfRow(const Plane& plane, int u, int rowsOfBlocks, int blocksAcross,
                                   std::uint32_t* codes) {
  const std::size_t plane8 = static_cast<std::size_t>(rowsOfBlocks) * blocksAcross;
  for (int i = 0; i < rowsOfBlocks; ++i) {
    const float* row = plane[u + 8 * i].data();
    std::uint32_t* out = codes + static_cast<std::size_t>(i) * blocksAcross;
    int b = 0;
    for (; b + 8 <= blocksAcross; b += 8) {
      __m256 x[8];
      for (int k = 0; k < 8; ++k) x[k] = _mm256_loadu_ps(row + 8 * (b + k));
      transpose8x8(x);  // x[v]: position v of blocks b .. b + 7
      for (int v = 0; v < 8; ++v)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + v * plane8 + b), codeNumbers(x[v]));
    }
    for (; b < blocksAcross; ++b)
      for (int v = 0; v < 8; ++v) {
        alignas(32) float one[8] = {row[8 * b + v]};
        alignas(32) std::uint32_t code[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(code), codeNumbers(_mm256_load_ps(one)));
        out[v * plane8 + b] = code[0];
      }
  }
}

void writePlane(int file, const Plane& plane, int pw, int ph, Stager& stager, std::vector<std::uint32_t>& codes) {
  const int blocksAcross = pw / 8;
  // A plane without columns has rows without storage: nothing to point into.
  if (blocksAcross == 0) return;
  const int rowsOfBlocks = ph / 8;
  const std::size_t count = static_cast<std::size_t>(8) * rowsOfBlocks * blocksAcross;
  codes.resize(count + 8);
  // Stages the code word of codes[j] (block row u); a sample without one
  // first hands on everything staged, then the plain steps fail at it.
  const auto stageOne = [&](int u, std::size_t j) {
    if (codes[j] == noCode) {
      stager.drain();
      const std::size_t v = j / (count / 8), rest = j % (count / 8);
      const std::size_t i = rest / blocksAcross, b = rest % blocksAcross;
      // The plain step: the integer of the sample, then its code word.
      writeSignedCode(file, coefficientOf(plane[u + 8 * i][8 * b + v]), writeContext);  // fails there
      return;
    }
    stager.advance(static_cast<std::size_t>(putCodeWord(stager.cursor(), codes[j])));
  };
  for (int u = 0; u < 8; ++u) {
    codeNumbersOfRow(plane, u, rowsOfBlocks, blocksAcross, codes.data());
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8)
      if (!stageEight(codes.data() + k, stager))
        for (std::size_t j = k; j < k + 8; ++j) stageOne(u, j);
    for (; k < count; ++k) stageOne(u, k);
  }
}

// ---- reading ----

struct alignas(16) WordShuffle {
  std::int8_t index[16];  // 16-bit lanes: low byte, high byte (or -1)
  std::uint8_t words;     // complete words of one or two bytes (up to 4)
  std::uint8_t length;    // bytes those four words take, when words == 4
};

// For the continuation bits of eight bytes: where the first four words lie,
// when each has one or two bytes and all four end within the eight bytes.
constexpr std::array<WordShuffle, 256> wordShuffles = [] {
  std::array<WordShuffle, 256> table{};
  for (int mask = 0; mask < 256; ++mask) {
    WordShuffle& w = table[mask];
    for (int k = 0; k < 16; ++k) w.index[k] = -1;
    int at = 0, words = 0;
    while (words < 4 && at < 8) {
      if (!(mask >> at & 1)) {
        w.index[2 * words] = static_cast<std::int8_t>(at);
        at += 1;
      } else if (at + 1 < 8 && !(mask >> (at + 1) & 1)) {
        w.index[2 * words] = static_cast<std::int8_t>(at);
        w.index[2 * words + 1] = static_cast<std::int8_t>(at + 1);
        at += 2;
      } else {
        break;
      }
      ++words;
    }
    w.words = static_cast<std::uint8_t>(words);
    w.length = static_cast<std::uint8_t>(at);
  }
  return table;
}();

// The code words' source: a buffer and its refill.
struct Reader {
  CodeBuffer& buffer;
  const CodeRefill& refill;

  // readSignedCode on this source.
  std::int32_t readOne() {
    std::int32_t value;
    takeCodeWord(buffer, refill, &value);
    return value;
  }
};

// Code number to value: odd u gives -(u >> 1), even u gives u >> 1.
BRENVIK_FAST inline __m256i decodeNumbers(__m256i u) {
  const __m256i odd = _mm256_sub_epi32(_mm256_setzero_si256(), _mm256_and_si256(u, _mm256_set1_epi32(1)));
  const __m256i half = _mm256_srli_epi32(u, 1);
  return _mm256_sub_epi32(_mm256_xor_si256(half, odd), odd);
}

BRENVIK_FAST inline __m128i decodeNumbers4(__m128i u) {
  const __m128i odd = _mm_sub_epi32(_mm_setzero_si128(), _mm_and_si128(u, _mm_set1_epi32(1)));
  const __m128i half = _mm_srli_epi32(u, 1);
  return _mm_sub_epi32(_mm_xor_si128(half, odd), odd);
}

// Fills out[0 .. n-1] with the next n values of a source of code bytes, as
// floats. The source gives the bytes it holds (bytes(), from position() to
// end()), is moved on by advance(), and takes a word the plain way with
// readOne() (refilling as it must).
template <typename Source>
BRENVIK_FAST inline void readValuesFrom(Source& source, float* out, int n) {
  int done = 0;
  while (done < n) {
    const std::size_t pos = source.position();
    if (source.holds(pos + 16)) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source.bytes() + pos));
      const int mask = _mm_movemask_epi8(bytes);
      if (mask == 0 && done + 16 <= n) {
        const __m256i v0 = decodeNumbers(_mm256_cvtepu8_epi32(bytes));
        const __m256i v1 = decodeNumbers(_mm256_cvtepu8_epi32(_mm_unpackhi_epi64(bytes, bytes)));
        _mm256_storeu_ps(out + done, _mm256_cvtepi32_ps(v0));
        _mm256_storeu_ps(out + done + 8, _mm256_cvtepi32_ps(v1));
        source.advance(16);
        done += 16;
        continue;
      }
      if ((mask & 0xFF) == 0 && done + 8 <= n) {
        const __m256i v = decodeNumbers(_mm256_cvtepu8_epi32(bytes));
        _mm256_storeu_ps(out + done, _mm256_cvtepi32_ps(v));
        source.advance(8);
        done += 8;
        continue;
      }
      const WordShuffle& w = wordShuffles[mask & 0xFF];
      if (w.words == 4 && done + 4 <= n) {
        const __m128i pairs = _mm_shuffle_epi8(bytes, _mm_load_si128(reinterpret_cast<const __m128i*>(w.index)));
        // (low & 0x7F) | (high << 7) in each 16-bit lane, high below 0x80.
        const __m128i low = _mm_and_si128(pairs, _mm_set1_epi16(0x7F));
        const __m128i high = _mm_srli_epi16(_mm_and_si128(pairs, _mm_set1_epi16(0x7F00)), 1);
        const __m128i u = _mm_cvtepu16_epi32(_mm_or_si128(low, high));
        _mm_storeu_ps(out + done, _mm_cvtepi32_ps(decodeNumbers4(u)));
        source.advance(w.length);
        done += 4;
        continue;
      }
    }
    out[done++] = static_cast<float>(source.readOne());
  }
}

// A code buffer with its refill.
struct BufferSource {
  Reader& reader;
  std::size_t position() const { return static_cast<std::size_t>(reader.buffer.codePos); }
  bool holds(std::size_t end) const {
    return reader.buffer.codePos >= 0 && end <= static_cast<std::size_t>(reader.buffer.lastReadCount) &&
           reader.buffer.lastReadCount <= codeBufferSize;
  }
  const std::uint8_t* bytes() const { return reader.buffer.codeBytes.data(); }
  void advance(int n) { reader.buffer.codePos += n; }
  std::int32_t readOne() { return reader.readOne(); }
};

BRENVIK_FAST void readValues(Reader& reader, float* out, int n) {
  BufferSource source{reader};
  readValuesFrom(source, out, n);
}

// Code bytes in memory whose words are known to be complete and valid.
struct MemorySource {
  const std::uint8_t* at;
  const std::uint8_t* end;
  std::size_t position() const { return 0; }
  bool holds(std::size_t n) const { return n <= static_cast<std::size_t>(end - at); }
  const std::uint8_t* bytes() const { return at; }
  void advance(int n) { at += n; }
  std::int32_t readOne() { return takeCheckedCodeWord(at); }
};

// One plane: for each row u of the blocks, the values of all eight block
// positions v (in stream order, an eighth of the plane) are read first, then
// put into the plane rows eight blocks at a time by a transpose, so that
// every row is written in whole runs of eight.
BRENVIK_FAST void readPlane(Reader& reader, Plane& plane, int blocksAcross, int rowsOfBlocks,
                            std::vector<float>& values) {
  const std::size_t plane8 = static_cast<std::size_t>(rowsOfBlocks) * blocksAcross;
  values.resize(8 * plane8);
  for (int u = 0; u < 8; ++u) {
    readValues(reader, values.data(), static_cast<int>(8 * plane8));
    for (int i = 0; i < rowsOfBlocks; ++i) {
      float* row = plane[u + 8 * i].data();
      const float* in = values.data() + static_cast<std::size_t>(i) * blocksAcross;
      int b = 0;
      for (; b + 8 <= blocksAcross; b += 8) {
        __m256 x[8];
        for (int v = 0; v < 8; ++v) x[v] = _mm256_loadu_ps(in + v * plane8 + b);
        transpose8x8(x);  // x[k]: positions 0..7 of block b + k
        for (int k = 0; k < 8; ++k) _mm256_storeu_ps(row + 8 * (b + k), x[k]);
      }
      for (; b < blocksAcross; ++b)
        for (int v = 0; v < 8; ++v) row[8 * b + v] = in[v * plane8 + b];
    }
  }
}

}  // namespace

BRENVIK_FAST bool appendRowCodeWordsFast(const float* row, int blocksAcross, std::uint8_t* moved[8]) {
  // The pointers move only when every sample has its word.
  std::uint8_t* out[8];
  for (int v = 0; v < 8; ++v) out[v] = moved[v];
  alignas(32) std::uint32_t codes[8][8];  // [v][block]
  for (int b = 0; b < blocksAcross; b += 8) {
    const int blocks = blocksAcross - b < 8 ? blocksAcross - b : 8;
    __m256 x[8];
    for (int k = 0; k < 8; ++k) x[k] = k < blocks ? _mm256_loadu_ps(row + 8 * (b + k)) : _mm256_setzero_ps();
    transpose8x8(x);  // x[v]: position v of blocks b .. b + 7
    for (int v = 0; v < 8; ++v) _mm256_store_si256(reinterpret_cast<__m256i*>(codes[v]), codeNumbers(x[v]));
    for (int v = 0; v < 8; ++v) {
      if (blocks == 8) {
        const int n = encodeEight(codes[v], out[v]);
        if (n < 0) return false;
        out[v] += n;
      } else {
        for (int k = 0; k < blocks; ++k) {
          if (codes[v][k] == noCode) return false;
          out[v] += putCodeWord(out[v], codes[v][k]);
        }
      }
    }
  }
  for (int v = 0; v < 8; ++v) moved[v] = out[v];
  return true;
}

BRENVIK_FAST bool parseRowCodeWordsFast(const std::uint8_t* words[8], const std::uint8_t* end, int blocksAcross,
                                        float* row, std::vector<float>& values) {
  const std::size_t count = static_cast<std::size_t>(blocksAcross);
  values.resize(8 * count);
  for (int v = 0; v < 8; ++v) {
    MemorySource source{words[v], end};
    readValuesFrom(source, values.data() + v * count, blocksAcross);
    words[v] = source.at;
  }
  int b = 0;
  for (; b + 8 <= blocksAcross; b += 8) {
    __m256 x[8];
    for (int v = 0; v < 8; ++v) x[v] = _mm256_loadu_ps(values.data() + v * count + b);
    transpose8x8(x);  // x[k]: positions 0..7 of block b + k
    for (int k = 0; k < 8; ++k) _mm256_storeu_ps(row + 8 * (b + k), x[k]);
  }
  for (; b < blocksAcross; ++b)
    for (int v = 0; v < 8; ++v) row[8 * b + v] = values[v * count + static_cast<std::size_t>(b)];
  return true;
}

bool writeCoefficientsFast(int file, PlaneSet& planeSet, int componentCount) {
  Stager stager(file);
  std::vector<std::uint32_t> codes;
  for (int p = 0; p < componentCount; ++p) {
    const int ph = paddedSize(planeSet.planeHeights[p]);
    const int pw = paddedSize(planeSet.planeWidths[p]);
    writePlane(file, planeSet.planes[p], pw, ph, stager, codes);
    stager.drain();
    flushCodeBuffer(file, "Write Code");
  }
  return true;
}

bool readCoefficientsFast(int file, PlaneSet& planeSet, int componentCount) {
  // The refills are placed from a position tracked from this one; a file
  // without a position is left to the plain refill, which asks for it each
  // time and reports it.
  const off_t start = ::lseek(file, 0, SEEK_CUR);
  if (start < 0) return false;
  off_t position = start;
  const CodeRefill refill = [file, &position] {
    codeBuffer.lastReadCount = 0;
    codeBuffer.codePos = codeBufferSize;
    position += fillCodeBuffer(file, position, "");
  };
  return readCoefficientsFast(codeBuffer, refill, planeSet, componentCount);
}

bool readCoefficientsFast(CodeBuffer& buffer, const CodeRefill& refill, PlaneSet& planeSet, int componentCount) {
  Reader reader{buffer, refill};
  const int fullHeight = paddedSize(planeSet.planeHeights[0]);
  const int fullWidth = paddedSize(planeSet.planeWidths[0]);
  for (int p = 0; p < componentCount; ++p) {
    Plane& plane = planeSet.planes[p];
    plane.assign(static_cast<size_t>(fullHeight), PlaneRow{});
    for (PlaneRow& row : plane) row.assign(static_cast<size_t>(fullWidth), 0.0f);
  }
  std::vector<float> values;
  for (int p = 0; p < componentCount; ++p) {
    const int ph = paddedSize(planeSet.planeHeights[p]);
    const int pw = paddedSize(planeSet.planeWidths[p]);
    if (pw / 8 == 0) continue;  // rows without storage, nothing to read
    readPlane(reader, planeSet.planes[p], pw / 8, ph / 8, values);
  }
  return true;
}

}  // namespace brenvik
