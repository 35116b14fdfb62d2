// The code word scan on built codes whose results are counted by hand, on
// both kernel paths: where groups begin, where the pass ends, which failure
// it meets, from the first byte and from a byte inside a word. The codes
// are longer than 64 bytes and put words across the multiple of 64 where a
// vector pass changes blocks.
#include <brenvik/codestream/code_word_scan.h>

#include "support/both_kernel_paths.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace brenvik::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t unwritten = ~std::size_t{0};

// `count` one-byte words (0x00), with `word` put in at byte `at`.
Bytes zerosWith(std::size_t count, std::size_t at, const Bytes& word) {
  Bytes code(count, 0x00);
  code.insert(code.begin() + static_cast<std::ptrdiff_t>(at), word.begin(), word.end());
  return code;
}

struct ScanCase {
  const char* name;
  Bytes code;
  std::size_t from, to, groupWords, wordsNeeded;
  // Expected:
  std::string failure;  // "" for none
  bool finished;
  std::size_t used, words;
  int run;
  std::vector<std::size_t> starts;  // every entry, `unwritten` where none was written
};

std::vector<std::size_t> every(std::size_t step, std::size_t first, std::size_t last) {
  std::vector<std::size_t> v;
  for (std::size_t x = first; x <= last; x += step) v.push_back(x);
  return v;
}

std::vector<std::size_t> join(std::vector<std::vector<std::size_t>> parts) {
  std::vector<std::size_t> v;
  for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

const Bytes fiveBytes = {0x80, 0x80, 0x80, 0x80, 0x07};  // the widest word: 2^30 - 1 is FE FF FF FF 07
const Bytes wideFifth = {0x80, 0x80, 0x80, 0x80, 0x08};
const Bytes sixBytes = {0x81, 0x81, 0x81, 0x81, 0x81, 0x01};

std::vector<ScanCase> scanCases() {
  return {
      // 130 words of one byte, a group of 10 words each: group g at byte 10g.
      {"oneByteWords", Bytes(130, 0x02), 0, 130, 10, 130, "", true, 130, 130, 0,
       join({{unwritten}, every(10, 10, 120), {unwritten}})},
      // 128 words, the last of them ending a block of 64 bytes.
      {"lastWordEndsABlock", Bytes(128, 0x7F), 0, 128, 64, 128, "", true, 128, 128, 0, {unwritten, 64, unwritten}},
      // 61 one-byte words, a five-byte word in bytes 61..65, then 70 more:
      // word k ends at byte k - 1 up to k = 61 and at byte k + 3 after.
      {"fiveByteWordAcrossABlock", zerosWith(131, 61, fiveBytes), 0, 136, 4, 132, "", true, 136, 132, 0,
       join({{unwritten}, every(4, 4, 60), every(4, 68, 132), {unwritten}})},
      // The same from byte 63, two bytes into the five-byte word, after the
      // 61 words before it: the groups from there on are the same.
      {"fromInsideAWord", zerosWith(131, 61, fiveBytes), 63, 136, 4, 132, "", true, 136, 132, 0,
       join({std::vector<std::size_t>(16, unwritten), every(4, 68, 132), {unwritten}})},
      // The pass ends at word 100 (byte 99), in a block of 64 bytes before
      // the one with a six-byte word, which is not looked at.
      {"endsBeforeDamage",
       zerosWith(131, 130, sixBytes),
       0,
       137,
       25,
       100,
       "",
       true,
       100,
       100,
       0,
       {unwritten, 25, 50, 75, unwritten}},
      // Bytes 61..65 with a fifth byte above 0x07, from the start and from
      // byte 64, where three of the word's bytes lie before.
      {"wideFifthByte",
       zerosWith(131, 61, wideFifth),
       0,
       136,
       20,
       132,
       "code word out of range",
       false,
       0,
       61,
       5,
       {unwritten, 20, 40, 60, unwritten, unwritten, unwritten}},
      {"wideFifthByteFromInsideTheWord", zerosWith(131, 61, wideFifth), 64, 136, 20, 132, "code word out of range",
       false, 0, 61, 5, std::vector<std::size_t>(7, unwritten)},
      // Six bytes from byte 62 with the top bit set in the first five.
      {"sixByteWord", zerosWith(131, 62, sixBytes), 0, 137, 8, 132, "code word longer than five bytes", false, 0, 62, 5,
       join({{unwritten}, every(8, 8, 56), std::vector<std::size_t>(9, unwritten)})},
      // The bytes end before the picture's words: the pass is not over, and
      // the word running out of the bytes is counted in `run`.
      {"bytesEndInsideAWord", zerosWith(131, 61, fiveBytes), 0, 64, 16, 132, "", false, 0, 61, 3,
       join({{unwritten}, every(16, 16, 48), std::vector<std::size_t>(5, unwritten)})},
  };
}

struct Scanned {
  CodeWordScan scan;
  std::vector<std::size_t> starts;
};

Scanned scanFrom(const ScanCase& c) {
  Scanned s;
  s.starts.assign(c.wordsNeeded / c.groupWords + 1, unwritten);
  s.scan.code = c.code.data();
  s.scan.starts = s.starts.data();
  s.scan.groupWords = c.groupWords;
  s.scan.wordsNeeded = c.wordsNeeded;
  startCodeWordScan(s.scan, c.from, countWordEnds(c.code.data(), c.from));
  scanCodeWords(s.scan, c.from, c.to);
  return s;
}

class CodeWordScanTest : public BothKernelPaths {};
BRENVIK_ON_BOTH_KERNEL_PATHS(CodeWordScanTest);

TEST_P(CodeWordScanTest, GroupsEndAndFailuresOfBuiltCodes) {
  for (const ScanCase& c : scanCases()) {
    SCOPED_TRACE(c.name);
    const Scanned s = scanFrom(c);
    EXPECT_EQ(s.scan.failure ? std::string(s.scan.failure) : std::string(), c.failure);
    EXPECT_EQ(s.scan.finished, c.finished);
    EXPECT_EQ(codeWordScanOver(s.scan), c.finished || !c.failure.empty());
    EXPECT_EQ(s.scan.used, c.used);
    EXPECT_EQ(s.scan.words, c.words);
    EXPECT_EQ(s.scan.run, c.run);
    EXPECT_EQ(s.starts, c.starts);
  }
}

TEST_P(CodeWordScanTest, CountsWordEnds) {
  Bytes code = zerosWith(200, 61, sixBytes);  // 206 bytes, 5 of them continue a word
  for (std::size_t i = 100; i < 170; ++i) code[i] = 0xC0;
  const std::pair<std::size_t, std::size_t> cases[] = {{0, 0},   {1, 1},    {61, 61},  {64, 61},
                                                       {67, 62}, {100, 95}, {170, 95}, {206, 131}};
  for (const auto& [count, ends] : cases) {
    SCOPED_TRACE(count);
    EXPECT_EQ(countWordEnds(code.data(), count), ends);
  }
  EXPECT_EQ(countWordEnds(code.data() + 3, 64), 59u);  // bytes 3 .. 66
}

}  // namespace
}  // namespace brenvik::testing
