/*
 * Runs the picture coder on real file descriptors: a picture is encoded into a scratch file, the
 * position is set back, and the decoded pixels are compared with the single steps done by hand,
 * with another run or with the original. The tests also follow the file position and the returned
 * offsets, because pictures can follow each other in one file. The coder takes its pixel depth
 * from pictureHeaders and keeps its bytes in codeBuffer, both process-wide, so the fixture sets
 * them before each test. The block matrices are filled once for the fixture's tests; one test
 * stands outside the fixture to see the refusal without them.
 */
#include <brenvik/codec/picture_codec.h>
#include <brenvik/codestream/code_buffer.h>
#include <brenvik/colour/colour_transform.h>
#include <brenvik/extended.h>
#include <brenvik/filters/plane_smoothing.h>
#include <brenvik/frontend/picture_headers.h>
#include <brenvik/planes/plane_set.h>
#include <brenvik/transform/block_transform.h>
#include <brenvik/transform/quantizer.h>
#include <brenvik/transform/rdct_matrix.h>

#include "support/corpus.h"
#include "support/expect_failure.h"
#include "support/fast_path_support.h"
#include "support/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace brenvik::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A pixel array of width x height at the current depth, with distinct,
// asymmetric content and the row fill bytes (and fourth bytes) set to `fill`.
Bytes makePicture(int width, int height, std::uint32_t seed, std::uint8_t fill = 0xA5) {
  // Row length and pixel size follow the depth in pictureHeaders, so that must be set before the
  // call. At 24 bits a width of 10 gives 30 pixel bytes in a row of 32, which leaves 2 fill bytes.
  const int stride = rowStride(width);
  const int pixelBytes = bytesPerPixel();
  Bytes pixels(static_cast<size_t>(stride) * height, fill);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c)
      for (int p = 0; p < 3; ++p) {
        // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same picture on each run. The
        // top four bits add 0 to 15: row 1, column 2, component 1 gets 40 + 9 + 26 = 75 plus that
        // noise.
        seed = seed * 1664525u + 1013904223u;
        // A smooth ramp plus a little noise, so that the code is lossy but close.
        const int value = (40 * p + 9 * r + 13 * c + static_cast<int>(seed >> 28)) % 256;
        // The remainder makes the ramp fall from near 255 to near 0 once it passes 256. That
        // happens at 13 x 9 (up to 308 before noise) but not at 10 x 5 (up to 233).
        pixels[static_cast<size_t>(r) * stride + c * pixelBytes + p] = static_cast<std::uint8_t>(value);
      }
  return pixels;
}

// Asks for the size through the descriptor's status, so the file position, which many tests check,
// does not move.
off_t sizeOf(int file) {
  struct stat st;
  ::fstat(file, &st);
  return st.st_size;
}

// The last byte of a code word has its top bit clear, so counting such bytes counts the words: C8
// 01 00 holds two. Continuation bytes without an end are not counted.
size_t codeWordsIn(const Bytes& bytes) {
  size_t words = 0;
  for (std::uint8_t b : bytes) words += (b & 0x80) == 0;
  return words;
}

// Sets the shared records before each test and puts the picture headers back afterwards, so a test
// may change the depth and leave it changed.
class PictureCodecTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Both coders refuse to run before the matrix is built. The build prints its progress text,
    // which is captured to keep it out of the test output.
    captureStdout([] { buildRdctMatrix(); });
  }
  void SetUp() override {
    savedHeaders = pictureHeaders;
    pictureHeaders.infoHeader.biBitCount = 24;
    // Without a fresh buffer, a position or read-ahead from the previous test's file would carry
    // over into this one.
    codeBuffer = CodeBuffer{};
  }
  void TearDown() override {
    pictureHeaders = savedHeaders;
    // Descriptors from openFile are closed here, so a test must not close them itself.
    for (int f : files) ::close(f);
  }

  int openFile(const std::string& name) {
    // Opened for reading and writing because one descriptor serves both the encoder and the
    // decoder. Opening a name again empties that file.
    const int f = ::open(scratch.file(name).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(f, 0);
    files.push_back(f);
    return f;
  }

  // Encodes `pixels` into a file of its own and decodes it from there.
  Bytes codedAlone(const Bytes& pixels, int width, int height, std::uint8_t fill = 0xA5) {
    // openFile adds to `files`, so the count, and with it the name, differs on each call within a
    // test.
    const int f = openFile("alone" + std::to_string(files.size()));
    encodePicture(f, pixels.data(), width, height);
    ::lseek(f, 0, SEEK_SET);
    // The decoder leaves row fill bytes alone. Starting from the fill value makePicture uses by
    // default lets whole arrays be compared, fill included.
    Bytes out(pixels.size(), fill);
    // decodePicture returns the file offset just past the code. Here the code starts at 0 and
    // nothing follows it, so that is the file size.
    EXPECT_EQ(decodePicture(f, out.data(), width, height), sizeOf(f));
    return out;
  }

  // A member because it needs openFile and the scratch directory; the test calls it once for each
  // kernel path.
  void codersAreTheirStepsInOrder(const std::string& name);

  PictureHeaders savedHeaders{};
  ScratchDir scratch;
  std::vector<int> files;
};

TEST_F(PictureCodecTest, QuantizerWithStepOneKeepsEverySampleBitForBit) {
  EXPECT_EQ(floatBits(quantStep), floatBits(1.0f));
  PlaneSet set;
  // 9 x 3 pads to 16 x 8, the size the planes get below, so the samples in the padding are checked
  // as well.
  set.planeWidths = {9, 9, 9};
  set.planeHeights = {3, 3, 3};
  const float specials[] = {-0.0f, 1e-45f, -3.4e38f, 0.1f, 1792.0001f, -7.5f};
  int k = 0;
  for (Plane& plane : set.planes) {
    plane.assign(8, PlaneRow(16));
    for (PlaneRow& row : plane)
      for (float& v : row) {
        // k runs on through all three planes, so the special values (negative zero, a denormal, a
        // value near the float limit) stand at the start of the first plane's first row.
        v = k < 6 ? specials[k] : static_cast<float>(std::sin(k) * 1000.0);
        ++k;
      }
  }
  const PlaneSet original = set;
  // The second direction works on the output of the first, without a reset, so both must keep the
  // samples. Bits are compared because == would take -0.0 for 0.0.
  for (auto step : {quantizePlanes, dequantizePlanes}) {
    step(set, 3);
    for (int p = 0; p < 3; ++p)
      for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 16; ++c)
          ASSERT_EQ(floatBits(set.planes[p][r][c]), floatBits(original.planes[p][r][c])) << p << r << c;
  }
}

TEST_F(PictureCodecTest, CodesOneIntegerPerPaddedSampleOfThreePlanes) {
  struct Case {
    int width, height;
    size_t integers;
  };
  // Sizes are padded up to multiples of 8: 10 x 5 becomes 16 x 8, which is 128 samples a plane and
  // 384 in three; 17 x 1 becomes 24 x 8, which gives 576.
  for (const Case c : {Case{8, 8, 192}, Case{10, 5, 384}, Case{17, 1, 3 * 24 * 8}}) {
    SCOPED_TRACE(c.width);
    const std::string name = "code" + std::to_string(c.width);
    const int f = openFile(name);
    const Bytes pixels = makePicture(c.width, c.height, 7);
    encodePicture(f, pixels.data(), c.width, c.height);
    EXPECT_EQ(::lseek(f, 0, SEEK_CUR), sizeOf(f)) << "the file stands just past the code";
    EXPECT_EQ(codeBuffer.codePos, 0);
    EXPECT_EQ(codeWordsIn(readFileBytes(scratch.file(name))), c.integers);
  }
}

// The code words of `values`, and the values of `bytes`, the slow obvious way.
Bytes codeWordsOf(const std::vector<std::int32_t>& values) {
  Bytes bytes;
  for (const std::int32_t v : values) {
    // The sign goes into the lowest bit: 100 becomes 200 and -100 becomes 201. Seven bits go out
    // at a time, lowest first, so 200 is written as C8 01.
    std::uint32_t u = v >= 0 ? 2u * static_cast<std::uint32_t>(v) : 2u * static_cast<std::uint32_t>(-v) + 1u;
    while (u >= 128) {
      bytes.push_back(static_cast<std::uint8_t>(0x80 | (u % 128)));
      u /= 128;
    }
    bytes.push_back(static_cast<std::uint8_t>(u));
  }
  return bytes;
}

std::vector<std::int32_t> valuesOf(const Bytes& bytes) {
  std::vector<std::int32_t> values;
  std::uint32_t u = 0, scale = 1;
  for (const std::uint8_t b : bytes) {
    // Undoes codeWordsOf: C8 01 gives 72 + 1 * 128 = 200, which is even and so means 100; 201
    // would mean -100. A word cut off at the end of the bytes yields no value.
    u += (b & 0x7Fu) * scale;
    scale *= 128;
    if (b & 0x80) continue;
    values.push_back(u % 2 ? -static_cast<std::int32_t>(u / 2) : static_cast<std::int32_t>(u / 2));
    u = 0;
    scale = 1;
  }
  return values;
}

// The (row, column) positions of a plane of padded size ph x pw in stream
// order: block position (u, v) of every block, block rows first.
std::vector<std::pair<int, int>> streamOrder(int ph, int pw) {
  // For 16 x 16 the order starts (0,0), (0,8), (8,0), (8,8) and then goes on with (0,1): the same
  // coefficient of all blocks comes before the next coefficient.
  std::vector<std::pair<int, int>> order;
  for (int u = 0; u < 8; ++u)
    for (int v = 0; v < 8; ++v)
      for (int br = 0; br < ph / 8; ++br)
        for (int bc = 0; bc < pw / 8; ++bc) order.emplace_back(8 * br + u, 8 * bc + v);
  return order;
}

// Both coders against their chains of steps done one by one in the order
// they are defined in, on a 13 x 9 picture: two blocks each way, a partial
// last block, row fill bytes. The code must be exactly the code words of the
// rounded coefficients in stream order; the decoded picture exactly what the
// inverse chain, with the block edges smoothed over the unpadded 13 x 9 in
// Y, Cb, Cr, gives.
TEST_F(PictureCodecTest, CodersAreTheirStepsInOrder) {
  for (const KernelPath path : {KernelPath::plain, KernelPath::fast}) {
    SCOPED_TRACE(path == KernelPath::plain ? "plain path" : "fast path");
    // Set before the call, so that the single steps and the coder both run with this path
    // selected.
    KernelPathScope scope(path);
    codersAreTheirStepsInOrder(path == KernelPath::plain ? "plain" : "fast");
  }
}

void PictureCodecTest::codersAreTheirStepsInOrder(const std::string& name) {
  const int width = 13, height = 9;
  const Bytes picture = makePicture(width, height, 11);
  // No offsets on either side of the colour transform: Cb and Cr stay centred on 0 here, whereas
  // psnr below adds 128 to them.
  const float zero[3] = {0, 0, 0};

  PlaneSet set;
  set.planeWidths = {width, width, width};
  set.planeHeights = {height, height, height};
  loadPlanes(picture.data(), set, width, 3);
  colourTransformPlanes(set.planes, width, height, forwardColourMatrix.data(), zero, zero);
  transformBlocks(set.planes, set.planeWidths, set.planeHeights, 3, forwardBlockMatrix);
  std::vector<std::int32_t> integers;
  // Halves round upwards: 2.5 gives 3 and -2.5 gives -2. The sum is formed in double because in
  // float the largest value below 0.5 would round up to 1. The quantizer is left out of the chain
  // since its step 1 changes no sample.
  for (int p = 0; p < 3; ++p)
    for (const auto& [r, c] : streamOrder(16, 16))
      integers.push_back(static_cast<std::int32_t>(std::floor(static_cast<double>(set.planes[p][r][c]) + 0.5)));

  const int f = openFile(name);
  encodePicture(f, picture.data(), width, height);
  const Bytes code = readFileBytes(scratch.file(name));
  ASSERT_EQ(code, codeWordsOf(integers));

  PlaneSet back;
  back.planeWidths = set.planeWidths;
  back.planeHeights = set.planeHeights;
  const std::vector<std::int32_t> read = valuesOf(code);
  // Checks the two helpers against each other before the expected picture is built on them.
  ASSERT_EQ(read, integers);
  size_t k = 0;
  for (int p = 0; p < 3; ++p) {
    back.planes[p].assign(16, PlaneRow(16));
    for (const auto& [r, c] : streamOrder(16, 16)) back.planes[p][r][c] = static_cast<float>(read[k++]);
  }
  transformBlocks(back.planes, back.planeWidths, back.planeHeights, 3, inverseBlockMatrix);
  smoothBlockEdges(back.planes, width, height, 0, 3);
  colourTransformPlanes(back.planes, width, height, inverseColourMatrix.data(), zero, zero);
  // storePlanes and the decoder must both leave the one fill byte of each 40-byte row, so both
  // arrays start from the same value.
  Bytes expected(picture.size(), 0xA5);
  storePlanes(expected.data(), back, width, 3);

  ::lseek(f, 0, SEEK_SET);
  Bytes decoded(picture.size(), 0xA5);
  EXPECT_EQ(decodePicture(f, decoded.data(), width, height), static_cast<std::int32_t>(code.size()));
  EXPECT_EQ(decoded, expected);
  EXPECT_NE(decoded, picture) << "the code is lossy, so the comparison means something";
}

TEST_F(PictureCodecTest, AFlatGreyPictureComesBackExactly) {
  // Y = 128 and Cb = Cr = 0 code as one DC coefficient per block; the outer
  // edge candidates (26/35 of 128) differ by more than 20 and are refused.
  const Bytes grey(static_cast<size_t>(rowStride(16)) * 16, 128);
  // 26/35 of 128 is about 95, some 33 away from 128 and so past the limit of 20. At 16 x 16 the
  // rows are 48 bytes long and have no fill.
  EXPECT_EQ(codedAlone(grey, 16, 16), grey);
}

TEST_F(PictureCodecTest, CodedPicturesFollowEachOtherInOneFile) {
  const Bytes first = makePicture(10, 5, 1);
  const Bytes second = makePicture(13, 9, 2);
  const int f = openFile("two");
  encodePicture(f, first.data(), 10, 5);
  const off_t secondStart = ::lseek(f, 0, SEEK_CUR);
  encodePicture(f, second.data(), 13, 9);
  const off_t end = ::lseek(f, 0, SEEK_CUR);
  ASSERT_EQ(end, sizeOf(f));

  ::lseek(f, 0, SEEK_SET);
  Bytes firstBack(first.size(), 0xA5);
  Bytes secondBack(second.size(), 0xA5);
  EXPECT_EQ(decodePicture(f, firstBack.data(), 10, 5), secondStart);
  // The decoder reads ahead in whole buffers, so it has to set the file back to the end of this
  // picture's code; otherwise the next decode would start too late.
  EXPECT_EQ(::lseek(f, 0, SEEK_CUR), secondStart);
  // 1024 is the end of the buffer: the next decode has to refill and cannot use left-over bytes.
  EXPECT_EQ(codeBuffer.codePos, 1024);
  EXPECT_EQ(decodePicture(f, secondBack.data(), 13, 9), end);
  EXPECT_EQ(::lseek(f, 0, SEEK_CUR), end);

  // Equal to decoding each picture from its own file, so nothing of one picture leaks into the
  // other.
  EXPECT_EQ(firstBack, codedAlone(first, 10, 5));
  EXPECT_EQ(secondBack, codedAlone(second, 13, 9));
  // The row fill bytes are untouched.
  for (int r = 0; r < 5; ++r) {
    EXPECT_EQ(firstBack[r * 32 + 30], 0xA5);
    EXPECT_EQ(firstBack[r * 32 + 31], 0xA5);
  }
}

TEST_F(PictureCodecTest, ACodeAfterOtherDataIsDecodedFromWhereTheFileStands) {
  const Bytes picture = makePicture(12, 7, 3);
  const int f = openFile("after");
  const Bytes junk(37, 0xFF);  // continuation bytes: decoding them would fail
  ASSERT_EQ(::write(f, junk.data(), junk.size()), 37);
  encodePicture(f, picture.data(), 12, 7);
  ASSERT_EQ(::write(f, junk.data(), junk.size()), 37);  // and data after it
  ::lseek(f, 37, SEEK_SET);
  Bytes back(picture.size(), 0xA5);
  // The result is a file offset, not a code length. The file is 37 bytes, the code, then 37 bytes,
  // so the code ends 37 before the end.
  EXPECT_EQ(decodePicture(f, back.data(), 12, 7), sizeOf(f) - 37);
  // The recorded end is that of the whole file, trailing data included, not that of the picture.
  EXPECT_EQ(codeBuffer.codeFileEnd, sizeOf(f));
  EXPECT_EQ(back, codedAlone(picture, 12, 7));
}

TEST_F(PictureCodecTest, AnEmptyPictureReadsAndWritesNothing) {
  const Bytes picture = makePicture(10, 5, 4);
  const int f = openFile("empty");
  encodePicture(f, picture.data(), 10, 5);
  const off_t size = sizeOf(f);
  for (const auto& [w, h] : {std::pair{0, 5}, std::pair{7, 0}, std::pair{0, 0}}) {
    SCOPED_TRACE(w * 10 + h);
    encodePicture(f, picture.data(), w, h);
    EXPECT_EQ(sizeOf(f), size);
    // After a real decode the buffer holds read-ahead of an earlier refill;
    // an empty picture must neither use it nor move the file.
    ::lseek(f, 0, SEEK_SET);
    Bytes back(picture.size(), 0xA5);
    ASSERT_EQ(decodePicture(f, back.data(), 10, 5), size);
    ::lseek(f, 11, SEEK_SET);
    Bytes untouched(picture.size(), 0x5A);
    // With no samples to read, the result is simply the offset where the file stood, here a place
    // inside the code.
    EXPECT_EQ(decodePicture(f, untouched.data(), w, h), 11);
    EXPECT_EQ(::lseek(f, 0, SEEK_CUR), 11);
    EXPECT_EQ(untouched, Bytes(picture.size(), 0x5A));
  }
}

TEST_F(PictureCodecTest, ThirtyTwoBitPicturesCodeThreeComponentsAndKeepTheFourth) {
  const Bytes picture24 = makePicture(10, 5, 5);
  pictureHeaders.infoHeader.biBitCount = 32;
  Bytes picture32(static_cast<size_t>(rowStride(10)) * 5);
  for (int i = 0; i < 50; ++i) {
    const int r = i / 10, c = i % 10;
    // A 32-bit row of 10 pixels is 40 bytes without fill, so pixel i starts at i * 4. The 24-bit
    // rows are 32 bytes long and need row and column.
    for (int p = 0; p < 3; ++p) picture32[i * 4 + p] = picture24[r * 32 + c * 3 + p];
    picture32[i * 4 + 3] = static_cast<std::uint8_t>(200 + i);
  }
  const int f32 = openFile("code32");
  encodePicture(f32, picture32.data(), 10, 5);
  Bytes back32(picture32.size());
  // Presets of 0 to 49 differ from the source's 200 to 249, so a fourth byte copied through the
  // codec would show up.
  for (int i = 0; i < 50; ++i) back32[i * 4 + 3] = static_cast<std::uint8_t>(i);
  ::lseek(f32, 0, SEEK_SET);
  EXPECT_EQ(decodePicture(f32, back32.data(), 10, 5), sizeOf(f32));

  pictureHeaders.infoHeader.biBitCount = 24;
  const int f24 = openFile("code24");
  encodePicture(f24, picture24.data(), 10, 5);
  // Equal bytes mean the code has no record of the depth: the caller must set it before decoding.
  EXPECT_EQ(readFileBytes(scratch.file("code32")), readFileBytes(scratch.file("code24")));
  const Bytes back24 = codedAlone(picture24, 10, 5);
  for (int i = 0; i < 50; ++i) {
    const int r = i / 10, c = i % 10;
    for (int p = 0; p < 3; ++p) ASSERT_EQ(back32[i * 4 + p], back24[r * 32 + c * 3 + p]) << i;
    ASSERT_EQ(back32[i * 4 + 3], i) << "the fourth byte is left as it was";
  }
}

TEST_F(PictureCodecTest, OtherDepthsAndBadSizesAreRefusedBeforeTouchingTheFile) {
  const Bytes picture = makePicture(8, 8, 6);
  const int f = openFile("refused");
  for (const int bits : {0, 1, 4, 8, 16, 23, 25, 31, 33, 48, 64}) {
    SCOPED_TRACE(bits);
    pictureHeaders.infoHeader.biBitCount = static_cast<std::uint16_t>(bits);
    EXPECT_EQ(failureOutput([&] { encodePicture(f, picture.data(), 8, 8); }),
              "Error: only 24-bit and 32-bit pictures can be coded\n");
    EXPECT_EQ(sizeOf(f), 0);
    Bytes back(picture.size());
    EXPECT_EQ(failureOutput([&] { decodePicture(f, back.data(), 8, 8); }),
              "Error: only 24-bit and 32-bit pictures can be coded\n");
  }
  pictureHeaders.infoHeader.biBitCount = 24;
  // Rounding 0x7FFFFFFB up to a multiple of 8 gives 2^31, one more than an int can hold, so such
  // sizes must be refused before they are padded.
  for (const auto& size : {std::pair{-1, 8}, std::pair{8, -8}, std::pair{0x7FFFFFFF, 1}, std::pair{1, 0x7FFFFFFB}}) {
    const int w = size.first;
    const int h = size.second;
    SCOPED_TRACE(w);
    EXPECT_EQ(failureOutput([&] { encodePicture(f, picture.data(), w, h); }),
              "Error: picture dimensions out of range\n");
    Bytes back(picture.size());
    EXPECT_EQ(failureOutput([&] { decodePicture(f, back.data(), w, h); }), "Error: picture dimensions out of range\n");
    EXPECT_EQ(sizeOf(f), 0);
  }
}

TEST_F(PictureCodecTest, ACutOrDamagedCodeIsAClearErrorNotAHang) {
  const Bytes picture = makePicture(40, 30, 8);  // more than one refill of code
  const int f = openFile("cut");
  encodePicture(f, picture.data(), 40, 30);
  const off_t size = sizeOf(f);
  ASSERT_GT(size, 2048);
  // The cuts never grow, because ftruncate would fill a longer file with zero bytes, and those are
  // valid code words for 0. Cutting one byte removes the end of the last word; 1024 ends the file
  // exactly at a buffer boundary.
  for (const off_t cut : {size - 1, size / 2, off_t{1024}, off_t{1}, off_t{0}}) {
    SCOPED_TRACE(cut);
    ASSERT_EQ(::ftruncate(f, cut), 0);
    ::lseek(f, 0, SEEK_SET);
    Bytes back(picture.size());
    EXPECT_EQ(failureOutput([&] { decodePicture(f, back.data(), 40, 30); }),
              "Error: code file ends inside a picture\n");
  }
  // Each byte says that more follow but adds nothing to the value, so only a limit on the length
  // can stop the word. 4000 bytes keep the end of the file from being reached first.
  const Bytes overLong(4000, 0x80);
  ASSERT_EQ(::ftruncate(f, 0), 0);
  ::lseek(f, 0, SEEK_SET);
  ASSERT_EQ(::write(f, overLong.data(), overLong.size()), 4000);
  ::lseek(f, 0, SEEK_SET);
  Bytes back(picture.size());
  EXPECT_EQ(failureOutput([&] { decodePicture(f, back.data(), 40, 30); }), "Error: code word longer than five bytes\n");
}

TEST(PictureCodecWithoutMatrix, RefusesToCodeBeforeTheMatrixIsBuilt) {
  // The "threadsafe" style runs the statement in a freshly started copy of
  // the test program, in which no test has built the matrix yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // This test has no fixture, so it sets the depth itself; otherwise the depth check could fail
  // before the matrix check.
  pictureHeaders.infoHeader.biBitCount = 24;
  ScratchDir scratch;
  const int f = ::open(scratch.file("code").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  Bytes pixels(static_cast<size_t>(rowStride(8)) * 8, 100);
  // EXPECT_EXIT matches standard error, while the message goes to standard output, hence the dup2.
  // The flush comes first so that text already buffered is not sent along with it.
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        ::dup2(2, 1);
        encodePicture(f, pixels.data(), 8, 8);
      },
      ::testing::ExitedWithCode(1), "^Error: block transform matrix not built \\(run buildRdctMatrix first\\)\n$");
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        ::dup2(2, 1);
        decodePicture(f, pixels.data(), 8, 8);
      },
      ::testing::ExitedWithCode(1), "^Error: block transform matrix not built");
  EXPECT_EQ(sizeOf(f), 0);
  ::close(f);
  // The flag holds for the whole process, so later tests would otherwise run in the slower style.
  GTEST_FLAG_SET(death_test_style, "fast");
}

TEST_F(PictureCodecTest, CodeFilesTheDecoderCannotPositionAreRefused) {
  const Bytes picture = makePicture(10, 5, 9);
  Bytes back(picture.size());
  // A pipe: the encoder only writes, so it can code into one; the decoder
  // needs positions and says so.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // Nothing reads the pipe until the encoder is done, so the code must fit into it: 384 words of
  // at most five bytes are no more than 1920 bytes.
  encodePicture(ends[1], picture.data(), 10, 5);
  ::close(ends[1]);
  EXPECT_EQ(failureOutput([&] { decodePicture(ends[0], back.data(), 10, 5); }),
            "Error: cannot query the position in the code file\n");
  ::close(ends[0]);
  // Offsets are signed 32-bit: a file of 2 GiB (sparse here) is refused.
  const int f = openFile("huge");
  ASSERT_EQ(::ftruncate(f, off_t{1} << 31), 0);
  EXPECT_EQ(failureOutput([&] { decodePicture(f, back.data(), 10, 5); }),
            "Error: code file too large (2 GiB or more)\n");
}

// Y, Cb + 128, Cr + 128 PSNR of two 24-bit pictures, summed the way the
// picture comparison sums them.
std::array<double, 3> psnr(const Bytes& a, const Bytes& b, int width, int height) {
  PlaneSet sa, sb;
  sa.planeWidths = sb.planeWidths = {width, width, width};
  sa.planeHeights = sb.planeHeights = {height, height, height};
  loadPlanes(a.data(), sa, width, 3);
  loadPlanes(b.data(), sb, width, 3);
  const float zero[3] = {0, 0, 0};
  const float post[3] = {0, 128, 128};
  colourTransformPlanes(sa.planes, width, height, forwardColourMatrix.data(), zero, post);
  colourTransformPlanes(sb.planes, width, height, forwardColourMatrix.data(), zero, post);
  std::array<double, 3> result{};
  for (int i = 0; i < 3; ++i) {
    Extended saa = 0, sab = 0, sbb = 0;
    const Extended w = (1.0L / height) / width;
    for (int r = 0; r < height; ++r)
      for (int c = 0; c < width; ++c) {
        const Extended x = sa.planes[i][r][c], y = sb.planes[i][r][c];
        saa += (x * x) * w;
        sab += (x * y) * w;
        sbb += (y * y) * w;
      }
    // The mean of (x - y)^2, expanded. The three sums are large and nearly equal, so extended
    // precision matters here. Equal pictures give exactly 0, and the result is then infinite.
    const Extended mse = (saa - 2 * sab) + sbb;
    // 65025 is 255 squared, so a mean squared error of 1 gives about 48.13 dB.
    result[i] = static_cast<double>((std::log10(65025.0L) - std::log10(mse)) * 10);
  }
  return result;
}

TEST_F(PictureCodecTest, PhotographsComeBackDeterministicallyAndClose) {
  // chelsea: 451 x 300, rows with fill bytes; kodim09: portrait 512 x 768.
  struct Case {
    const char* file;
    double minimumPsnr[3];  // a little below what the code gives now
  };
  for (const Case& c : {Case{"chelsea.bmp", {42.5, 54, 54}}, Case{"kodim09.bmp", {42.5, 56.5, 57}}}) {
    SCOPED_TRACE(c.file);
    CorpusPhoto bmp;
    ASSERT_TRUE(loadCorpusPhoto(c.file, bmp));
    const int f = openFile(c.file);
    encodePicture(f, bmp.pixels.data(), bmp.width, bmp.height);
    // The same picture again in the same file: equal encodings make two equal halves, and the
    // second one starts at size / 2.
    encodePicture(f, bmp.pixels.data(), bmp.width, bmp.height);
    const off_t size = sizeOf(f);
    ASSERT_EQ(size % 2, 0);
    const Bytes code = readFileBytes(scratch.file(c.file));
    EXPECT_TRUE(std::equal(code.begin(), code.begin() + size / 2, code.begin() + size / 2)) << "encoding is repeatable";

    ::lseek(f, 0, SEEK_SET);
    Bytes first(bmp.pixels.size(), 0), second(bmp.pixels.size(), 0);
    EXPECT_EQ(decodePicture(f, first.data(), bmp.width, bmp.height), size / 2);
    EXPECT_EQ(decodePicture(f, second.data(), bmp.width, bmp.height), size);
    EXPECT_EQ(first, second) << "decoding is repeatable";

    const std::array<double, 3> db = psnr(bmp.pixels, first, bmp.width, bmp.height);
    std::printf("%s: %lld code bytes, PSNR(0)=%5.2f PSNR(1)=%5.2f PSNR(2)=%5.2f\n", c.file,
                static_cast<long long>(size / 2), db[0], db[1], db[2]);
    for (int i = 0; i < 3; ++i) EXPECT_GE(db[i], c.minimumPsnr[i]) << i;
  }
}

}  // namespace
}  // namespace brenvik::testing
