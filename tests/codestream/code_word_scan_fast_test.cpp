// The fast code word scan and word count against the plain ones on random
// codes with damage: words of one to five bytes, runs of bytes that
// continue a word (longer than five bytes), fifth bytes above 0x07, scans
// that start inside a word and bytes that end inside one, groups of one to
// a hundred words and passes that end anywhere. Every field of the scan and
// every cursor must agree.
#include <brenvik/codestream/code_word_scan.h>

#include "support/fast_path_support.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace brenvik::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Words of one to five bytes (mostly one, as in a coded photo), and their
// number.
Bytes randomCode(std::mt19937& r, std::size_t words) {
  Bytes code;
  for (std::size_t w = 0; w < words; ++w) {
    const unsigned pick = r() % 16;
    const int length = pick < 10 ? 1 : pick < 13 ? 2 : pick < 14 ? 3 : pick < 15 ? 4 : 5;
    for (int k = 1; k < length; ++k) code.push_back(static_cast<std::uint8_t>(0x80u | (r() & 0x7Fu)));
    code.push_back(static_cast<std::uint8_t>(length == 5 ? r() % 8 : r() & 0x7Fu));
  }
  return code;
}

// Damage at a random byte, or at one of the six before a multiple of 64
// (where a vector pass changes blocks): a run of four to nine bytes that
// continue a word, the same ending in a byte above 0x07, or a byte with its
// top bit flipped.
void damage(std::mt19937& r, Bytes& code) {
  std::size_t at = r() % code.size();
  if (r() % 2 && at >= 64) at = at / 64 * 64 - 1 - r() % 6;
  switch (r() % 3) {
    case 0:
    case 1: {
      const std::size_t run = 4 + r() % 6;
      for (std::size_t i = at; i < at + run && i < code.size(); ++i) code[i] = static_cast<std::uint8_t>(0x80u | r());
      if (at + run < code.size()) code[at + run] = static_cast<std::uint8_t>(r() % 2 ? 0x08 + r() % 0x78 : r() % 8);
      break;
    }
    default: code[at] ^= 0x80u;
  }
}

struct Scanned {
  CodeWordScan scan;
  std::vector<std::size_t> starts;
};

Scanned scanOnPath(KernelPath path, const Bytes& code, std::size_t from, std::size_t to, std::size_t groupWords,
                   std::size_t wordsNeeded) {
  const KernelPathScope scope(path);
  Scanned s;
  s.starts.assign(wordsNeeded / groupWords + 1, ~std::size_t{0});
  s.scan.code = code.data();
  s.scan.starts = s.starts.data();
  s.scan.groupWords = groupWords;
  s.scan.wordsNeeded = wordsNeeded;
  startCodeWordScan(s.scan, from, countWordEnds(code.data(), from));
  scanCodeWords(s.scan, from, to);
  return s;
}

void expectSameScan(const Scanned& plain, const Scanned& fast) {
  EXPECT_STREQ(fast.scan.failure, plain.scan.failure);  // the texts: a literal may have a copy in each file
  EXPECT_EQ(fast.scan.finished, plain.scan.finished);
  EXPECT_EQ(fast.scan.used, plain.scan.used);
  EXPECT_EQ(fast.scan.words, plain.scan.words);
  EXPECT_EQ(fast.scan.run, plain.scan.run);
  EXPECT_EQ(fast.scan.nextGroup, plain.scan.nextGroup);
  EXPECT_EQ(fast.scan.nextTarget, plain.scan.nextTarget);
  EXPECT_EQ(fast.starts, plain.starts);
}

TEST(CodeWordScanFast, SameScanAsThePlainOneOnDamagedCodes) {
  BRENVIK_REQUIRE_FAST_KERNELS();
  std::mt19937 r(20261231);
  int failures = 0, finishes = 0;
  for (int round = 0; round < 300; ++round) {
    const std::size_t words = 1 + r() % (round < 100 ? 200 : 3000);
    Bytes code = randomCode(r, words);
    const int damages = static_cast<int>(r() % 4);
    for (int d = 0; d < damages; ++d) damage(r, code);
    const std::size_t size = code.size();
    for (int trial = 0; trial < 12; ++trial) {
      // From the first byte, a random one, or one beside a multiple of 64;
      // to the end or a random byte after `from`.
      std::size_t from = trial % 3 == 0 ? 0 : trial % 3 == 1 ? r() % size : (r() % (size / 64 + 1)) * 64 + r() % 7;
      if (from > size) from = size;
      const std::size_t to = trial % 2 ? size : from + r() % (size - from + 1);
      const std::size_t groupWords = std::vector<std::size_t>{1, 2, 3, 7, 64, 100}[r() % 6];
      std::size_t wordsNeeded = trial % 4 == 0 ? words : 1 + r() % (words + 10);
      // A scan starts before the last word it needs.
      const std::size_t wordsBefore = countWordEnds(code.data(), from);
      if (wordsNeeded <= wordsBefore) wordsNeeded = wordsBefore + 1 + r() % 50;
      SCOPED_TRACE("round " + std::to_string(round) + " from " + std::to_string(from) + " to " + std::to_string(to) +
                   " group " + std::to_string(groupWords) + " needed " + std::to_string(wordsNeeded));
      const Scanned plain = scanOnPath(KernelPath::plain, code, from, to, groupWords, wordsNeeded);
      const Scanned fast = scanOnPath(KernelPath::fast, code, from, to, groupWords, wordsNeeded);
      expectSameScan(plain, fast);
      failures += plain.scan.failure != nullptr;
      finishes += plain.scan.finished;
    }
  }
  // The cases reach both outcomes often.
  EXPECT_GT(failures, 300);
  EXPECT_GT(finishes, 300);
}

TEST(CodeWordScanFast, SameWordCountAsThePlainOne) {
  BRENVIK_REQUIRE_FAST_KERNELS();
  std::mt19937 r(7);
  Bytes code = randomCode(r, 5000);
  for (int d = 0; d < 20; ++d) damage(r, code);
  for (int trial = 0; trial < 400; ++trial) {
    const std::size_t from = r() % code.size();
    const std::size_t count = trial < 200 ? r() % 200 : r() % (code.size() - from + 1);
    SCOPED_TRACE("from " + std::to_string(from) + " count " + std::to_string(count));
    std::size_t plain, fast;
    {
      const KernelPathScope scope(KernelPath::plain);
      plain = countWordEnds(code.data() + from, count);
    }
    {
      const KernelPathScope scope(KernelPath::fast);
      fast = countWordEnds(code.data() + from, count);
    }
    EXPECT_EQ(fast, plain);
  }
}

}  // namespace
}  // namespace brenvik::testing
