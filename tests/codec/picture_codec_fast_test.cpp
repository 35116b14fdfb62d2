// encodePicture and decodePicture on the fast path against the plain path:
// every byte of the code files and of the decoded pixels, and the decoder's
// results. Two pictures share one code file, after a few bytes of other data.
#include "support/fast_path_support.h"

#include <brenvik/codec/detail/picture_codec_fast.h>
#include <brenvik/codec/picture_codec.h>
#include <brenvik/transform/rdct_matrix.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

namespace brenvik::testing {
namespace {

class PictureCodecFast : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    captureStdout([] { buildRdctMatrix(); });
  }
  void SetUp() override { BRENVIK_REQUIRE_FAST_KERNELS(); }
  ScratchDir scratch;
};

struct Coded {
  std::vector<std::uint8_t> code;
  std::vector<std::uint8_t> first, second;  // decoded pixels
  std::int32_t firstEnd = 0, secondEnd = 0;
};

Coded codeOnPath(KernelPath path, const std::string& name, const TestPicture& a, const TestPicture& b) {
  KernelPathScope scope(path);
  Coded out;
  const int file = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  const std::uint8_t prefix[5] = {'c', 'o', 'd', 'e', 0};
  EXPECT_EQ(::write(file, prefix, 5), 5);
  encodePicture(file, a.pixels.data(), a.width, a.height);
  encodePicture(file, b.pixels.data(), b.width, b.height);
  ::lseek(file, 5, SEEK_SET);
  // Decode over copies of the pictures, so that untouched fill bytes match.
  out.first = a.pixels;
  out.second = b.pixels;
  out.firstEnd = decodePicture(file, out.first.data(), a.width, a.height);
  out.secondEnd = decodePicture(file, out.second.data(), b.width, b.height);
  ::close(file);
  out.code = readFileBytes(name);
  return out;
}

void expectSame(const TestPicture& a, const TestPicture& b, const ScratchDir& scratch) {
  const Coded plain = codeOnPath(KernelPath::plain, scratch.file("plain"), a, b);
  const Coded fast = codeOnPath(KernelPath::fast, scratch.file("fast"), a, b);
  EXPECT_EQ(plain.code, fast.code);
  EXPECT_EQ(plain.first, fast.first);
  EXPECT_EQ(plain.second, fast.second);
  EXPECT_EQ(plain.firstEnd, fast.firstEnd);
  EXPECT_EQ(plain.secondEnd, fast.secondEnd);
  EXPECT_EQ(static_cast<std::size_t>(fast.secondEnd), fast.code.size());
}

TEST_F(PictureCodecFast, PhotographsCodeAndDecodeToTheSameBytes) {
  const std::vector<std::string> photos = corpusPhotoNames();
  for (std::size_t i = 0; i < photos.size(); i += 2) {
    SCOPED_TRACE(photos[i]);
    TestPicture a, b;
    ASSERT_TRUE(loadCorpusPhoto(photos[i], a));
    ASSERT_TRUE(loadCorpusPhoto(photos[i + 1], b));
    expectSame(a, b, scratch);
  }
}

// The fast encoder itself, called as encodePicture calls it, writes the
// plain driver's bytes and does the whole work (it declines only for 32-bit
// pixels and coefficients outside the code's range).
TEST_F(PictureCodecFast, TheFastEncoderWritesThePlainDriversBytes) {
  const TestPicture picture = makeTestPicture(45, 29, 31);
  std::vector<std::uint8_t> plain;
  {
    KernelPathScope scope(KernelPath::plain);
    const int file = ::open(scratch.file("plain").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    encodePicture(file, picture.pixels.data(), picture.width, picture.height);
    ::close(file);
    plain = readFileBytes(scratch.file("plain"));
  }
  useTwentyFourBitHeaders();
  const int file = ::open(scratch.file("fast").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  EXPECT_TRUE(encodePictureFast(file, picture.pixels.data(), picture.width, picture.height));
  ::close(file);
  EXPECT_FALSE(plain.empty());
  EXPECT_EQ(readFileBytes(scratch.file("fast")), plain);
}

// The sizes of the write calls encodePicture makes on `path`, through a
// socket that keeps each write a message of its own.
std::vector<std::size_t> writeSizesOnPath(KernelPath path, const TestPicture& picture) {
  KernelPathScope scope(path);
  int ends[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0);
  std::vector<std::size_t> sizes;
  std::thread reader([&] {
    std::uint8_t message[4096];
    for (ssize_t n; (n = ::recv(ends[1], message, sizeof message, 0)) > 0;)
      sizes.push_back(static_cast<std::size_t>(n));
  });
  encodePicture(ends[0], picture.pixels.data(), picture.width, picture.height);
  ::shutdown(ends[0], SHUT_WR);
  reader.join();
  ::close(ends[0]);
  ::close(ends[1]);
  return sizes;
}

// The same system calls: the code buffer's writes of 1024 bytes and each
// plane's write-out, the last one shorter. (An empty write-out sends no
// message, so every plane here has code.)
TEST_F(PictureCodecFast, TheFastEncoderMakesThePlainDriversWriteCalls) {
  const TestPicture picture = makeTestPicture(203, 77, 5);
  const std::vector<std::size_t> plain = writeSizesOnPath(KernelPath::plain, picture);
  ASSERT_GT(plain.size(), 6u);
  EXPECT_EQ(plain.front(), 1024u);
  EXPECT_EQ(writeSizesOnPath(KernelPath::fast, picture), plain);
}

TEST_F(PictureCodecFast, RandomPicturesOfOddSizesCodeAndDecodeToTheSameBytes) {
  const int sizes[][2] = {{0, 0}, {1, 1}, {3, 2}, {10, 5}, {17, 9}, {33, 31}, {97, 45}};
  std::uint32_t seed = 20;
  for (const auto& size : sizes)
    for (bool noise : {false, true}) {
      SCOPED_TRACE(::testing::Message() << size[0] << "x" << size[1] << (noise ? " noise" : ""));
      const TestPicture a = makeTestPicture(size[0], size[1], seed++, noise);
      const TestPicture b = makeTestPicture(size[1] + 3, size[0] + 1, seed++, !noise);
      expectSame(a, b, scratch);
    }
}

// Coefficients out of the code's range (a block matrix scaled up by 2^10,
// so a bright block's first coefficient passes 2^30, a black block's stays
// 0): the fast encoder hands the call back to the plain one, which fails
// after the same bytes (the first 1080 black blocks, one buffer written out)
// and with the same message.
TEST_F(PictureCodecFast, CoefficientsOutOfRangeFailAfterTheSameBytes) {
  TestPicture picture = makeTestPicture(320, 256, 5);
  const int stride = rowStride(picture.width);
  for (int r = 0; r < 216; ++r)
    for (int i = 0; i < 3 * picture.width; ++i) picture.pixels[r * stride + i] = 0;
  for (int r = 216; r < picture.height; ++r)
    for (int i = 0; i < 3 * picture.width; ++i) picture.pixels[r * stride + i] = 250;
  for (KernelPath path : {KernelPath::plain, KernelPath::fast}) {
    const std::string name = scratch.file(path == KernelPath::plain ? "plain" : "fast");
    const std::string out = name + ".out";
    EXPECT_EXIT(
        {
          KernelPathScope scope(path);
          const int text = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
          ::dup2(text, 1);
          for (float& e : forwardBlockMatrix) e *= 1024.0f;
          const int file = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
          encodePicture(file, picture.pixels.data(), picture.width, picture.height);
        },
        ::testing::ExitedWithCode(1), "");
    const std::vector<std::uint8_t> printed = readFileBytes(out);
    EXPECT_EQ(std::string(printed.begin(), printed.end()), "Error: coefficient out of range\n");
  }
  EXPECT_EQ(readFileBytes(scratch.file("plain")).size(), 1024u);
  EXPECT_EQ(readFileBytes(scratch.file("plain")), readFileBytes(scratch.file("fast")));
}

}  // namespace
}  // namespace brenvik::testing
