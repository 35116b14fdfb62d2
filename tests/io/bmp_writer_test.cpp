/*
 * Checks encodeBmp from three sides: against the bytes of an existing file, against a header
 * written out by hand, and against ImageMagick's reading of the output. The pictures come from
 * readBmpBytes or are filled in by hand, and the round trips rely on the reader as much as on the
 * writer.
 */
#include <brenvik/io/bmp_writer.h>

#include "tool/tool_test_support.h"

#include <gtest/gtest.h>

namespace brenvik::testing {
namespace {

TEST(BmpWriter, CanonicalFileOfTheAsymmetricFixture) {
  // The 6x5 fixture is itself a canonical 24-bit file: read and written back
  // it comes out byte for byte, headers included.
  const auto original = readFileBytes("tests/data/f6x5.bmp");
  BmpPicture p;
  ASSERT_EQ(readBmpBytes(original, p), BmpError::none);
  // encodeBmp gets no source headers, so this holds only while the fixture's header fields are the
  // ones the writer produces.
  EXPECT_TRUE(encodeBmp(p) == original);
}

TEST(BmpWriter, TopDownPictureKeepsItsOrder) {
  BmpPicture p;
  p.width = 1;
  p.height = 2;
  p.topDown = true;
  p.pixels = {1, 2, 3, 0, 4, 5, 6, 0};
  const auto file = encodeBmp(p);
  // 54 header bytes and two rows of 3 bytes plus 1 fill byte: 54 + 8 = 62. Asserted first because
  // std::equal below reads 54 bytes of the file unchecked.
  ASSERT_EQ(file.size(), 62u);
  // Top-down order shows as a negative height: -2 is fe ff ff ff.
  const std::vector<std::uint8_t> header = {'B',  'M',  62, 0, 0, 0, 0, 0, 0,    0,    54,   0,    0, 0,  // file header
                                            40,   0,    0,  0, 1, 0, 0, 0, 0xfe, 0xff, 0xff, 0xff, 1, 0,
                                            24,   0,    0,  0, 0, 0, 8, 0, 0,    0,    0x13, 0x0b, 0, 0,
                                            0x13, 0x0b, 0,  0, 0, 0, 0, 0, 0,    0,    0,    0};
  EXPECT_TRUE(std::equal(header.begin(), header.end(), file.begin()));
  BmpPicture back;
  ASSERT_EQ(readBmpBytes(file, back), BmpError::none);
  EXPECT_TRUE(back.topDown);
  EXPECT_TRUE(back.pixels == p.pixels);
}

TEST(BmpWriter, ImageMagickReadsTheOutputBackIdentically) {
  BRENVIK_REQUIRE_CONVERT(convert);
  ScratchDir dir;
  for (const char* name : {"pal1bg.bmp", "pal4rle.bmp", "pal8os2.bmp", "pal8topdown.bmp", "pal8w126.bmp",
                           "rgb16-565.bmp", "rgb32bf.bmp"}) {
    SCOPED_TRACE(name);
    BmpPicture p;
    ASSERT_EQ(readBmpBytes(readFileBytes(corpusDir + "/bmpsuite/g/" + name), p), BmpError::none);
    const std::string out = dir.file(name);
    writeFileBytes(out, encodeBmp(p));
    const auto reference = imageMagickRgb(convert, out);
    ASSERT_TRUE(reference.has_value());
    EXPECT_TRUE(*reference == topDownRgb(p));
  }
}

}  // namespace
}  // namespace brenvik::testing
