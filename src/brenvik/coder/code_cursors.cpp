#include <brenvik/coder/code_cursors.h>

#include <brenvik/coder/coding_threads.h>
#include <brenvik/codestream/code_buffer.h>
#include <brenvik/codestream/code_word_scan.h>

#include <algorithm>

namespace brenvik {

namespace {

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
  CodeWordScan scan;
  scan.code = code.data();
  scan.groupWords = static_cast<std::size_t>(layout.blocksAcross);
  const std::size_t groups = static_cast<std::size_t>(192) * static_cast<std::size_t>(layout.rowsOfBlocks);
  scan.wordsNeeded = groups * scan.groupWords;
  if (scan.wordsNeeded == 0) return result;
  // Every word takes a byte at least: a shorter code ends inside the
  // picture, which the descriptor decoder reports before it reads a word.
  if (code.size() < scan.wordsNeeded) {
    result.failure = truncatedCodeFile;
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
    runChunks(
        segments - 1, threads,
        [&](int s) {
          const std::size_t from = bounds[static_cast<std::size_t>(s)], to = bounds[static_cast<std::size_t>(s) + 1];
          wordsBefore[static_cast<std::size_t>(s) + 1] = countWordEnds(code.data() + from, to - from);
        },
        [](int) {});
    for (std::size_t s = 1; s < wordsBefore.size(); ++s) wordsBefore[s] += wordsBefore[s - 1];
  }
  std::vector<CodeWordScan> scans(static_cast<std::size_t>(segments), scan);
  runChunks(
      segments, threads,
      [&](int s) {
        CodeWordScan& mine = scans[static_cast<std::size_t>(s)];
        const std::size_t from = bounds[static_cast<std::size_t>(s)];
        // A segment after the picture's last word is not looked at.
        if (wordsBefore[static_cast<std::size_t>(s)] >= mine.wordsNeeded) return;
        startCodeWordScan(mine, from, wordsBefore[static_cast<std::size_t>(s)]);
        scanCodeWords(mine, from, bounds[static_cast<std::size_t>(s) + 1]);
      },
      [](int) {});
  for (const CodeWordScan& done : scans) {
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
  result.failure = truncatedCodeFile;
  result.starts.clear();
  return result;
}

}  // namespace brenvik
