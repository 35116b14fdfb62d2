#include <brenvik/io/bmp_reader.h>

#include "tool/tool_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace brenvik::testing {
namespace {

// A BMP file put together field by field, so that each test can break one.
struct BmpBuilder {
  std::uint32_t headerSize = 40;
  std::int32_t width = 4;
  std::int32_t height = 2;
  std::uint16_t planes = 1;
  std::uint16_t bitCount = 8;
  std::uint32_t compression = 0;
  std::uint32_t clrUsed = 0;
  std::vector<std::uint32_t> masks;   // written after a 40-byte header or into a longer one
  std::vector<std::uint8_t> palette;  // raw palette bytes
  std::vector<std::uint8_t> pixels;   // raw pixel-array bytes
  std::int64_t offset = -1;           // bfOffBits; -1: just after the palette

  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> f(14 + headerSize, 0);
    const auto put = [&](std::size_t at, std::uint64_t v, int n) {
      for (int i = 0; i < n; ++i) f[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put(14, headerSize, 4);
    if (headerSize == 12) {
      put(18, static_cast<std::uint16_t>(width), 2);
      put(20, static_cast<std::uint16_t>(height), 2);
      put(22, planes, 2);
      put(24, bitCount, 2);
    } else {
      put(18, static_cast<std::uint32_t>(width), 4);
      put(22, static_cast<std::uint32_t>(height), 4);
      put(26, planes, 2);
      put(28, bitCount, 2);
      put(30, compression, 4);
      put(46, clrUsed, 4);
      if (headerSize > 40)
        for (std::size_t i = 0; i < masks.size() && 40 + 4 * (i + 1) <= headerSize; ++i) put(54 + 4 * i, masks[i], 4);
    }
    if (headerSize == 40)
      for (const std::uint32_t m : masks)
        for (int k = 0; k < 4; ++k) f.push_back(static_cast<std::uint8_t>(m >> (8 * k)));
    f.insert(f.end(), palette.begin(), palette.end());
    put(10, offset < 0 ? f.size() : static_cast<std::uint64_t>(offset), 4);
    f.insert(f.end(), pixels.begin(), pixels.end());
    put(2, f.size(), 4);
    return f;
  }
};

// A grey ramp palette of n entries: entry i is (i, i, i) with a marker
// in red so that channel order shows: B = i, G = i, R = 255 - i.
std::vector<std::uint8_t> rampPalette(unsigned n, unsigned entrySize = 4) {
  std::vector<std::uint8_t> p;
  for (unsigned i = 0; i < n; ++i) {
    p.push_back(static_cast<std::uint8_t>(i));
    p.push_back(static_cast<std::uint8_t>(i));
    p.push_back(static_cast<std::uint8_t>(255 - i));
    if (entrySize == 4) p.push_back(0);
  }
  return p;
}

BmpError errorOf(const BmpBuilder& b) {
  BmpPicture picture;
  return readBmpBytes(b.bytes(), picture);
}

// Pixel (row in storage order, column) as B,G,R.
std::vector<int> pixelAt(const BmpPicture& p, int row, int column) {
  const std::uint8_t* q = p.pixels.data() + row * bgrRowStride(p.width) + column * 3;
  return {q[0], q[1], q[2]};
}

TEST(BmpReader, GoodSuiteMatchesImageMagick) {
  BRENVIK_REQUIRE_CONVERT(convert);
  const auto files = corpusFiles("bmpsuite/g");
  ASSERT_EQ(files.size(), 27u) << "BMP Suite good set missing under " << corpusDir;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    BmpPicture picture;
    ASSERT_EQ(readBmpBytes(readFileBytes(file), picture), BmpError::none);
    const auto reference = imageMagickRgb(convert, file);
    ASSERT_TRUE(reference.has_value());
    EXPECT_TRUE(topDownRgb(picture) == *reference);
    EXPECT_EQ(picture.pixels.size(), bgrRowStride(picture.width) * picture.height);
  }
}

TEST(BmpReader, RleFilesImageMagickWritesMatchIt) {
  // ImageMagick codes every RLE8 row to its padded length (8 pixels for a
  // row of 6, 128 for 127): the runs reach into the row's padding.
  BRENVIK_REQUIRE_CONVERT(convert);
  ScratchDir dir;
  for (const std::string& source : {std::string("tests/data/f6x5.bmp"), corpusDir + "/bmpsuite/g/pal8.bmp"}) {
    SCOPED_TRACE(source);
    const std::string rle = dir.file("rle.bmp");
    ASSERT_EQ(runProgram(convert, {source, "-type", "Palette", "-compress", "RLE", "BMP3:" + rle}).exitStatus, 0);
    BmpInfo info;
    BmpPicture picture;
    const auto bytes = readFileBytes(rle);
    ASSERT_EQ(decodeBmp(bytes.data(), bytes.size(), picture, &info), BmpError::none);
    EXPECT_EQ(info.biCompression, 1u);
    const auto reference = imageMagickRgb(convert, rle);
    ASSERT_TRUE(reference.has_value());
    EXPECT_TRUE(topDownRgb(picture) == *reference);
  }
}

TEST(BmpReader, BadSuiteRefusedWithItsCause) {
  // The first four are faulty only in fields the reader never looks at.
  const std::map<std::string, BmpError> expected = {
      {"badbitssize.bmp", BmpError::none},  // biSizeImage of an uncompressed picture
      {"baddens1.bmp", BmpError::none},
      {"baddens2.bmp", BmpError::none},
      {"badfilesize.bmp", BmpError::none},  // bfSize
      {"badbitcount.bmp", BmpError::badBitCount},
      {"badheadersize.bmp", BmpError::unsupportedHeaderSize},
      {"badpalettesize.bmp", BmpError::paletteTooLarge},
      {"badplanes.bmp", BmpError::badPlanes},
      {"badrle.bmp", BmpError::rleOutsidePicture},
      {"badrle4.bmp", BmpError::rleOutsidePicture},
      {"badrle4bis.bmp", BmpError::rleOutsidePicture},
      {"badrle4ter.bmp", BmpError::rleOutsidePicture},
      {"badrlebis.bmp", BmpError::rleOutsidePicture},
      {"badrleter.bmp", BmpError::rleOutsidePicture},
      {"badwidth.bmp", BmpError::badWidth},
      {"pal8badindex.bmp", BmpError::paletteIndexOutOfRange},
      {"reallybig.bmp", BmpError::pictureTooLarge},
      {"rgb16-880.bmp", BmpError::badBitMasks},
      {"rletopdown.bmp", BmpError::topDownRle},
      {"shortfile.bmp", BmpError::truncatedPixels},
  };
  const auto files = corpusFiles("bmpsuite/b");
  ASSERT_EQ(files.size(), expected.size());
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const std::string name = std::filesystem::path(file).filename().string();
    ASSERT_TRUE(expected.count(name));
    BmpPicture picture;
    EXPECT_EQ(readBmpBytes(readFileBytes(file), picture), expected.at(name));
    if (expected.at(name) != BmpError::none) {
      EXPECT_TRUE(picture.pixels.empty());
    }
  }
}

TEST(BmpReader, QuestionableSuiteReadOrRefused) {
  const auto files = corpusFiles("bmpsuite/q");
  ASSERT_EQ(files.size(), 40u);
  int read = 0;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    BmpPicture picture;
    const BmpError error = readBmpBytes(readFileBytes(file), picture);
    if (error == BmpError::none) {
      ++read;
      EXPECT_EQ(picture.pixels.size(), bgrRowStride(picture.width) * picture.height);
    } else {
      EXPECT_STRNE(bmpErrorMessage(error), "unknown error");
    }
  }
  EXPECT_GT(read, 20);  // most of the set is read
}

TEST(BmpReader, EveryPrefixOfAGoodFileIsRefused) {
  // Cut at every length, each variant must give an error, never a picture
  // made from missing bytes (and never a read past the end, under ASan).
  for (const char* name : {"pal1.bmp", "pal4rle.bmp", "pal8os2.bmp", "pal8rle.bmp", "pal8v5.bmp", "rgb16-565.bmp",
                           "rgb24.bmp", "rgb32bf.bmp"}) {
    SCOPED_TRACE(name);
    const auto whole = readFileBytes(corpusDir + "/bmpsuite/g/" + name);
    ASSERT_FALSE(whole.empty());
    for (std::size_t n = 0; n < whole.size(); ++n) {
      // A copy of exactly n bytes, so that ASan sees any read beyond them.
      const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
      BmpPicture picture;
      ASSERT_NE(readBmpBytes(cut, picture), BmpError::none) << "cut at " << n;
    }
  }
}

TEST(BmpReader, HostileHeadersGetTheirOwnError) {
  struct Case {
    const char* what;
    BmpBuilder file;
    BmpError error;
  };
  BmpBuilder base;  // 4x2, 8 bits, 4-entry palette, all pixels index 1
  base.clrUsed = 4;
  base.palette = rampPalette(4);
  base.pixels.assign(8, 1);
  const auto with = [&](auto change) {
    BmpBuilder b = base;
    change(b);
    return b;
  };
  const std::vector<Case> cases = {
      {"base file", base, BmpError::none},
      {"zero width", with([](BmpBuilder& b) { b.width = 0; }), BmpError::badWidth},
      {"zero height", with([](BmpBuilder& b) { b.height = 0; }), BmpError::badHeight},
      {"height -2^31", with([](BmpBuilder& b) { b.height = INT32_MIN; }), BmpError::badHeight},
      {"two planes", with([](BmpBuilder& b) { b.planes = 2; }), BmpError::badPlanes},
      {"header of 64 bytes", with([](BmpBuilder& b) { b.headerSize = 64; }), BmpError::unsupportedHeaderSize},
      {"JPEG compression", with([](BmpBuilder& b) { b.compression = 4; }), BmpError::unsupportedCompression},
      {"RLE4 at 8 bits", with([](BmpBuilder& b) { b.compression = 2; }), BmpError::compressionBitCountMismatch},
      {"bit fields at 8 bits", with([](BmpBuilder& b) { b.compression = 3; }), BmpError::compressionBitCountMismatch},
      {"7 bits", with([](BmpBuilder& b) { b.bitCount = 7; }), BmpError::badBitCount},
      {"257 colours", with([](BmpBuilder& b) { b.clrUsed = 257; }), BmpError::paletteTooLarge},
      {"palette past the file end", with([](BmpBuilder& b) {
         b.clrUsed = 200;
         b.pixels.clear();
         b.offset = 0;
       }),
       BmpError::truncatedPalette},
      {"offset inside the palette", with([](BmpBuilder& b) { b.offset = 54 + 8; }), BmpError::badPixelOffset},
      {"offset past the file end", with([](BmpBuilder& b) { b.offset = 1 << 30; }), BmpError::badPixelOffset},
      {"index beyond the palette", with([](BmpBuilder& b) { b.pixels[5] = 4; }), BmpError::paletteIndexOutOfRange},
      {"last row cut short", with([](BmpBuilder& b) { b.pixels.pop_back(); }), BmpError::truncatedPixels},
      // 32768 pixels of 3 bytes: rows of 98304 bytes; 21845 rows fit in 2^31
      // bytes (and are then missing from the file), 21846 do not.
      {"2^31 bytes less a row", with([](BmpBuilder& b) {
         b.width = 32768;
         b.height = 21845;
       }),
       BmpError::truncatedPixels},
      {"over 2^31 bytes", with([](BmpBuilder& b) {
         b.width = 32768;
         b.height = 21846;
       }),
       BmpError::pictureTooLarge},
      {"over 2^31 bytes top-down", with([](BmpBuilder& b) {
         b.width = 32768;
         b.height = -21846;
       }),
       BmpError::pictureTooLarge},
      {"widest row the engine codes", with([](BmpBuilder& b) {
         b.width = 67108863;
         b.height = 1;
       }),
       BmpError::truncatedPixels},
      {"one pixel wider", with([](BmpBuilder& b) {
         b.width = 67108864;
         b.height = 1;
       }),
       BmpError::pictureTooLarge},
      // Four bytes of RLE claiming almost 2^31 bytes of picture: refused
      // from the stream alone, before the picture is allocated.
      {"huge RLE picture of four bytes", with([](BmpBuilder& b) {
         b.compression = 1;
         b.width = 32768;
         b.height = 21845;
         b.pixels = {0, 0, 0, 0};
       }),
       BmpError::rleTruncated},
      {"width 2^31 - 1", with([](BmpBuilder& b) {
         b.width = INT32_MAX;
         b.height = INT32_MAX;
       }),
       BmpError::pictureTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(errorOf(c.file), c.error) << bmpErrorMessage(errorOf(c.file));
  }
}

TEST(BmpReader, CallerCanLowerTheSizeLimit) {
  const auto file = readFileBytes(corpusDir + "/bmpsuite/g/pal8.bmp");  // 127x64: rows of 384 bytes
  BmpPicture p;
  EXPECT_EQ(decodeBmp(file.data(), file.size(), p, nullptr, 384 * 64), BmpError::none);
  EXPECT_EQ(decodeBmp(file.data(), file.size(), p, nullptr, 384 * 64 - 1), BmpError::pictureTooLarge);
  EXPECT_TRUE(p.pixels.empty());
}

TEST(BmpReader, BitFieldMasks) {
  // 2x1, 16 bits: pixel 0 all ones, pixel 1 a value per channel.
  BmpBuilder b;
  b.width = 2;
  b.height = 1;
  b.bitCount = 16;
  b.compression = 3;
  b.masks = {0xf800, 0x07e0, 0x001f};  // 5-6-5
  // red 3 (5 bits), green 11 (6 bits), blue 1 (5 bits)
  const std::uint16_t value = 3 << 11 | 11 << 5 | 1;
  b.pixels = {0xff, 0xff, std::uint8_t(value), std::uint8_t(value >> 8)};
  BmpPicture p;
  ASSERT_EQ(readBmpBytes(b.bytes(), p), BmpError::none);
  EXPECT_EQ(pixelAt(p, 0, 0), (std::vector<int>{255, 255, 255}));
  // Bits repeated from the top: 00011 -> 00011000, 001011 -> 00101100, 00001 -> 00001000.
  EXPECT_EQ(pixelAt(p, 0, 1), (std::vector<int>{8, 44, 24}));

  struct Case {
    const char* what;
    std::vector<std::uint32_t> masks;
    BmpError error;
  };
  for (const Case& c : std::vector<Case>{{"empty blue", {0xf800, 0x07e0, 0}, BmpError::badBitMasks},
                                         {"gap in green", {0xf800, 0x05e0, 0x1f}, BmpError::badBitMasks},
                                         {"red over green", {0xfc00, 0x07e0, 0x1f}, BmpError::badBitMasks},
                                         {"beyond 16 bits", {0x1f800, 0x07e0, 0x1f}, BmpError::badBitMasks}}) {
    SCOPED_TRACE(c.what);
    BmpBuilder bad = b;
    bad.masks = c.masks;
    EXPECT_EQ(errorOf(bad), c.error);
  }
  BmpBuilder noMasks = b;
  noMasks.masks.clear();
  noMasks.pixels.clear();
  EXPECT_EQ(errorOf(noMasks), BmpError::truncatedBitMasks);
}

TEST(BmpReader, RleRunsAndMarks) {
  // 4x2 RLE8 with a palette of 4 entries.
  BmpBuilder b;
  b.compression = 1;
  b.clrUsed = 4;
  b.palette = rampPalette(4);
  const auto rle = [&](std::vector<std::uint8_t> stream) {
    BmpBuilder r = b;
    r.pixels = std::move(stream);
    return r;
  };
  // Row 0: an absolute run 1 1 2 (padded to 16 bits), a run of one 3;
  // row 1: delta to column 2, one 3; end.
  BmpPicture p;
  ASSERT_EQ(readBmpBytes(rle({0, 3, 1, 1, 2, 0, 1, 3, 0, 0, 0, 2, 2, 0, 1, 3, 0, 1}).bytes(), p), BmpError::none);
  EXPECT_EQ(pixelAt(p, 0, 0), (std::vector<int>{1, 1, 254}));
  EXPECT_EQ(pixelAt(p, 0, 2), (std::vector<int>{2, 2, 253}));
  EXPECT_EQ(pixelAt(p, 0, 3), (std::vector<int>{3, 3, 252}));
  EXPECT_EQ(pixelAt(p, 1, 1), (std::vector<int>{0, 0, 255}));  // skipped: entry 0
  EXPECT_EQ(pixelAt(p, 1, 2), (std::vector<int>{3, 3, 252}));

  struct Case {
    const char* what;
    std::vector<std::uint8_t> stream;
    BmpError error;
  };
  for (const Case& c : std::vector<Case>{
           {"run past the row", {5, 1, 0, 1}, BmpError::rleOutsidePicture},
           {"absolute run past the row", {0, 5, 1, 1, 1, 1, 1, 0, 0, 1}, BmpError::rleOutsidePicture},
           {"delta past the top", {0, 2, 0, 2, 0, 1}, BmpError::rleOutsidePicture},
           {"delta past the right", {0, 2, 5, 0, 0, 1}, BmpError::rleOutsidePicture},
           {"rows beyond the picture", {0, 0, 0, 0, 1, 1, 0, 1}, BmpError::rleOutsidePicture},
           {"index beyond the palette", {1, 4, 0, 1}, BmpError::paletteIndexOutOfRange},
           {"no end mark", {4, 1, 0, 0, 4, 1}, BmpError::rleTruncated},
           {"absolute run cut short", {0, 4, 1, 1}, BmpError::rleTruncated},
           {"delta cut short", {0, 2, 1}, BmpError::rleTruncated},
           {"end mark before the last row", {4, 1, 0, 1}, BmpError::rleEndsEarly},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(errorOf(rle(c.stream)), c.error);
  }

  // A row of 3 is padded to 4 pixels: a run may fill the padding, as
  // ImageMagick's do, but not go past it; the fill bytes stay zero.
  BmpBuilder three = rle({4, 1, 0, 0, 0, 4, 2, 2, 2, 2, 0, 1});
  three.width = 3;
  ASSERT_EQ(readBmpBytes(three.bytes(), p), BmpError::none);
  EXPECT_EQ(pixelAt(p, 0, 2), (std::vector<int>{1, 1, 254}));
  EXPECT_EQ(pixelAt(p, 1, 2), (std::vector<int>{2, 2, 253}));
  EXPECT_EQ(std::vector<int>(p.pixels.begin() + 9, p.pixels.begin() + 12), (std::vector<int>{0, 0, 0}));
  three.pixels = {5, 1, 0, 0, 4, 2, 0, 1};
  EXPECT_EQ(errorOf(three), BmpError::rleOutsidePicture);
  three.pixels = {4, 1, 0, 0, 0, 5, 2, 2, 2, 2, 2, 0, 0, 1};
  EXPECT_EQ(errorOf(three), BmpError::rleOutsidePicture);

  // RLE4: a run alternates the two nibbles; an absolute run of 3 takes 2 bytes.
  BmpBuilder b4 = b;
  b4.bitCount = 4;
  b4.compression = 2;
  b4.pixels = {4, 0x12, 0, 0, 0, 3, 0x31, 0x20, 0, 1};
  ASSERT_EQ(readBmpBytes(b4.bytes(), p), BmpError::none);
  EXPECT_EQ(pixelAt(p, 0, 0)[0], 1);
  EXPECT_EQ(pixelAt(p, 0, 1)[0], 2);
  EXPECT_EQ(pixelAt(p, 0, 2)[0], 1);
  EXPECT_EQ(pixelAt(p, 1, 0)[0], 3);
  EXPECT_EQ(pixelAt(p, 1, 1)[0], 1);
  EXPECT_EQ(pixelAt(p, 1, 2)[0], 2);
}

TEST(BmpReader, CoreHeaderPaletteFillsTheGapToThePixels) {
  // OS/2 core header: 3-byte palette entries, count given by the gap.
  BmpBuilder b;
  b.headerSize = 12;
  b.width = 2;
  b.height = 1;
  b.bitCount = 8;
  b.palette = rampPalette(3, 3);
  b.pixels = {2, 1, 0, 0};
  BmpPicture p;
  ASSERT_EQ(readBmpBytes(b.bytes(), p), BmpError::none);
  EXPECT_EQ(pixelAt(p, 0, 0), (std::vector<int>{2, 2, 253}));
  EXPECT_EQ(pixelAt(p, 0, 1), (std::vector<int>{1, 1, 254}));
  b.pixels = {3, 1, 0, 0};
  EXPECT_EQ(errorOf(b), BmpError::paletteIndexOutOfRange);
}

TEST(BmpReader, RowsStayInStorageOrderAndPaddingIsZero) {
  BmpPicture p;
  ASSERT_EQ(readBmpBytes(readFileBytes("tests/data/f6x5.bmp"), p), BmpError::none);
  EXPECT_EQ(p.width, 6);
  EXPECT_EQ(p.height, 5);
  EXPECT_FALSE(p.topDown);
  const auto file = readFileBytes("tests/data/f6x5.bmp");
  // 24-bit input: the pixel array is the file's, fill bytes included.
  EXPECT_TRUE(std::equal(p.pixels.begin(), p.pixels.end(), file.begin() + 54));
  BmpPicture topDown;
  ASSERT_EQ(readBmpBytes(readFileBytes(corpusDir + "/bmpsuite/g/pal8topdown.bmp"), topDown), BmpError::none);
  EXPECT_TRUE(topDown.topDown);
  BmpPicture bottomUp;
  ASSERT_EQ(readBmpBytes(readFileBytes(corpusDir + "/bmpsuite/g/pal8.bmp"), bottomUp), BmpError::none);
  EXPECT_TRUE(topDownRgb(topDown) == topDownRgb(bottomUp));
  EXPECT_FALSE(topDown.pixels == bottomUp.pixels);
  for (int r = 0; r < bottomUp.height; ++r)  // 127 pixels: 381 bytes and 3 fill bytes
    for (int k = 381; k < 384; ++k) EXPECT_EQ(bottomUp.pixels[r * 384 + k], 0);
}

}  // namespace
}  // namespace brenvik::testing
