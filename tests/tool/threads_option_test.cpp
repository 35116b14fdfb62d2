// encode and decode on any number of threads, from a mapped 24-bit BMP of
// either row order: the bytes and pixels of the engine's descriptor entries.
#include "tool/tool_program_support.h"

#include <brenvik/codec/picture_codec.h>
#include <brenvik/frontend/picture_headers.h>
#include <brenvik/io/coded_file.h>
#include <brenvik/transform/rdct_matrix.h>

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace brenvik::testing {
namespace {

// Checks that the tool gives the engine's result at each tested thread count. encodePicture and
// decodePicture run in-process on a memory file and set the reference; the tool then encodes and
// decodes the same picture with 1, 3 and 8 threads, for a BMP of each row order. Before the engine
// calls, the RDCT matrix is built and the bit depth is set in the global pictureHeaders. The
// helper here reads a descriptor's whole content but leaves its offset at the end, so the test
// rewinds before decoding.
std::vector<std::uint8_t> memoryFileBytes(int fd) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)));
  EXPECT_EQ(::pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  return bytes;
}

TEST(ThreadsOption, EveryThreadCountGivesTheDescriptorEntriesBytesAndPixels) {
  // The builder prints to standard output, so its text is captured; a matrix built earlier in the
  // process is kept.
  if (!rdctMatrixBuilt()) captureStdout([] { buildRdctMatrix(); });
  // kodim05: 768 x 512, 24 bits, bottom-up, pixels from byte 54.
  std::vector<std::uint8_t> original;
  // A row is 768 x 3 = 2304 bytes, a multiple of 4, so BMP adds no padding and the pixels fill
  // 2304 x 512 bytes.
  ASSERT_TRUE(readCorpusFile(corpusDir + "/photos/kodim05.bmp", original, 54 + 768 * 3 * 512));
  struct {
    int width = 768;
    int height = 512;
    std::vector<std::uint8_t> pixels;
  } photo;
  photo.pixels.assign(original.begin() + 54, original.begin() + 54 + 768 * 3 * 512);
  ScratchDir dir;
  for (const bool topDown : {false, true}) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    // The file stores its rows top-down when asked: the same rows, in the
    // other order, and a negative height.
    std::vector<std::uint8_t> storedPixels = photo.pixels;
    // 1179648 / 512 = 2304. For top-down, row 0 moves to row 511, at byte 511 x 2304 = 1177344,
    // and row 511 to the start.
    const std::size_t stride = photo.pixels.size() / static_cast<std::size_t>(photo.height);
    if (topDown)
      for (int r = 0; r < photo.height; ++r)
        std::copy_n(photo.pixels.begin() + static_cast<std::ptrdiff_t>(r * stride), stride,
                    storedPixels.begin() + static_cast<std::ptrdiff_t>((photo.height - 1 - r) * stride));
    std::vector<std::uint8_t> bmp = bmpHeaderBytes(photo.width, topDown ? -photo.height : photo.height, 24,
                                                   static_cast<std::uint32_t>(54 + storedPixels.size()));
    bmp.insert(bmp.end(), storedPixels.begin(), storedPixels.end());
    const std::string input = dir.file(topDown ? "top.bmp" : "bottom.bmp");
    writeFileBytes(input, bmp);

    // The engine's own bytes and pixels, rows in storage order.
    std::memset(&pictureHeaders, 0, sizeof pictureHeaders);
    // The engine calls below take no bit depth as an argument.
    pictureHeaders.infoHeader.biBitCount = 24;
    const int code = ::memfd_create("code", 0);
    // The height is positive in both passes: the engine gets the rows as stored, and only the sign
    // in the BMP header tells their order.
    encodePicture(code, storedPixels.data(), photo.width, photo.height);
    const std::vector<std::uint8_t> engineCode = memoryFileBytes(code);
    ::lseek(code, 0, SEEK_SET);
    std::vector<std::uint8_t> enginePixels(storedPixels.size(), 0);
    decodePicture(code, enginePixels.data(), photo.width, photo.height);
    ::close(code);

    for (const char* threads : {"1", "3", "8"}) {
      SCOPED_TRACE(std::string("--threads ") + threads);
      const std::string coded = dir.file("c.brv");
      const std::string decoded = dir.file("d.bmp");
      ASSERT_EQ(runTool({"encode", "--threads", threads, input, coded}).exitStatus, 0);
      const std::vector<std::uint8_t> file = readFileBytes(coded);
      ASSERT_EQ(file.size(), settingsCodedFileHeaderSize + engineCode.size());
      EXPECT_TRUE(std::equal(engineCode.begin(), engineCode.end(), file.begin() + settingsCodedFileHeaderSize));
      ASSERT_EQ(runTool({"decode", "--threads", threads, coded, decoded}).exitStatus, 0);
      const std::vector<std::uint8_t> picture = readFileBytes(decoded);
      // 54 header bytes, then the pixels. Bytes 18 to 25 hold the width and height, four bytes
      // each, so equal bytes there mean that the row order survived too.
      ASSERT_EQ(picture.size(), 54 + enginePixels.size());
      // Width and signed height as the input had them.
      EXPECT_TRUE(std::equal(bmp.begin() + 18, bmp.begin() + 26, picture.begin() + 18));
      EXPECT_TRUE(std::equal(enginePixels.begin(), enginePixels.end(), picture.begin() + 54));
    }
  }
}

TEST(ThreadsOption, ACountOutsideOneTo256IsWrongUsage) {
  for (const char* threads : {"0", "257", "x"}) {
    // The input is the fixture that other tests encode, so the count is what remains to refuse;
    // /dev/null as output leaves no file behind.
    const ProgramResult r = runTool({"encode", "--threads", threads, fixture, "/dev/null"});
    EXPECT_EQ(r.exitStatus, 2) << threads;
  }
}

}  // namespace
}  // namespace brenvik::testing
