// The README's "Coding a picture" example, kept here word for word so that it
// stays compilable and correct.
#include "support/test_support.h"

#include <gtest/gtest.h>

// ---- README example begins ----
#include <brenvik/brenvik.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

// Codes the 24-bit (or 32-bit) BMP at bmpPath into the file codePath and
// decodes it back into `decoded`. Returns false when a file cannot be opened.
bool codeAndDecode(const char* bmpPath, const char* codePath, std::vector<std::uint8_t>& decoded) {
  const int bmp = open(bmpPath, O_RDONLY);
  if (bmp < 0) return false;
  brenvik::readPictureHeaders(bmp);  // the coders take the bit depth from here
  const int width = brenvik::pictureHeaders.infoHeader.biWidth;
  const int height = brenvik::pictureHeaders.infoHeader.biHeight;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(brenvik::rowStride(width)) * height);
  pread(bmp, pixels.data(), pixels.size(), brenvik::pictureHeaders.fileHeader.bfOffBits);
  close(bmp);

  brenvik::buildRdctMatrix();  // once per process, before the first coder runs

  const int code = open(codePath, O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (code < 0) return false;
  brenvik::encodePicture(code, pixels.data(), width, height);  // the file now stands past the code
  lseek(code, 0, SEEK_SET);
  decoded.assign(pixels.size(), 0);
  const std::int32_t end = brenvik::decodePicture(code, decoded.data(), width, height);
  close(code);
  return end >= 0;
}
// ---- README example ends ----

namespace brenvik::testing {
namespace {

TEST(CodingExample, CodesTheSmallFixtureAndDecodesItBack) {
  ScratchDir scratch;
  std::vector<std::uint8_t> decoded;
  const std::string printed = captureStdout([&] {
    EXPECT_TRUE(codeAndDecode("tests/data/f6x5.bmp", scratch.file("f6x5.code").c_str(), decoded));
  });
  EXPECT_EQ(printed, "Used Color Transform: \nDirect: \nInverse: \nRDCT ");
  EXPECT_EQ(decoded.size(), 5u * 20u);  // 6 pixels of 3 bytes, padded to 20 bytes a row
  // Three planes of one 8x8 block each, one code word per sample.
  const std::vector<std::uint8_t> code = readFileBytes(scratch.file("f6x5.code"));
  size_t words = 0;
  for (std::uint8_t b : code) words += (b & 0x80) == 0;
  EXPECT_EQ(words, 192u);
}

}  // namespace
}  // namespace brenvik::testing
