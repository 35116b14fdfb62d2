// scanCodeWords and countWordEnds with AVX2, 64 bytes at a time: the top
// bits of the bytes as a mask of the bytes that continue a word, its
// complement the word ends. A block with a byte that could be a word's
// fifth (the four before it continue a word), or in which the pass's last
// word ends, goes through the plain per-byte step, as do the bytes after
// the last whole block; so every failure and every cursor is the plain
// scan's.
#include <brenvik/codestream/detail/code_word_scan_fast.h>

#include <brenvik/codestream/detail/code_word_scan_steps.h>
#include <brenvik/detail/exact_simd.h>

#include <immintrin.h>

#include <cstdint>

namespace brenvik {

namespace {

// Bit j: byte p[j] continues a word.
BRENVIK_FAST inline std::uint64_t continuationMask(const std::uint8_t* p) {
  const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(lo)) |
         static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(hi))) << 32;
}

}  // namespace

BRENVIK_FAST bool scanCodeWordsFast(CodeWordScan& scan, std::size_t from, std::size_t to) {
  std::size_t i = from;
  for (; i + 64 <= to; i += 64) {
    const std::uint64_t continues = continuationMask(scan.code + i);
    const std::uint64_t ends = ~continues;
    const std::size_t count = static_cast<std::size_t>(__builtin_popcountll(ends));
    // Bit 3 - t of `before`: byte -1 - t continues a word (t < run).
    const int r = scan.run < 4 ? scan.run : 4;
    const unsigned before = (0xFu << (4 - r)) & 0xFu;
    const unsigned __int128 extended = static_cast<unsigned __int128>(continues) << 4 | before;
    const std::uint64_t fifth =
        static_cast<std::uint64_t>(extended & (extended >> 1) & (extended >> 2) & (extended >> 3));
    if (fifth != 0 || scan.words + count >= scan.wordsNeeded) {
      for (std::size_t k = i; k < i + 64; ++k)
        if (takeScannedByte(scan, k)) return true;
      continue;
    }
    if (scan.nextTarget <= scan.words + count) {
      std::uint64_t m = ends;
      std::size_t dropped = 0;
      while (scan.nextTarget <= scan.words + count) {
        const std::size_t k = scan.nextTarget - scan.words;  // the k-th word end of the block, 1-based
        for (; dropped + 1 < k; ++dropped) m &= m - 1;
        noteGroupStart(scan, i + static_cast<std::size_t>(__builtin_ctzll(m)) + 1);
      }
    }
    scan.words += count;
    // No word end in the block means a fifth byte in it, taken above.
    scan.run = __builtin_clzll(ends);
  }
  for (; i < to; ++i)
    if (takeScannedByte(scan, i)) return true;
  return true;
}

BRENVIK_FAST bool countWordEndsFast(const std::uint8_t* bytes, std::size_t count, std::size_t* ends) {
  std::size_t n = 0;
  std::size_t i = 0;
  for (; i + 64 <= count; i += 64)
    n += 64 - static_cast<std::size_t>(__builtin_popcountll(continuationMask(bytes + i)));
  for (; i < count; ++i) n += (bytes[i] & 0x80u) == 0;
  *ends = n;
  return true;
}

}  // namespace brenvik
