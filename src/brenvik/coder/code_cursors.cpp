#include <brenvik/coder/code_cursors.h>

#include <brenvik/coder/coding_threads.h>
#include <brenvik/kernel_path.h>

#include <immintrin.h>

#include <algorithm>

namespace brenvik {

namespace {

constexpr const char* truncatedCode = "code file ends inside a picture";
constexpr const char* longWord = "code word longer than five bytes";
constexpr const char* wideWord = "code word out of range";

// The state of the pass between bytes, over one segment of the code: from
// the words that end before the segment and the bytes of the word that runs
// into it, the pass goes on as if it had read the code from its start.
struct Scan {
  std::span<const std::uint8_t> code;
  std::size_t* starts = nullptr;  // the cursors, written at this segment's groups only
  std::size_t words = 0;          // word ends seen
  std::size_t wordsNeeded = 0;
  int run = 0;  // bytes of the current, unfinished word (counted up to 5)
  std::size_t blocksAcross = 1;
  std::size_t nextGroup = 1;   // the group whose start comes next
  std::size_t nextTarget = 0;  // the word count at which it starts
  const char* failure = nullptr;
  std::size_t used = 0;  // set when the picture's last word ends in the segment
  bool finished = false;

  // Ready to go on at byte `from`, after `wordsBefore` word ends.
  void startAt(std::size_t from, std::size_t wordsBefore) {
    words = wordsBefore;
    nextGroup = words / blocksAcross + 1;
    nextTarget = nextGroup * blocksAcross;
    // The bytes just before that continue a word, up to four: a fifth would
    // have ended the pass before.
    run = 0;
    while (run < 4 && static_cast<std::size_t>(run) < from && (code[from - 1 - static_cast<std::size_t>(run)] & 0x80u))
      ++run;
  }

  void noteGroupStart(std::size_t position) {
    starts[nextGroup] = position;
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
      used = i + 1;
      finished = true;
      return true;
    }
    if (words == nextTarget) noteGroupStart(i + 1);
    return false;
  }

  bool fail(const char* text) {
    failure = text;
    return true;
  }

  bool scalar(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      if (takeByte(i)) return true;
    return false;
  }

  // 64 bytes at a time from `from` on, while a whole block lies before `to`:
  // the continuation bits as a mask; a block in which a byte could be a
  // word's fifth (the four before it continue a word), or in which the
  // picture's last word ends, goes through takeByte. Returns where it
  // stopped, or `to` + 1 when the pass is over.
  __attribute__((target("avx2,popcnt"))) std::size_t vectorPass(std::size_t from, std::size_t to) {
    std::size_t i = from;
    const std::uint8_t* p = code.data();
    for (; i + 64 <= to; i += 64) {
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
        if (scalar(i, i + 64)) return to + 1;
        continue;
      }
      if (nextTarget <= words + count) {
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

  // The bytes from .. to - 1; true when the pass is over.
  bool segment(std::size_t from, std::size_t to) {
    if (fastKernelsUsable()) {
      from = vectorPass(from, to);
      if (from > to) return true;
    }
    return scalar(from, to);
  }
};

// The word ends (bytes with the top bit clear) among bytes from .. to - 1.
std::size_t wordEndsPlain(const std::uint8_t* p, std::size_t from, std::size_t to) {
  std::size_t count = 0;
  for (std::size_t i = from; i < to; ++i) count += (p[i] & 0x80u) == 0;
  return count;
}

__attribute__((target("avx2,popcnt"))) std::size_t wordEndsFast(const std::uint8_t* p, std::size_t from,
                                                                std::size_t to) {
  std::size_t count = 0;
  std::size_t i = from;
  for (; i + 32 <= to; i += 32) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    count += 32 - static_cast<std::size_t>(__builtin_popcount(static_cast<unsigned>(_mm256_movemask_epi8(bytes))));
  }
  return count + wordEndsPlain(p, i, to);
}

// Segments for a code of `size` bytes on `threads` threads: one below a
// megabyte, else about four a thread of a quarter megabyte or more.
int segmentsFor(std::size_t size, int threads) {
  constexpr std::size_t oneSegment = std::size_t{1} << 20;
  if (threads <= 1 || size < oneSegment) return 1;
  return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(4 * threads), size / (oneSegment / 4)));
}

}  // namespace

CodeCursors locateCode(std::span<const std::uint8_t> code, const PictureLayout& layout, int threads, int segments) {
  CodeCursors result;
  Scan scan;
  scan.code = code;
  scan.blocksAcross = static_cast<std::size_t>(layout.blocksAcross);
  const std::size_t groups = static_cast<std::size_t>(192) * static_cast<std::size_t>(layout.rowsOfBlocks);
  scan.wordsNeeded = groups * scan.blocksAcross;
  if (scan.wordsNeeded == 0) return result;
  // Every word takes a byte at least: a shorter code ends inside the
  // picture, which the descriptor decoder reports before it reads a word.
  if (code.size() < scan.wordsNeeded) {
    result.failure = truncatedCode;
    return result;
  }
  result.starts.assign(groups, 0);
  scan.starts = result.starts.data();
  if (segments <= 0) segments = segmentsFor(code.size(), threads);
  // Segment s is bytes bounds[s] .. bounds[s + 1] - 1, cut at multiples of
  // 64 bytes. Each learns the word ends before it from a first pass that
  // counts them in every segment, then runs the sequential pass over its
  // bytes alone; the first segment that fails or ends the picture decides.
  std::vector<std::size_t> bounds(static_cast<std::size_t>(segments) + 1);
  for (int s = 0; s <= segments; ++s)
    bounds[static_cast<std::size_t>(s)] =
        s == segments ? code.size() : code.size() / 64 * static_cast<std::size_t>(s) / segments * 64;
  std::vector<std::size_t> wordsBefore(static_cast<std::size_t>(segments), 0);
  if (segments > 1) {
    const bool fast = fastKernelsUsable();
    runChunks(
        segments - 1, threads,
        [&](int s) {
          const std::size_t from = bounds[static_cast<std::size_t>(s)], to = bounds[static_cast<std::size_t>(s) + 1];
          wordsBefore[static_cast<std::size_t>(s) + 1] =
              fast ? wordEndsFast(code.data(), from, to) : wordEndsPlain(code.data(), from, to);
        },
        [](int) {});
    for (std::size_t s = 1; s < wordsBefore.size(); ++s) wordsBefore[s] += wordsBefore[s - 1];
  }
  std::vector<Scan> scans(static_cast<std::size_t>(segments), scan);
  runChunks(
      segments, threads,
      [&](int s) {
        Scan& mine = scans[static_cast<std::size_t>(s)];
        const std::size_t from = bounds[static_cast<std::size_t>(s)];
        // A segment after the picture's last word is not looked at.
        if (wordsBefore[static_cast<std::size_t>(s)] >= mine.wordsNeeded) return;
        mine.startAt(from, wordsBefore[static_cast<std::size_t>(s)]);
        mine.segment(from, bounds[static_cast<std::size_t>(s) + 1]);
      },
      [](int) {});
  for (const Scan& done : scans) {
    if (done.failure) {
      result.failure = done.failure;
      result.starts.clear();
      return result;
    }
    if (done.finished) {
      result.used = done.used;
      return result;
    }
  }
  result.failure = truncatedCode;
  result.starts.clear();
  return result;
}

}  // namespace brenvik
