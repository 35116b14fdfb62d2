// The "Coding a picture" example of docs/cpp.md, taken from the page when the
// build is configured (cmake/doc_example.cmake), compiled and run.
#include "support/corpus.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include "coding_a_picture.inc"  // docs/cpp.md, "Coding a picture", as the page shows it

namespace brenvik::testing {
namespace {

TEST(CodingExample, CodesTheSmallFixtureAndDecodesItBack) {
  ScratchDir scratch;
  brenvik::BmpPicture picture;
  std::vector<std::uint8_t> decoded;
  const std::string printed = captureStdout(
      [&] { EXPECT_TRUE(codeAndDecode("tests/data/f6x5.bmp", scratch.file("f6x5.code").c_str(), picture, decoded)); });
  EXPECT_EQ(printed, "Used Color Transform: \nDirect: \nInverse: \nRDCT ");
  EXPECT_EQ(decoded.size(), 5u * 20u);  // 6 pixels of 3 bytes, padded to 20 bytes a row
  // Three planes of one 8x8 block each, one code word per sample.
  const std::vector<std::uint8_t> code = readFileBytes(scratch.file("f6x5.code"));
  size_t words = 0;
  for (std::uint8_t b : code) words += (b & 0x80) == 0;
  EXPECT_EQ(words, 192u);
}

TEST(CodingExample, TakesATopDownBmpAndAPng) {
  // A top-down file has a negative biHeight: the picture's height is its
  // row count all the same.
  ScratchDir scratch;
  for (const std::string& file : {corpusPath("bmpsuite/g/pal8topdown.bmp"), corpusPath("bmpsuite/g/rgb24.bmp")}) {
    SCOPED_TRACE(file);
    const char* path = file.c_str();
    brenvik::BmpPicture picture;
    std::vector<std::uint8_t> decoded;
    captureStdout([&] { EXPECT_TRUE(codeAndDecode(path, scratch.file("code").c_str(), picture, decoded)); });
    EXPECT_EQ(picture.width, 127);
    EXPECT_EQ(picture.height, 64);
    ASSERT_EQ(decoded.size(), 64u * 384u);
    const auto psnr = comparePicturePsnr(picture.pixels.data(), decoded.data(), 127, 64);
    EXPECT_GT(psnr[0], 30);  // the code is lossy, but close
    // The PNG of the same pixels codes to the same bytes as its bottom-up BMP.
    if (!picture.topDown) {
      const auto code = readFileBytes(scratch.file("code"));
      writeFileBytes(scratch.file("p.png"), writePicture(picture, PictureFormat::png));
      captureStdout([&] {
        EXPECT_TRUE(codeAndDecode(scratch.file("p.png").c_str(), scratch.file("code").c_str(), picture, decoded));
      });
      EXPECT_EQ(readFileBytes(scratch.file("code")), code);
    }
  }
}

}  // namespace
}  // namespace brenvik::testing
