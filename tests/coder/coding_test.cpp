// The memory entries with explicit coding settings: with rdctCodingSettings()
// they give encodePicture's code bytes and decodePicture's pixels and
// failures; the fast path gives the plain path's bytes for other matrices
// and steps; they read and write no process-wide record and run on several
// threads at once.
#include "reliability/child_run.h"
#include "support/fast_path_support.h"

#include <brenvik/codec/picture_codec.h>
#include <brenvik/coder/coding.h>
#include <brenvik/coder/interruption.h>
#include <brenvik/codestream/code_buffer.h>
#include <brenvik/experiment/transforms.h>
#include <brenvik/failure.h>
#include <brenvik/transform/rdct_matrix.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brenvik::testing {
namespace {

// Each test gets its own scratch directory, because a new fixture object is made per test, while
// the matrices are built once for the whole suite.
class ExperimentCoding : public ::testing::Test {
 protected:
  // encodePicture and decodePicture take no matrices as arguments, so the process-wide ones must
  // be built before the first test compares against them. What the building prints is captured and
  // dropped.
  static void SetUpTestSuite() {
    captureStdout([] { buildRdctMatrix(); });
  }
  ScratchDir scratch;
};

// What the descriptor drivers gave for one picture. `end` is decodePicture's return value, which
// must equal the number of bytes decodeFromMemory reports as used.
struct DescriptorResult {
  std::vector<std::uint8_t> code;
  std::vector<std::uint8_t> decoded;
  std::int32_t end = 0;
};

// encodePicture into a fresh file and decodePicture back, over a copy of the
// picture so that untouched bytes match.
DescriptorResult codeWithDescriptorDrivers(const TestPicture& picture, int bitCount, const std::string& path) {
  // The descriptor drivers have no bit count argument and take the depth from the process-wide
  // headers, so this must come before both calls. It stays set after the return.
  pictureHeaders.infoHeader.biBitCount = static_cast<std::uint16_t>(bitCount);
  DescriptorResult out;
  // Callers pass the same path for picture after picture. Without O_TRUNC the tail of a longer
  // earlier code would stay in the file and turn up in readFileBytes. O_RDWR lets the one
  // descriptor be written, rewound and read.
  const int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  encodePicture(file, picture.pixels.data(), picture.width, picture.height);
  ::lseek(file, 0, SEEK_SET);
  out.decoded = picture.pixels;
  out.end = decodePicture(file, out.decoded.data(), picture.width, picture.height);
  ::close(file);
  out.code = readFileBytes(path);
  return out;
}

// A picture of `bitCount` bits with varied bytes everywhere, fill bytes too.
TestPicture variedPicture(int width, int height, int bitCount, std::uint32_t seed) {
  if (bitCount == 24) return makeTestPicture(width, height, seed);
  // Four bytes a pixel always make a multiple of four, so these rows need no padding: 3 pixels
  // give 12 bytes. The varied fill byte is the fourth of each pixel.
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  TestPicture p{width, height, std::vector<std::uint8_t>(stride * height)};
  // 37 and 253 share no factor, so the bytes run through all 253 values before they repeat. With
  // seed 3 they begin 3, 40, 77, and at i = 7 the sum 262 wraps to 9.
  for (std::size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = static_cast<std::uint8_t>((i * 37 + seed) % 253);
  return p;
}

// Runs the descriptor drivers first and takes their results as the reference. The header depth is
// then spoiled with 8, so a memory entry that read it instead of its bitCount argument would give
// a different result or fail.
void expectSameAsDescriptorDrivers(const TestPicture& picture, int bitCount, const std::string& path) {
  const CodingSettings settings = rdctCodingSettings();
  const DescriptorResult expected = codeWithDescriptorDrivers(picture, bitCount, path);
  // The memory entries do not look at pictureHeaders.
  pictureHeaders.infoHeader.biBitCount = 8;
  const std::vector<std::uint8_t> code =
      encodeToMemory(settings, picture.pixels.data(), picture.width, picture.height, bitCount);
  EXPECT_EQ(code, expected.code);
  // Bytes after the code (another picture's, say) are not looked at.
  std::vector<std::uint8_t> followed = code;
  // 0x81 has its top bit set, which in this code means that the word goes on. A decoder that read
  // past the picture's last word would therefore meet a word without end, not harmless zeros.
  followed.insert(followed.end(), 2500, 0x81);
  std::vector<std::uint8_t> decoded = picture.pixels;
  // The decode goes over a copy of the source pixels, just as in codeWithDescriptorDrivers, so
  // bytes that neither decoder writes compare equal.
  const std::size_t used =
      decodeFromMemory(settings, followed, decoded.data(), picture.width, picture.height, bitCount);
  EXPECT_EQ(decoded, expected.decoded);
  EXPECT_EQ(used, static_cast<std::size_t>(expected.end));
}

TEST_F(ExperimentCoding, RdctSettingsAreTheDescriptorCoderOnThePhotos) {
  for (const std::string& photo : corpusPhotoNames()) {
    SCOPED_TRACE(photo);
    TestPicture picture;
    ASSERT_TRUE(loadCorpusPhoto(photo, picture));
    expectSameAsDescriptorDrivers(picture, 24, scratch.file("code"));
  }
}

TEST_F(ExperimentCoding, RdctSettingsAreTheDescriptorCoderAtOddSizesOnBothPaths) {
  // Besides the empty pictures, no width or height here is a multiple of 8, so every picture ends
  // in partial blocks: 33 columns are four blocks and one column more.
  const int sizes[][2] = {{0, 0}, {0, 5}, {7, 0}, {1, 1}, {3, 2}, {10, 5}, {17, 9}, {33, 31}, {97, 45}};
  for (KernelPath path : {KernelPath::plain, KernelPath::fast}) {
    // The scope object holds the path for one turn of the loop and must outlive the comparisons
    // inside it.
    KernelPathScope scope(path);
    std::uint32_t seed = 3;
    for (const auto& size : sizes)
      for (int bitCount : {24, 32}) {
        SCOPED_TRACE(::testing::Message() << size[0] << "x" << size[1] << " " << bitCount << " bits, "
                                          << (path == KernelPath::fast ? "fast" : "plain"));
        expectSameAsDescriptorDrivers(variedPicture(size[0], size[1], bitCount, seed++), bitCount,
                                      scratch.file("code"));
      }
  }
}

TEST_F(ExperimentCoding, RdctSettingsAreBuiltWithoutPrintingAndEqualTheBuiltMatrices) {
  CodingSettings settings;
  // The assignment happens inside the capture, so that everything printed while the settings are
  // made ends up in `printed`.
  const std::string printed = captureStdout([&] { settings = rdctCodingSettings(); });
  EXPECT_EQ(printed, "");
  for (int k = 0; k < 64; ++k) {
    // Bits are compared, not values: 0.0f == -0.0f would hide a difference in sign, and a NaN
    // would never equal itself.
    EXPECT_EQ(floatBits(settings.forward[k]), floatBits(forwardBlockMatrix[k])) << k;
    EXPECT_EQ(floatBits(settings.inverse[k]), floatBits(inverseBlockMatrix[k])) << k;
  }
  EXPECT_EQ(settings.step, 1.0f);
  EXPECT_EQ(settings.filter, EdgeFilter::blockEdges);
}

// The failure text of decodePicture on `code` and of decodeFromMemory, both
// under throwFailure ("" for none).
std::pair<std::string, std::string> decodeFailures(const std::vector<std::uint8_t>& code, int width, int height,
                                                   const std::string& path) {
  // Makes both decoders report by throwing Failure, so that their texts can be caught. The mode
  // holds until the function returns.
  ScopedFailureMode guard(FailureMode::throwFailure);
  std::pair<std::string, std::string> texts;
  writeFileBytes(path, code);
  // Both decoders write into this one buffer. Its contents are not compared, only the texts are.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(rowStride(width)) * height);
  const int file = ::open(path.c_str(), O_RDONLY);
  // Each decoder has its own try block: a failure of the first must neither skip the close nor
  // keep the second from running.
  try {
    decodePicture(file, pixels.data(), width, height);
  } catch (const Failure& failure) {
    texts.first = failure.what();
  }
  ::close(file);
  try {
    decodeFromMemory(rdctCodingSettings(), code, pixels.data(), width, height, 24);
  } catch (const Failure& failure) {
    texts.second = failure.what();
  }
  return texts;
}

TEST_F(ExperimentCoding, CutAndDamagedCodesFailWithTheDescriptorDecodersTexts) {
  // decodePicture learns the depth from the headers, whereas encodeToMemory below is told 24
  // directly.
  useTwentyFourBitHeaders();
  const TestPicture picture = makeTestPicture(37, 21, 11);
  const std::vector<std::uint8_t> code = encodeToMemory(rdctCodingSettings(), picture.pixels.data(), 37, 21, 24);
  // One damaged code and the text both decoders must give for it. An empty text means that both
  // must succeed.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> code;
    const char* text;
  };
  // The first n bytes of the code; n must not exceed its size. The picture has 37 * 21 * 3 = 2331
  // coefficients of at least one byte each, so the cut at 1024 is well inside.
  auto cut = [&](std::size_t n) { return std::vector<std::uint8_t>(code.begin(), code.begin() + n); };
  // Overwrites bytes in place and keeps the length, so `at` plus the number of bytes must stay
  // within the code. The furthest use ends at 2005, below the 2331 bytes the code has at least.
  auto damaged = [&](std::size_t at, std::vector<std::uint8_t> bytes) {
    std::vector<std::uint8_t> c = code;
    std::copy(bytes.begin(), bytes.end(), c.begin() + static_cast<std::ptrdiff_t>(at));
    return c;
  };
  // A cut inside a long code word: the first byte with its top bit set.
  std::size_t continued = 0;
  while (!(code[continued] & 0x80)) ++continued;
  // A byte carries seven bits, and a set top bit announces another byte. In a fifth byte 0x08 is
  // bit 4 * 7 + 3 = 31, one beyond the allowed 31 bits. That case needs a word to start at offset
  // 2000: if byte 1999 were continued, the word would have six bytes and give the other text.
  // Check this when changing the picture or its seed.
  const Case cases[] = {
      {"empty", {}, "code file ends inside a picture"},
      {"one byte", cut(1), "code file ends inside a picture"},
      {"at a buffer end", cut(1024), "code file ends inside a picture"},
      {"last byte missing", cut(code.size() - 1), "code file ends inside a picture"},
      {"inside a word", cut(continued + 1), "code file ends inside a picture"},
      {"six-byte word", damaged(100, {0x80, 0x80, 0x80, 0x80, 0x80, 0x00}), "code word longer than five bytes"},
      {"over 31 bits", damaged(2000, {0x80, 0x80, 0x80, 0x80, 0x08}), "code word out of range"},
      {"whole", code, ""},
  };
  for (KernelPath path : {KernelPath::plain, KernelPath::fast}) {
    KernelPathScope scope(path);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const auto [fromFile, fromMemory] = decodeFailures(c.code, 37, 21, scratch.file("code"));
      EXPECT_EQ(fromFile, c.text);
      EXPECT_EQ(fromMemory, c.text);
    }
  }
}

TEST_F(ExperimentCoding, AFailureLeavesTheProcessWideCodeBufferAlone) {
  // Recognisable values are planted in the record, so that a memory entry that reset or used it
  // would leave a trace.
  codeBuffer.codePos = 77;
  codeBuffer.codeFileEnd = 1234;
  codeBuffer.lastReadCount = 99;
  codeBuffer.codeBytes[5] = 0xA5;
  const CodeBuffer before = codeBuffer;
  ScopedFailureMode guard(FailureMode::throwFailure);
  std::vector<std::uint8_t> pixels(rowStride(16) * 16);
  // Ten zero bytes are ten complete words, far fewer than the 16 * 16 * 3 = 768 coefficients, so
  // the decoder runs out of code partway.
  EXPECT_THROW(decodeFromMemory(rdctCodingSettings(), std::vector<std::uint8_t>(10, 0), pixels.data(), 16, 16, 24),
               Failure);
  // The step is finite and positive, so it passes the argument check and the failure comes from
  // the coding itself.
  CodingSettings huge = rdctCodingSettings();
  huge.step = 1e-30f;  // every coefficient beyond the code's range
  const TestPicture picture = makeTestPicture(16, 16, 5);
  EXPECT_THROW(encodeToMemory(huge, picture.pixels.data(), 16, 16, 24), Failure);
  // The whole record is compared byte by byte, so fields that were not set above are covered too.
  EXPECT_EQ(std::memcmp(&before, &codeBuffer, sizeof before), 0);
  // Clears the planted values, which later tests in this process would otherwise inherit.
  codeBuffer = CodeBuffer{};
}

TEST_F(ExperimentCoding, RefusedArgumentsNameTheReason) {
  ScopedFailureMode guard(FailureMode::throwFailure);
  const TestPicture picture = makeTestPicture(8, 8, 1);
  // Gives the text of the failure, or "" when the picture was coded. Only the encoder is asked.
  auto failureOf = [&](CodingSettings settings, int width, int height, int bitCount) -> std::string {
    try {
      encodeToMemory(settings, picture.pixels.data(), width, height, bitCount);
    } catch (const Failure& failure) {
      return failure.what();
    }
    return "";
  };
  const CodingSettings rdct = rdctCodingSettings();
  // NaN compares false with everything and infinity is above zero, so a plain `step <= 0` check
  // would let both through.
  for (float step : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    CodingSettings settings = rdct;
    settings.step = step;
    EXPECT_EQ(failureOf(settings, 8, 8, 24), "quantizer step must be finite and positive") << step;
  }
  EXPECT_EQ(failureOf(rdct, 8, 8, 16), "only 24-bit and 32-bit pictures can be coded");
  EXPECT_EQ(failureOf(rdct, -1, 8, 24), "picture dimensions out of range");
  // The unchanged arguments are accepted, which shows that each refusal above came from the one
  // argument that was altered.
  EXPECT_EQ(failureOf(rdct, 8, 8, 24), "");
}

// Settings beyond the descriptor coder: every named transform at the steps
// 0.5, 3 and 16, and the RDCT with every filter.
std::vector<CodingSettings> variedSettings() {
  std::vector<CodingSettings> all;
  for (const std::string& name : transformNames()) {
    TransformPair pair;
    namedTransform(name, pair);
    for (float step : {0.5f, 3.0f, 16.0f}) {
      // A new object for each step, so a filter changed for the RDCT below does not carry over to
      // the next step or transform.
      CodingSettings settings;
      settings.forward = pair.forward;
      settings.inverse = pair.inverse;
      settings.step = step;
      all.push_back(settings);
      // The same object is changed and stored again, so each RDCT step gives three neighbouring
      // entries that differ in their filter alone.
      if (name == "rdct")
        for (EdgeFilter filter : {EdgeFilter::innerBlockEdges, EdgeFilter::none}) {
          settings.filter = filter;
          all.push_back(settings);
        }
    }
  }
  return all;
}

// One round trip through the memory entries. `used` is the number of code bytes the decoder says
// it consumed.
struct MemoryResult {
  std::vector<std::uint8_t> code;
  std::vector<std::uint8_t> decoded;
  std::size_t used = 0;
};

// Runs on whatever kernel path and thread count are in force, which callers set beforehand.
// Decoding starts from the source pixels, so bytes the decoder leaves alone are the same in every
// result for a picture.
MemoryResult codeInMemory(const CodingSettings& settings, const TestPicture& picture, int bitCount) {
  MemoryResult out;
  out.code = encodeToMemory(settings, picture.pixels.data(), picture.width, picture.height, bitCount);
  out.decoded = picture.pixels;
  out.used = decodeFromMemory(settings, out.code, out.decoded.data(), picture.width, picture.height, bitCount);
  return out;
}

// Each path has a block of its own, so the first scope has ended before the second begins. The
// last check also asks that the decoder stops exactly at the end of the code; the equalities
// before it extend this to the plain path.
void expectSameOnBothPaths(const CodingSettings& settings, const TestPicture& picture, int bitCount) {
  MemoryResult plain, fast;
  {
    KernelPathScope scope(KernelPath::plain);
    plain = codeInMemory(settings, picture, bitCount);
  }
  {
    KernelPathScope scope(KernelPath::fast);
    fast = codeInMemory(settings, picture, bitCount);
  }
  EXPECT_EQ(plain.code, fast.code);
  EXPECT_EQ(plain.decoded, fast.decoded);
  EXPECT_EQ(plain.used, fast.used);
  EXPECT_EQ(fast.used, fast.code.size());
}

TEST_F(ExperimentCoding, FastPathGivesThePlainBytesForOtherMatricesStepsAndFilters) {
  BRENVIK_REQUIRE_FAST_KERNELS();
  TestPicture photo;
  ASSERT_TRUE(loadCorpusPhoto("kodim05.bmp", photo));
  const TestPicture odd = makeTestPicture(45, 29, 17);
  const TestPicture noise = makeTestPicture(23, 18, 4, true);
  const std::vector<CodingSettings> all = variedSettings();
  for (const CodingSettings& settings : all) {
    // The index comes from the element's address, so `settings` must stay a reference into `all`;
    // a copy would give a meaningless number.
    SCOPED_TRACE(::testing::Message() << "settings " << (&settings - all.data()) << ": step " << settings.step
                                      << " filter " << static_cast<int>(settings.filter));
    expectSameOnBothPaths(settings, photo, 24);
    expectSameOnBothPaths(settings, odd, 24);
    expectSameOnBothPaths(settings, noise, 24);
    expectSameOnBothPaths(settings, variedPicture(19, 13, 32, 8), 32);
  }
}

TEST_F(ExperimentCoding, TheFiltersAndTheStepChangeTheResult) {
  TestPicture picture;
  ASSERT_TRUE(loadCorpusPhoto("kodim05.bmp", picture));
  CodingSettings settings = rdctCodingSettings();
  const MemoryResult edges = codeInMemory(settings, picture, 24);
  settings.filter = EdgeFilter::innerBlockEdges;
  const MemoryResult inner = codeInMemory(settings, picture, 24);
  settings.filter = EdgeFilter::none;
  const MemoryResult none = codeInMemory(settings, picture, 24);
  // The filter acts in decoding only, so the codes must be equal although the pixels differ.
  EXPECT_EQ(edges.code, inner.code);
  EXPECT_NE(edges.decoded, inner.decoded);
  EXPECT_NE(inner.decoded, none.decoded);
  // Without the outer frame the first and last rows and columns are those
  // of the unfiltered decode, inner boundaries aside.
  EXPECT_EQ(0, std::memcmp(inner.decoded.data() + 3 * 3, none.decoded.data() + 3 * 3, 3 * 4));
  // At three bytes a pixel the compared stretch is pixels 3 to 6 of the first stored row, inside
  // one block and away from the boundary at pixel 8. Only smoothing of the outer frame changes
  // them.
  EXPECT_NE(0, std::memcmp(edges.decoded.data() + 3 * 3, none.decoded.data() + 3 * 3, 3 * 4));
  // Back to the filter of `edges`, so that the step is the only difference between the two codes.
  settings.filter = EdgeFilter::blockEdges;
  settings.step = 8.0f;
  const MemoryResult coarse = codeInMemory(settings, picture, 24);
  // Every coefficient still costs at least one byte.
  EXPECT_LT(coarse.code.size(), edges.code.size());
  EXPECT_GE(coarse.code.size(), 3u * 768 * 512);
}

TEST_F(ExperimentCoding, SinksReceiveTheBytesAndRowsOfTheMemoryEntries) {
  const TestPicture picture = makeTestPicture(300, 170, 9);
  const CodingSettings settings = rdctCodingSettings();
  const MemoryResult whole = codeInMemory(settings, picture, 24);
  std::vector<std::uint8_t> pieces;
  encodeToSink(settings, picture.pixels.data(), picture.width, picture.height, 24,
               [&](std::span<const std::uint8_t> bytes) { pieces.insert(pieces.end(), bytes.begin(), bytes.end()); });
  EXPECT_EQ(pieces, whole.code);
  // In batches: non-empty pieces, at most codePieceBatch a batch; on eight
  // threads this picture has more pieces than one batch holds.
  const int before = codingThreads();
  // The thread count is process-wide. It is put back at the end of the encoding part, so a check
  // that returns early must not be added in between.
  setCodingThreads(8);
  std::vector<std::uint8_t> batched;
  std::size_t batches = 0;
  encodeToPieces(settings, picture.pixels.data(), picture.width, picture.height, 24,
                 [&](std::span<const std::span<const std::uint8_t>> batch) {
                   ++batches;
                   EXPECT_LE(batch.size(), codePieceBatch);
                   for (const auto& piece : batch) {
                     EXPECT_FALSE(piece.empty());
                     batched.insert(batched.end(), piece.begin(), piece.end());
                   }
                 });
  EXPECT_GT(batches, 1u);
  EXPECT_EQ(batched, whole.code);
  // Every row is told once as read for good, on one thread and on eight;
  // the code does not change. Rows are told about a megabyte at a time: a
  // wide picture has strips enough for several such groups.
  const TestPicture wide = makeTestPicture(16384, 45, 4);
  // A row has 16384 * 3 = 49152 bytes and a strip of eight rows 393216, so a megabyte is reached
  // after about three of the six strips.
  const std::vector<std::uint8_t> wideCode = encodeToMemory(settings, wide.pixels.data(), wide.width, wide.height, 24);
  for (const int threads : {1, 8}) {
    setCodingThreads(threads);
    std::mutex mutex;
    // Counts, not flags: a row told twice shows as 2 and a forgotten one as 0.
    std::vector<int> told(static_cast<std::size_t>(wide.height), 0);
    std::vector<std::uint8_t> code;
    encodeToPieces(
        settings, wide.pixels.data(), wide.width, wide.height, 24,
        [&](std::span<const std::span<const std::uint8_t>> batch) {
          for (const auto& piece : batch) code.insert(code.end(), piece.begin(), piece.end());
        },
        [&](int first, int count) {
          // Workers may report rows at the same time, hence the lock. The piece callback above
          // takes none and relies on batches arriving one after another, in order.
          const std::lock_guard<std::mutex> lock(mutex);
          // at() turns a row number outside the picture into an exception instead of a write past
          // the vector.
          for (int r = first; r < first + count; ++r) ++told.at(static_cast<std::size_t>(r));
        });
    EXPECT_EQ(code, wideCode);
    EXPECT_EQ(told, std::vector<int>(static_cast<std::size_t>(wide.height), 1)) << threads << " threads";
  }
  setCodingThreads(before);
  // Row fill bytes come out zero; rows arrive once each, in order.
  std::vector<std::uint8_t> rows(picture.pixels.size(), 0xEE);
  int nextRow = 0;
  const std::size_t stride = rowStride(picture.width);
  const std::size_t used = decodeToSink(settings, whole.code, picture.width, picture.height, 24,
                                        [&](int firstRow, int rowCount, const std::uint8_t* bytes) {
                                          // Each group must start where the last one ended. With
                                          // the final count equal to the height, this rules out
                                          // gaps and repeats.
                                          EXPECT_EQ(firstRow, nextRow);
                                          std::memcpy(rows.data() + firstRow * stride, bytes, rowCount * stride);
                                          nextRow += rowCount;
                                        });
  EXPECT_EQ(nextRow, picture.height);
  EXPECT_EQ(used, whole.code.size());
  std::vector<std::uint8_t> expected(picture.pixels.size(), 0);
  decodeFromMemory(settings, whole.code, expected.data(), picture.width, picture.height, 24);
  EXPECT_EQ(rows, expected);
}

TEST_F(ExperimentCoding, ThreadsCodeAtOnceWithTheResultsOfOneThread) {
  TestPicture a;
  ASSERT_TRUE(loadCorpusPhoto("kodim01.bmp", a));
  const TestPicture b = makeTestPicture(97, 61, 2, true);
  const std::vector<CodingSettings> all = variedSettings();
  std::vector<MemoryResult> expected;
  // Even entries code the large photo and odd ones the small picture, so the threads below are at
  // different stages of their work. At least eight settings are needed; the RDCT alone gives nine.
  for (std::size_t i = 0; i < 8; ++i) expected.push_back(codeInMemory(all[i], i % 2 ? b : a, 24));
  // Sized before the threads start: each writes its own element only, so no lock is needed and
  // nothing is reallocated under them.
  std::vector<MemoryResult> results(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      // Repeating makes the calls overlap for longer. Only the last round's result is kept and
      // compared.
      for (int round = 0; round < 3; ++round) results[i] = codeInMemory(all[i], i % 2 ? b : a, 24);
    });
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(results[i].code, expected[i].code) << i;
    EXPECT_EQ(results[i].decoded, expected[i].decoded) << i;
  }
}

// The interruption check of the calling thread: called there only, between
// strips; once it answers true the call throws Interrupted and hands
// nothing more to its sink.
struct InterruptionRecord {
  // The counters are atomic because a worker that wrongly ran the check would do so alongside the
  // caller. `caller` and `stopAt` are set before a call starts and only read during it.
  static inline std::thread::id caller;
  static inline std::atomic<int> calls{0};
  static inline std::atomic<int> elsewhere{0};
  static inline std::atomic<bool> stopped{false};
  static inline int stopAt = 0;
  static bool check() {
    if (std::this_thread::get_id() != caller) ++elsewhere;
    // The increment comes first, so checks are counted even when stopAt is 0. With stopAt 5 the
    // first four checks answer false and the fifth sets `stopped`, which then stays true.
    if (++calls >= stopAt && stopAt > 0) stopped = true;
    return stopped;
  }
};

TEST_F(ExperimentCoding, AnInterruptionCheckStopsTheCallOnTheCallingThreadBetweenStrips) {
  TestPicture photo;
  ASSERT_TRUE(loadCorpusPhoto("kodim01.bmp", photo));  // 64 strips
  const CodingSettings settings = rdctCodingSettings();
  const std::vector<std::uint8_t> code = encodeToMemory(settings, photo.pixels.data(), photo.width, photo.height, 24);
  using R = InterruptionRecord;
  const auto encode = [&] { encodeToMemory(settings, photo.pixels.data(), photo.width, photo.height, 24); };
  // Plain integers, since the sink is expected to be called by one thread at a time. The encode
  // call leaves both at 0, so the row checks bear on decoding only.
  int rowsAfterStop = 0, rows = 0;
  const auto decodeRows = [&] {
    decodeToSink(settings, code, photo.width, photo.height, 24, [&](int, int count, const std::uint8_t*) {
      rows += count;
      if (R::stopped) ++rowsAfterStop;
    });
  };
  const std::function<void()> calls[] = {encode, decodeRows};
  const int before = codingThreads();
  // On one thread every strip is checked; on four the calling thread checks
  // at least once (it may leave every strip to the workers). A check that
  // never stops the call (0) lets it run to its end.
  for (const auto& [threads, stopAt] : {std::pair{1, 1}, std::pair{1, 5}, std::pair{4, 1}, std::pair{4, 0}})
    for (const auto& call : calls) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", stop at check " + std::to_string(stopAt));
      setCodingThreads(threads);
      // The record is static and shared by all cases, so every field is set again before each
      // call.
      R::caller = std::this_thread::get_id();
      R::calls = 0;
      R::elsewhere = 0;
      R::stopped = false;
      R::stopAt = stopAt;
      rows = rowsAfterStop = 0;
      {
        // The check is in force within this block only; the call after it has to run without one.
        const ScopedInterruptionCheck check(&R::check);
        if (stopAt > 0) {
          EXPECT_THROW(call(), Interrupted);
        } else {
          EXPECT_NO_THROW(call());
        }
      }
      EXPECT_EQ(R::stopped, stopAt > 0);
      EXPECT_EQ(R::elsewhere, 0) << "a worker ran the calling thread's check";
      EXPECT_EQ(rowsAfterStop, 0);
      if (stopAt > 0) {
        EXPECT_LT(rows, photo.height);
      }
      // Without a check the same calls run to their end.
      EXPECT_FALSE(interruptionChecked());
      rows = 0;
      // An unchanged count proves that the old check is no longer asked. `stopped` may still be
      // true here, so this run can raise rowsAfterStop, which is reset before the next case.
      const int checksBefore = R::calls;
      call();
      EXPECT_EQ(R::calls, checksBefore);
    }
  // The last call made was a decode without a check, so it must have delivered every row.
  EXPECT_EQ(rows, photo.height);
  setCodingThreads(before);
}

TEST_F(ExperimentCoding, WorkersThatCannotStartLeaveTheWorkToTheCallingThread) {
  // No thread may be started (a process limit of 0 as another user; the
  // same as no memory for a stack under ulimit -v): the picture is coded and
  // decoded on the calling thread, with the results of one thread, instead
  // of failing with "Resource temporarily unavailable".
  TestPicture photo;
  ASSERT_TRUE(loadCorpusPhoto("kodim01.bmp", photo));
  const CodingSettings settings = rdctCodingSettings();
  const MemoryResult expected = codeInMemory(settings, photo, 24);
  // A status of its own, apart from the child's 0 for equal results, 1 for different ones and 2
  // for a failure.
  constexpr int noLimitToBeHad = 77;
  // Giving up the user and lowering the limit cannot be undone, so this happens in a child process
  // and the other tests keep their rights.
  const ChildResult r = runInChild([&] {
    const rlimit none{0, 0};
    // Root is not held to RLIMIT_NPROC, so it becomes another user first. The group must change
    // before the user, as the right to change it is lost with setuid.
    if ((::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) || ::setrlimit(RLIMIT_NPROC, &none) != 0)
      std::_Exit(noLimitToBeHad);
    try {
      // Tries the limit out: if a thread still starts, the coding below would prove nothing, and
      // the child reports that instead.
      std::thread([] {}).join();
      std::_Exit(noLimitToBeHad);  // threads start all the same
    } catch (const std::system_error&) {
    }
    setCodingThreads(4);
    // Turns a coding failure into an exception, which the handler below reports as status 2 with
    // its text.
    const ScopedFailureMode guard(FailureMode::throwFailure);
    try {
      const MemoryResult result = codeInMemory(settings, photo, 24);
      std::_Exit(result.code == expected.code && result.decoded == expected.decoded ? 0 : 1);
    } catch (const std::exception& e) {
      std::printf("%s\n", e.what());
      // _Exit does not flush stdio buffers, so without this the text could be lost.
      std::fflush(stdout);
      std::_Exit(2);
    }
  });
  // Only this exact status skips the test. A child ended by a signal or with another nonzero
  // status fails below.
  if (r.exited && r.exitStatus == noLimitToBeHad) GTEST_SKIP() << "no way to keep threads from starting here";
  EXPECT_TRUE(r.exited && r.exitStatus == 0) << r.describe();
}

}  // namespace
}  // namespace brenvik::testing
