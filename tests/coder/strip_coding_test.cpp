// The memory entries' strip coder against the descriptor entries and the
// whole-plane steps: the same code bytes, the same pixels and the same
// failures, for every thread count, size and row order.
#include "support/bit_count_scope.h"
#include "support/fast_path_support.h"
#include "support/test_support.h"

#include <brenvik/codec/codec.h>
#include <brenvik/coder/code_cursors.h>
#include <brenvik/coder/strip_decoder.h>
#include <brenvik/coder/threaded_encoder.h>
#include <brenvik/codestream/code_buffer.h>
#include <brenvik/codestream/coefficient_stream.h>
#include <brenvik/colour/colour_transform.h>
#include <brenvik/failure.h>
#include <brenvik/filters/plane_smoothing.h>
#include <brenvik/transform/block_transform.h>
#include <brenvik/transform/quantizer.h>
#include <brenvik/transform/rdct_matrix.h>

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cfenv>
#include <filesystem>
#include <string>
#include <vector>

namespace brenvik {
namespace {

using testing::BitCountScope;
using testing::TestPicture;

constexpr int threadCounts[] = {1, 2, 3, 8, 15};

void buildMatrixQuietly() {
  if (!rdctMatrixBuilt()) testing::captureStdout([] { buildRdctMatrix(); });
}

// An anonymous file for the descriptor entries.
struct MemoryFile {
  MemoryFile() : fd(::memfd_create("code", 0)) {}
  ~MemoryFile() { ::close(fd); }
  std::vector<std::uint8_t> bytes() const {
    const off_t size = ::lseek(fd, 0, SEEK_END);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
    if (size > 0) {
      EXPECT_EQ(::pread(fd, out.data(), out.size(), 0), size);
    }
    return out;
  }
  int fd;
};

std::vector<std::uint8_t> descriptorCode(const TestPicture& picture, int bitCount) {
  BitCountScope depth(bitCount);
  MemoryFile file;
  encodePicture(file.fd, picture.pixels.data(), picture.width, picture.height);
  return file.bytes();
}

// decodePicture's pixels, over a pixel array prefilled with `fill`, or its
// failure text.
struct Decoded {
  std::vector<std::uint8_t> pixels;
  std::string failure;
  std::int32_t end = 0;
};

Decoded descriptorDecode(const std::vector<std::uint8_t>& code, int width, int height, int bitCount,
                         std::uint8_t fill) {
  BitCountScope depth(bitCount);
  MemoryFile file;
  if (!code.empty()) {
    EXPECT_EQ(::write(file.fd, code.data(), code.size()), static_cast<ssize_t>(code.size()));
  }
  ::lseek(file.fd, 0, SEEK_SET);
  Decoded out;
  out.pixels.assign(pictureLayout(width, height, bitCount).stride * static_cast<std::size_t>(height), fill);
  try {
    ScopedFailureMode mode(FailureMode::throwFailure);
    out.end = decodePicture(file.fd, out.pixels.data(), width, height);
  } catch (const Failure& failure) {
    out.failure = failure.what();
  }
  return out;
}

std::vector<std::uint8_t> stripCode(const TestPicture& picture, int bitCount, int threads,
                                    const BlockMatrix& forward = forwardBlockMatrix, float step = 1.0f) {
  const EncodedStreams streams = encodeStrips(forward, step, picture.pixels.data(),
                                              pictureLayout(picture.width, picture.height, bitCount), threads);
  EXPECT_FALSE(streams.outOfRange);
  std::vector<std::uint8_t> code;
  streams.forEachPiece(
      [&](std::span<const std::uint8_t> piece) { code.insert(code.end(), piece.begin(), piece.end()); });
  EXPECT_EQ(code.size(), streams.size());
  return code;
}

Decoded stripDecode(const std::vector<std::uint8_t>& code, int width, int height, int bitCount, std::uint8_t fill,
                    int threads, EdgeFilter filter = EdgeFilter::blockEdges,
                    const BlockMatrix& inverse = inverseBlockMatrix, float step = 1.0f) {
  const PictureLayout layout = pictureLayout(width, height, bitCount);
  Decoded out;
  out.pixels.assign(layout.stride * static_cast<std::size_t>(height), fill);
  const CodeCursors cursors = locateCode(code, layout, threads);
  if (cursors.failure) {
    out.failure = cursors.failure;
    return out;
  }
  out.end = static_cast<std::int32_t>(cursors.used);
  decodeStrips(inverse, step, filter, code, cursors, layout, threads, out.pixels.data(), nullptr);
  return out;
}

// The rows as a sink receives them, checked for order and coverage.
std::vector<std::uint8_t> sinkDecode(const std::vector<std::uint8_t>& code, int width, int height, int bitCount,
                                     int threads) {
  const PictureLayout layout = pictureLayout(width, height, bitCount);
  const CodeCursors cursors = locateCode(code, layout);
  EXPECT_EQ(cursors.failure, nullptr);
  std::vector<std::uint8_t> rows;
  int nextRow = 0;
  const RowSink sink = [&](int firstRow, int rowCount, const std::uint8_t* bytes) {
    EXPECT_EQ(firstRow, nextRow);
    EXPECT_GT(rowCount, 0);
    nextRow = firstRow + rowCount;
    rows.insert(rows.end(), bytes, bytes + static_cast<std::size_t>(rowCount) * layout.stride);
  };
  decodeStrips(inverseBlockMatrix, 1.0f, EdgeFilter::blockEdges, code, cursors, layout, threads, nullptr, &sink);
  EXPECT_EQ(nextRow, height);
  return rows;
}

TestPicture flipped(const TestPicture& picture) {
  TestPicture out = picture;
  const std::size_t stride = picture.pixels.size() / static_cast<std::size_t>(picture.height);
  for (int r = 0; r < picture.height; ++r)
    std::copy_n(picture.pixels.begin() + static_cast<std::ptrdiff_t>(r * stride), stride,
                out.pixels.begin() + static_cast<std::ptrdiff_t>((picture.height - 1 - r) * stride));
  return out;
}

struct Size {
  int width;
  int height;
  bool flip;
};

class StripCoding : public ::testing::TestWithParam<Size> {
 protected:
  void SetUp() override { buildMatrixQuietly(); }
};

// Every thread count gives the descriptor entries' bytes and pixels, through
// the pixel array (fill bytes untouched) and through the row sink (fill bytes
// zero).
TEST_P(StripCoding, SameBytesAndPixelsAsTheDescriptorEntries) {
  const Size size = GetParam();
  TestPicture picture = testing::makeTestPicture(size.width, size.height, 1234u + size.width);
  if (size.flip) picture = flipped(picture);
  const std::vector<std::uint8_t> reference = descriptorCode(picture, 24);
  const Decoded decoded = descriptorDecode(reference, size.width, size.height, 24, 0xA5);
  ASSERT_EQ(decoded.failure, "");
  ASSERT_EQ(decoded.end, static_cast<std::int32_t>(reference.size()));
  std::vector<std::uint8_t> zeroFilled = descriptorDecode(reference, size.width, size.height, 24, 0).pixels;
  for (const int threads : threadCounts) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    EXPECT_EQ(stripCode(picture, 24, threads), reference);
    const Decoded strips = stripDecode(reference, size.width, size.height, 24, 0xA5, threads);
    EXPECT_EQ(strips.failure, "");
    EXPECT_EQ(strips.end, decoded.end);
    EXPECT_EQ(strips.pixels, decoded.pixels);
    EXPECT_EQ(sinkDecode(reference, size.width, size.height, 24, threads), zeroFilled);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, StripCoding,
                         ::testing::Values(Size{1, 1, false}, Size{3, 1, false}, Size{1, 64, false}, Size{17, 9, false},
                                           Size{640, 8, false}, Size{1001, 777, false}, Size{1001, 777, true},
                                           Size{1920, 1081, false}, Size{8, 16, false}, Size{24, 17, false},
                                           Size{16, 10, false}));

// The memory entries on every thread count: setCodingThreads changes the
// work's sharing, never the bytes, the pixels or the bytes used.
TEST(StripCodingEntries, EveryThreadCountGivesTheDescriptorResults) {
  buildMatrixQuietly();
  const CodingSettings settings = rdctCodingSettings();
  const int before = codingThreads();
  for (const Size size : {Size{1001, 777, true}, Size{640, 8, false}, Size{17, 9, false}}) {
    TestPicture picture = testing::makeTestPicture(size.width, size.height, 99u + size.height);
    if (size.flip) picture = flipped(picture);
    const std::vector<std::uint8_t> reference = descriptorCode(picture, 24);
    const Decoded decoded = descriptorDecode(reference, size.width, size.height, 24, 0x11);
    const std::vector<std::uint8_t> zeroFilled = descriptorDecode(reference, size.width, size.height, 24, 0).pixels;
    for (const int threads : threadCounts) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + ", threads " +
                   std::to_string(threads));
      setCodingThreads(threads);
      EXPECT_EQ(encodeToMemory(settings, picture.pixels.data(), size.width, size.height, 24), reference);
      std::vector<std::uint8_t> pixels(decoded.pixels.size(), 0x11);
      EXPECT_EQ(decodeFromMemory(settings, reference, pixels.data(), size.width, size.height, 24), reference.size());
      EXPECT_EQ(pixels, decoded.pixels);
      std::vector<std::uint8_t> rows;
      decodeToSink(settings, reference, size.width, size.height, 24, [&](int, int count, const std::uint8_t* bytes) {
        rows.insert(rows.end(), bytes,
                    bytes + static_cast<std::size_t>(count) * pictureLayout(size.width, size.height, 24).stride);
      });
      EXPECT_EQ(rows, zeroFilled);
    }
  }
  setCodingThreads(before);
}

// x87 precision control, which the fast kernels' exactness arguments need
// at 64 bits.
unsigned short x87ControlWord() {
  unsigned short word;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  return word;
}
void setX87ControlWord(unsigned short word) { __asm__ volatile("fldcw %0" : : "m"(word)); }

// A calling thread in another floating-point environment (x87 sums rounded
// to 24 bits, rounding upward) codes alone, on the plain path, in that
// environment: the memory entries on eight threads give what the descriptor
// entries give under it, not the default environment's results that the
// workers would compute.
TEST(StripCodingEntries, AForeignFloatingPointEnvironmentKeepsTheWorkOnTheCallingThread) {
  buildMatrixQuietly();
  const CodingSettings settings = rdctCodingSettings();
  const int before = codingThreads();
  setCodingThreads(8);
  TestPicture picture;
  ASSERT_TRUE(testing::loadCorpusPhoto("kodim05.bmp", picture));
  const std::vector<std::uint8_t> usual = descriptorCode(picture, 24);
  std::fenv_t saved;
  std::fegetenv(&saved);
  const unsigned short control = x87ControlWord();
  setX87ControlWord(static_cast<unsigned short>(control & ~0x0300u));  // 24-bit significands
  std::fesetround(FE_UPWARD);
  const std::vector<std::uint8_t> reference = descriptorCode(picture, 24);
  const Decoded decoded = descriptorDecode(reference, picture.width, picture.height, 24, 0);
  const std::vector<std::uint8_t> code =
      encodeToMemory(settings, picture.pixels.data(), picture.width, picture.height, 24);
  std::vector<std::uint8_t> pixels(decoded.pixels.size(), 0);
  decodeFromMemory(settings, reference, pixels.data(), picture.width, picture.height, 24);
  std::fesetenv(&saved);
  setX87ControlWord(control);
  setCodingThreads(before);
  ASSERT_NE(reference, usual);  // the environment changes the result
  EXPECT_EQ(code, reference);
  EXPECT_EQ(pixels, decoded.pixels);
}

// Workers start on processors other than their creator's, but none is left
// pinned to one: afterwards every thread of the process may run wherever
// the process may.
TEST(StripCodingEntries, WorkersAreLeftFreeToRunOnEveryAllowedProcessor) {
  // Workers take part only on the fast path.
  BRENVIK_REQUIRE_FAST_KERNELS();
  const CodingSettings settings = rdctCodingSettings();
  const int before = codingThreads();
  setCodingThreads(8);
  const TestPicture picture = testing::makeTestPicture(640, 64, 3);
  const std::vector<std::uint8_t> code =
      encodeToMemory(settings, picture.pixels.data(), picture.width, picture.height, 24);
  setCodingThreads(before);
  cpu_set_t process;
  ASSERT_EQ(::sched_getaffinity(0, sizeof process, &process), 0);
  // A worker made for this picture may start after it is done, and be
  // between its two affinity calls for a moment: look again for a while.
  int threads = 0;
  std::string pinned;
  for (int attempt = 0; attempt < 500; ++attempt) {
    threads = 0;
    pinned.clear();
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      const pid_t id = static_cast<pid_t>(std::stol(task.path().filename().string()));
      cpu_set_t mask;
      if (::sched_getaffinity(id, sizeof mask, &mask) != 0) continue;  // gone meanwhile
      if (!CPU_EQUAL(&mask, &process))
        pinned += "thread " + std::to_string(id) + " may run on " + std::to_string(CPU_COUNT(&mask)) + " of " +
                  std::to_string(CPU_COUNT(&process)) + " processors\n";
      ++threads;
    }
    if (pinned.empty()) break;
    ::usleep(10000);
  }
  EXPECT_EQ(pinned, "");
  EXPECT_GT(threads, 1);  // the workers are there
}

TEST(StripCodingPhotos, SameBytesAndPixelsAsTheDescriptorEntries) {
  buildMatrixQuietly();
  for (const std::string& name : testing::corpusPhotoNames()) {
    SCOPED_TRACE(name);
    TestPicture picture;
    ASSERT_TRUE(testing::loadCorpusPhoto(name, picture));
    const std::vector<std::uint8_t> reference = descriptorCode(picture, 24);
    const Decoded decoded = descriptorDecode(reference, picture.width, picture.height, 24, 0x5A);
    ASSERT_EQ(decoded.failure, "");
    for (const int threads : {1, 8}) {
      EXPECT_EQ(stripCode(picture, 24, threads), reference);
      EXPECT_EQ(stripDecode(reference, picture.width, picture.height, 24, 0x5A, threads).pixels, decoded.pixels);
    }
  }
}

// 32-bit pixels: the first three bytes coded, the fourth left as it was.
TEST(StripCodingDepths, ThirtyTwoBitPicturesAsTheDescriptorEntries) {
  buildMatrixQuietly();
  TestPicture picture = testing::makeTestPicture(4 * 37, 21, 77);  // 37 x 21 at four bytes a pixel
  picture.width = 37;
  const std::vector<std::uint8_t> reference = descriptorCode(picture, 32);
  const Decoded decoded = descriptorDecode(reference, 37, 21, 32, 0x33);
  for (const int threads : {1, 3}) {
    EXPECT_EQ(stripCode(picture, 32, threads), reference);
    EXPECT_EQ(stripDecode(reference, 37, 21, 32, 0x33, threads).pixels, decoded.pixels);
  }
}

// Cut and damaged codes: the strip decoder's failure and the descriptor
// decoder's are the same text, whatever the damage and wherever it is.
TEST(StripCodingFailures, CutAndDamagedCodesFailAsTheDescriptorDecoder) {
  buildMatrixQuietly();
  const TestPicture picture = testing::makeTestPicture(70, 37, 9);
  const std::vector<std::uint8_t> code = descriptorCode(picture, 24);
  std::vector<std::vector<std::uint8_t>> damaged;
  for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64}, code.size() / 3,
                                code.size() - 65, code.size() - 1})
    damaged.emplace_back(code.begin(), code.begin() + static_cast<std::ptrdiff_t>(cut));
  // (61 and 62: across the multiple of 64 where a scan in segments cuts.)
  for (const std::size_t at : {std::size_t{0}, std::size_t{5}, std::size_t{61}, std::size_t{62}, std::size_t{200},
                               code.size() / 2, code.size() - 6}) {
    std::vector<std::uint8_t> longWord = code;  // six bytes with the top bit set
    for (std::size_t i = at; i < at + 6; ++i) longWord[i] = 0x81;
    damaged.push_back(longWord);
    std::vector<std::uint8_t> wideWord = code;  // a fifth byte above 0x07
    for (std::size_t i = at; i < at + 4; ++i) wideWord[i] = 0x80;
    wideWord[at + 4] = 0x08;
    damaged.push_back(wideWord);
    std::vector<std::uint8_t> longAndCut(code.begin(), code.begin() + static_cast<std::ptrdiff_t>(at + 6));
    for (std::size_t i = at; i < at + 6; ++i) longAndCut[i] = 0xFF;
    damaged.push_back(longAndCut);  // a long word at the very end
  }
  // Damage after the picture's last word is never looked at.
  std::vector<std::uint8_t> trailing = code;
  trailing.insert(trailing.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  damaged.push_back(trailing);
  // The scan in segments, some cut inside the damage: the same failure, or
  // the same cursors and bytes used, as in one pass.
  const PictureLayout layout = pictureLayout(70, 37, 24);
  for (std::size_t i = 0; i < damaged.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const CodeCursors whole = locateCode(damaged[i], layout, 1, 1);
    for (const int segments : {2, 3, 7, 64, 200}) {
      SCOPED_TRACE("segments " + std::to_string(segments));
      const CodeCursors cut = locateCode(damaged[i], layout, 8, segments);
      EXPECT_EQ(cut.failure, whole.failure);
      EXPECT_EQ(cut.used, whole.used);
      EXPECT_EQ(cut.starts, whole.starts);
    }
  }
  for (std::size_t i = 0; i < damaged.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const Decoded expected = descriptorDecode(damaged[i], 70, 37, 24, 0);
    for (const int threads : {1, 8}) {
      const Decoded strips = stripDecode(damaged[i], 70, 37, 24, 0, threads);
      EXPECT_EQ(strips.failure, expected.failure);
      if (expected.failure.empty()) {
        EXPECT_EQ(strips.end, expected.end);
        EXPECT_EQ(strips.pixels, expected.pixels);
      }
    }
  }
}

// Any matrix, step and filter: the whole-plane steps in the described order
// are the reference.
struct WholePlaneCoder {
  BlockMatrix forward;
  BlockMatrix inverse;
  float step;
  EdgeFilter filter;

  std::vector<std::uint8_t> encode(const TestPicture& picture) const {
    BitCountScope depth(24);
    PlaneSet set = testing::sizedPlaneSet(picture.width, picture.height);
    loadPlanes(picture.pixels.data(), set, picture.width, 3);
    const float zero[3] = {0, 0, 0};
    colourTransformPlanes(set.planes, picture.width, picture.height, forwardColourMatrix.data(), zero, zero);
    transformBlocks(set.planes, set.planeWidths, set.planeHeights, 3, forward);
    quantizePlanesByStep(set, 3, step);
    MemoryFile file;
    codeBuffer.codePos = 0;
    writeCoefficients(file.fd, set, 3);
    return file.bytes();
  }

  std::vector<std::uint8_t> decode(const std::vector<std::uint8_t>& code, int width, int height) const {
    BitCountScope depth(24);
    MemoryFile file;
    EXPECT_EQ(::write(file.fd, code.data(), code.size()), static_cast<ssize_t>(code.size()));
    ::lseek(file.fd, 0, SEEK_SET);
    codeBuffer.codePos = codeBufferSize;
    codeBuffer.codeFileEnd = static_cast<std::int32_t>(code.size());
    PlaneSet set = testing::sizedPlaneSet(width, height);
    readCoefficients(file.fd, set, 3);
    codeBuffer.codePos = codeBufferSize;
    dequantizePlanesByStep(set, 3, step);
    transformBlocks(set.planes, set.planeWidths, set.planeHeights, 3, inverse);
    if (filter == EdgeFilter::blockEdges) smoothBlockEdges(set.planes, width, height, 0, 3);
    if (filter == EdgeFilter::innerBlockEdges) smoothInnerBlockEdges(set.planes, width, height, 0, 3);
    const float zero[3] = {0, 0, 0};
    colourTransformPlanes(set.planes, width, height, inverseColourMatrix.data(), zero, zero);
    std::vector<std::uint8_t> pixels(pictureLayout(width, height, 24).stride * static_cast<std::size_t>(height), 0);
    storePlanes(pixels.data(), set, width, 3);
    return pixels;
  }
};

TEST(StripCodingSettings, AnyMatrixStepAndFilterAsTheWholePlaneSteps) {
  buildMatrixQuietly();
  // A matrix that is not its own inverse, and a step that rounds.
  BlockMatrix scaled = forwardBlockMatrix;
  for (float& x : scaled) x *= 0.75f;
  const WholePlaneCoder coders[] = {
      {forwardBlockMatrix, inverseBlockMatrix, 1.0f, EdgeFilter::innerBlockEdges},
      {forwardBlockMatrix, inverseBlockMatrix, 1.0f, EdgeFilter::none},
      {scaled, forwardBlockMatrix, 3.7f, EdgeFilter::blockEdges},
      {scaled, inverseBlockMatrix, 0.6f, EdgeFilter::innerBlockEdges},
  };
  for (const Size size : {Size{17, 9, false}, Size{61, 43, false}, Size{64, 64, false}, Size{9, 3, false}}) {
    const TestPicture picture = testing::makeTestPicture(size.width, size.height, 5u + size.height);
    for (const WholePlaneCoder& coder : coders) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " step " +
                   std::to_string(coder.step) + " filter " + std::to_string(static_cast<int>(coder.filter)));
      const std::vector<std::uint8_t> reference = coder.encode(picture);
      const std::vector<std::uint8_t> pixels = coder.decode(reference, size.width, size.height);
      for (const int threads : {1, 3, 8}) {
        EXPECT_EQ(stripCode(picture, 24, threads, coder.forward, coder.step), reference);
        EXPECT_EQ(
            stripDecode(reference, size.width, size.height, 24, 0, threads, coder.filter, coder.inverse, coder.step)
                .pixels,
            pixels);
      }
    }
  }
}

}  // namespace
}  // namespace brenvik
