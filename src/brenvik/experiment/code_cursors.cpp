#include <brenvik/experiment/code_cursors.h>

#include <brenvik/kernel_path.h>

#include <immintrin.h>

namespace brenvik {

namespace {

constexpr const char* truncatedCode = "code file ends inside a picture";
constexpr const char* longWord = "code word longer than five bytes";
constexpr const char* wideWord = "code word out of range";

// The state of the pass between bytes.
struct Scan {
  std::span<const std::uint8_t> code;
  std::size_t words = 0;  // word ends seen
  std::size_t wordsNeeded = 0;
  int run = 0;  // bytes of the current, unfinished word (counted up to 5)
  bool record = false;
  std::size_t blocksAcross = 1;
  std::size_t nextGroup = 1;   // the group whose start comes next
  std::size_t nextTarget = 0;  // the word count at which it starts
  std::size_t groups = 0;
  CodeCursors result;

  void noteGroupStart(std::size_t position) {
    result.starts[nextGroup] = position;
    ++nextGroup;
    nextTarget += blocksAcross;
  }

  // Takes byte i as the sequential reader does. True when the pass is over
  // (finished or failed).
  bool takeByte(std::size_t i) {
    const std::uint8_t b = code[i];
    if (++run == 5) {
      if (b & 0x80u) return fail(longWord);
      if ((b & 0x7Fu) > 0x07u) return fail(wideWord);
    }
    if (b & 0x80u) return false;
    run = 0;
    ++words;
    if (words == wordsNeeded) {
      result.used = i + 1;
      return true;
    }
    if (record && words == nextTarget) noteGroupStart(i + 1);
    return false;
  }

  bool fail(const char* text) {
    result.failure = text;
    result.starts.clear();
    return true;
  }

  bool scalar(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      if (takeByte(i)) return true;
    return false;
  }

  // 64 bytes at a time: the continuation bits as a mask; a block in which a
  // byte could be a word's fifth (the four before it continue a word), or in
  // which the picture's last word ends, goes through takeByte.
  __attribute__((target("avx2,popcnt"))) std::size_t vectorPass() {
    std::size_t i = 0;
    const std::uint8_t* p = code.data();
    for (; i + 64 <= code.size(); i += 64) {
      const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
      const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
      const std::uint64_t continues = static_cast<std::uint32_t>(_mm256_movemask_epi8(lo)) |
                                      static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(hi)))
                                          << 32;
      const std::uint64_t ends = ~continues;
      const std::size_t count = static_cast<std::size_t>(__builtin_popcountll(ends));
      // Bit 3 - t of `before`: byte -1 - t continues a word (t < run).
      const int r = run < 4 ? run : 4;
      const unsigned before = (0xFu << (4 - r)) & 0xFu;
      const unsigned __int128 extended = static_cast<unsigned __int128>(continues) << 4 | before;
      const std::uint64_t fifth =
          static_cast<std::uint64_t>(extended & (extended >> 1) & (extended >> 2) & (extended >> 3));
      if (fifth != 0 || words + count >= wordsNeeded) {
        if (scalar(i, i + 64)) return code.size() + 1;
        continue;
      }
      if (record && nextTarget <= words + count) {
        std::uint64_t m = ends;
        std::size_t dropped = 0;
        while (nextTarget <= words + count) {
          const std::size_t k = nextTarget - words;  // the k-th word end of the block, 1-based
          for (; dropped + 1 < k; ++dropped) m &= m - 1;
          noteGroupStart(i + static_cast<std::size_t>(__builtin_ctzll(m)) + 1);
        }
      }
      words += count;
      run = ends != 0 ? __builtin_clzll(ends) : (run + 64 > 5 ? 5 : run + 64);
    }
    return i;
  }
};

}  // namespace

CodeCursors locateCode(std::span<const std::uint8_t> code, const PictureLayout& layout) {
  Scan scan;
  scan.code = code;
  scan.blocksAcross = static_cast<std::size_t>(layout.blocksAcross);
  scan.groups = static_cast<std::size_t>(192) * static_cast<std::size_t>(layout.rowsOfBlocks);
  scan.wordsNeeded = scan.groups * scan.blocksAcross;
  if (scan.wordsNeeded == 0) return scan.result;
  // Every word takes a byte at least: a shorter code ends inside the
  // picture, which the descriptor decoder reports before it reads a word.
  if (code.size() < scan.wordsNeeded) {
    scan.fail(truncatedCode);
    return scan.result;
  }
  scan.record = true;
  scan.result.starts.assign(scan.groups, 0);
  scan.nextTarget = scan.blocksAcross;
  std::size_t from = 0;
  if (fastKernelsUsable()) {
    from = scan.vectorPass();
    if (from > code.size()) return scan.result;
  }
  if (scan.scalar(from, code.size())) return scan.result;
  scan.fail(truncatedCode);
  return scan.result;
}

}  // namespace brenvik
