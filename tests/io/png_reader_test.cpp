#include <brenvik/io/picture_file.h>
#include <brenvik/io/png_reader.h>
#include <brenvik/io/png_writer.h>

#include "tool/tool_test_support.h"

#include <gtest/gtest.h>

namespace brenvik::testing {
namespace {

const std::string source = corpusDir + "/bmpsuite/g/rgb24.bmp";  // 127 x 64, every row different

BmpPicture decoded(const std::vector<std::uint8_t>& bytes, PngInfo* info = nullptr) {
  BmpPicture picture;
  const PngFailure failure = decodePng(bytes.data(), bytes.size(), picture, info);
  EXPECT_EQ(failure.error, PngError::none) << pngErrorMessage(failure);
  return picture;
}

// Every colour type and depth, each made by ImageMagick and compared with
// ImageMagick's own reading of the file.
TEST(PngReader, EveryColourTypeAndDepthReadsAsImageMagickReadsIt) {
  BRENVIK_REQUIRE_CONVERT(convert);
  ScratchDir dir;
  struct Case {
    const char* name;
    std::vector<std::string> options;
    unsigned bitDepth, colourType;
    bool hasAlpha, interlaced;
  };
  const std::vector<Case> cases = {
      {"palette", {"PNG8:"}, 8, 3, false, false},
      {"rgb8", {"PNG24:"}, 8, 2, false, false},
      {"rgba8", {"PNG32:"}, 8, 6, true, false},
      // 16-bit samples that are not multiples of 257, so that rounding to 8
      // bits differs from keeping the high byte.
      {"rgb16", {"-evaluate", "add", "150", "PNG48:"}, 16, 2, false, false},
      {"rgba16", {"-evaluate", "add", "200", "PNG64:"}, 16, 6, true, false},
      {"grey8",
       {"-colorspace", "Gray", "-define", "png:color-type=0", "-define", "png:bit-depth=8", "PNG:"},
       8,
       0,
       false,
       false},
      {"grey16",
       {"-colorspace", "Gray", "-depth", "16", "-evaluate", "add", "140", "-define", "png:color-type=0", "-define",
        "png:bit-depth=16", "PNG:"},
       16,
       0,
       false,
       false},
      {"grey1",
       {"-monochrome", "-define", "png:color-type=0", "-define", "png:bit-depth=1", "PNG:"},
       1,
       0,
       false,
       false},
      {"grey-alpha8",
       {"-colorspace", "Gray", "-alpha", "on", "-define", "png:color-type=4", "-define", "png:bit-depth=8", "PNG:"},
       8,
       4,
       true,
       false},
      {"rgb8-interlaced", {"-interlace", "PNG", "PNG24:"}, 8, 2, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.file(std::string(c.name) + ".png");
    std::vector<std::string> arguments = {source};
    // The last option is a format prefix to be joined to the file name, as in PNG24: followed by
    // the path; those before it are arguments of their own. The list must not be empty, or end() -
    // 1 and back() would be invalid.
    arguments.insert(arguments.end(), c.options.begin(), c.options.end() - 1);
    arguments.push_back(c.options.back() + file);
    ASSERT_EQ(runProgram(convert, arguments).exitStatus, 0);
    PngInfo info;
    const BmpPicture picture = decoded(readFileBytes(file), &info);
    EXPECT_EQ(info.bitDepth, c.bitDepth);
    EXPECT_EQ(info.colourType, c.colourType);
    EXPECT_EQ(info.hasAlpha, c.hasAlpha);
    EXPECT_EQ(info.interlaced, c.interlaced);
    ASSERT_EQ(picture.width, 127);
    ASSERT_EQ(picture.height, 64);
    EXPECT_FALSE(picture.topDown);  // as the bottom-up BMP of the same pixels
    // 127 pixels take 381 bytes, padded to 384, so byte 381 is the first fill byte of a row. A
    // wrong size has to stop the test here, before the loop indexes the pixels.
    ASSERT_EQ(picture.pixels.size(), bgrRowStride(127) * 64);
    for (int r = 0; r < 64; ++r)  // fill bytes zero
      EXPECT_EQ(picture.pixels[bgrRowStride(127) * r + 381], 0) << r;
    std::vector<std::uint8_t> expected;
    if (c.bitDepth == 16) {
      // ImageMagick's 16-bit samples, each rounded to 8 bits: round(v * 255 / 65535).
      const ProgramResult wide =
          runProgram(convert, {file, "-alpha", "off", "-depth", "16", "-endian", "LSB", "rgb:-"});
      ASSERT_EQ(wide.exitStatus, 0);
      int roundedUp = 0;
      for (std::size_t i = 0; i + 1 < wide.out.size(); i += 2) {
        const unsigned v = static_cast<unsigned char>(wide.out[i]) | static_cast<unsigned char>(wide.out[i + 1]) << 8;
        // Adding 32767 before the division rounds to nearest: v = 200 gives (51000 + 32767) /
        // 65535 = 1, while its high byte is 0. The largest sum still fits in 32 bits.
        expected.push_back(static_cast<std::uint8_t>((v * 255 + 32767) / 65535));
        // Counts a difference in either direction: 65280 becomes 254, although its high byte is
        // 255.
        roundedUp += expected.back() != v >> 8;
      }
      EXPECT_GT(roundedUp, 100);  // the case tells rounding from keeping the high byte
    } else {
      const auto narrow = imageMagickRgb(convert, file);
      ASSERT_TRUE(narrow.has_value());
      expected = *narrow;
    }
    EXPECT_TRUE(topDownRgb(picture) == expected);
  }
}

TEST(PngWriter, WritesWhatTheReaderReadsBackInEitherRowOrder) {
  BmpPicture original;
  ASSERT_EQ(readBmpBytes(readFileBytes(source), original), BmpError::none);
  for (const bool flip : {false, true}) {
    SCOPED_TRACE(flip);
    BmpPicture picture = original;
    if (flip) {
      // Setting topDown and reversing the rows cancel out: row 0 now holds stored row 63, the top
      // one of the bottom-up original. The picture shown is unchanged, so both passes must read
      // back as the same pixels.
      picture.topDown = true;
      const std::size_t stride = bgrRowStride(127);
      for (int r = 0; r < 64; ++r)
        std::copy_n(original.pixels.begin() + static_cast<std::ptrdiff_t>(stride * (63 - r)), stride,
                    picture.pixels.begin() + static_cast<std::ptrdiff_t>(stride * r));
    }
    const auto png = encodePng(picture);
    ASSERT_TRUE(hasPngSignature(png.data(), png.size()));
    const BmpPicture back = decoded(png);
    EXPECT_FALSE(back.topDown);
    EXPECT_TRUE(back.pixels == original.pixels);  // the same picture as shown, stored bottom-up
  }
}

// CRC-32 of PNG chunks (ISO 3309), for building damaged files.
std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
  std::uint32_t c = 0xffffffffu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    // 0u - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // XORed in only for a set bit, without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
  }
  return ~c;
}

// PNG stores integers high byte first: 1 << 20 becomes 00 10 00 00. Four existing bytes are
// overwritten, so f must already reach at + 4.
void putBig32(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

TEST(PngReader, DamagedFilesAreRefusedWithTheirReason) {
  BmpPicture original;
  ASSERT_EQ(readBmpBytes(readFileBytes(source), original), BmpError::none);
  const std::vector<std::uint8_t> good = encodePng(original);
  // IHDR: bytes 8..32 (length, type, 13 bytes of fields, CRC); width at 16,
  // height at 20, bit depth at 24. The CRC is made again after a change.
  const auto withHeader = [&good](std::size_t at, std::uint32_t value, int bytes) {
    auto file = good;
    for (int i = 0; i < bytes; ++i) file[at + i] = static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
    putBig32(file, 29, crc32(file.data() + 12, 17));
    return file;
  };
  auto huge = withHeader(16, 1u << 20, 4);
  putBig32(huge, 20, 1u << 20);
  putBig32(huge, 29, crc32(huge.data() + 12, 17));
  auto badCrc = good;
  badCrc[good.size() / 2] ^= 0x01;  // inside the IDAT data
  auto badHeaderCrc = good;
  badHeaderCrc[23] ^= 0x01;  // the height, its CRC left as it was
  const std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  const std::vector<std::uint8_t> headerOnly(good.begin(), good.begin() + 33);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    PngError error;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"huge claimed size", huge, PngError::pictureTooLarge,
       "picture too large (over 67108863 pixels wide, or 24-bit pixel array over the limit, 2^31 bytes unless set "
       "lower)"},
      {"wrong CRC in the data", badCrc, PngError::chunkCrcMismatch, "PNG chunk damaged (CRC mismatch)"},
      {"wrong CRC in the header", badHeaderCrc, PngError::chunkCrcMismatch, "PNG chunk damaged (CRC mismatch)"},
      {"cut in the middle", cut, PngError::cutShort, "PNG file cut short"},
      {"header only", headerOnly, PngError::cutShort, "PNG file cut short"},
      {"signature only", {pngSignature, pngSignature + 8}, PngError::cutShort, "PNG file cut short"},
      {"no signature", {good.begin() + 1, good.end()}, PngError::notPng, "not a PNG file (no PNG signature)"},
      // Refusals of libspng's own, with its reason.
      {"one row more than the data holds", withHeader(20, 65, 4), PngError::refusedByLibspng, "IDAT stream too short"},
      {"bit depth 3", withHeader(24, 3, 1), PngError::refusedByLibspng, "invalid bit depth"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpPicture picture;
    const PngFailure failure = decodePng(c.bytes.data(), c.bytes.size(), picture);
    EXPECT_EQ(failure.error, c.error);
    EXPECT_EQ(std::string(pngErrorMessage(failure)), c.message);
    EXPECT_TRUE(picture.pixels.empty());
    EXPECT_THROW(readPicture(c.bytes), PictureFailure);
  }
}

// A chunk as it stands in a file: length, type, data, CRC.
std::vector<std::uint8_t> chunk(const char* type, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> c(12 + data.size());
  putBig32(c, 0, static_cast<std::uint32_t>(data.size()));
  std::copy_n(type, 4, c.begin() + 4);
  std::copy(data.begin(), data.end(), c.begin() + 8);
  putBig32(c, 8 + data.size(), crc32(c.data() + 4, 4 + data.size()));
  return c;
}

// The file with `inserted` placed right after the IHDR chunk (bytes 8..32).
std::vector<std::uint8_t> afterHeader(const std::vector<std::uint8_t>& file,
                                      const std::vector<std::uint8_t>& inserted) {
  std::vector<std::uint8_t> out(file.begin(), file.begin() + 33);
  out.insert(out.end(), inserted.begin(), inserted.end());
  out.insert(out.end(), file.begin() + 33, file.end());
  return out;
}

// An 8-bit RGB file with a tRNS chunk (one colour made transparent) has
// alpha as an RGBA or grey+alpha file has: it is dropped and reported, and
// the pixels are those of the file without it.
TEST(PngReader, ATransparentColourCountsAsAlpha) {
  BmpPicture original;
  ASSERT_EQ(readBmpBytes(readFileBytes(source), original), BmpError::none);
  const std::vector<std::uint8_t> plain = encodePng(original);
  const std::vector<std::uint8_t> withTrns = afterHeader(plain, chunk("tRNS", {0, 0, 0, 0, 0, 0}));
  PngInfo info;
  const BmpPicture picture = decoded(withTrns, &info);
  EXPECT_EQ(info.colourType, 2u);
  EXPECT_EQ(info.bitDepth, 8u);
  EXPECT_TRUE(info.hasAlpha);
  EXPECT_TRUE(picture.pixels == original.pixels);
  PngInfo plainInfo;
  decoded(plain, &plainInfo);
  EXPECT_FALSE(plainInfo.hasAlpha);
}

// The pixel-byte limit counts the 24-bit array with its padded rows: an 8 x 4
// picture holds 4 rows of 24 bytes, 96 bytes, so 64 refuses it and 96 does not.
TEST(PngReader, ThePixelByteLimitRefusesALargerPicture) {
  BmpPicture small;
  small.width = 8;
  small.height = 4;
  small.pixels.assign(bgrRowStride(8) * 4, 0);
  for (std::size_t i = 0; i < small.pixels.size(); ++i) small.pixels[i] = static_cast<std::uint8_t>(i * 7);
  const std::vector<std::uint8_t> png = encodePng(small);
  for (const std::uint64_t limit : {64u, 95u}) {
    SCOPED_TRACE(limit);
    BmpPicture picture;
    const PngFailure failure = decodePng(png.data(), png.size(), picture, nullptr, limit);
    EXPECT_EQ(failure.error, PngError::pictureTooLarge);
    EXPECT_EQ(std::string(pngErrorMessage(failure)).rfind("picture too large", 0), 0u);
    EXPECT_TRUE(picture.pixels.empty());
    PngInfo info;
    EXPECT_EQ(readPngHeader(png.data(), png.size(), info, limit).error, PngError::pictureTooLarge);
  }
  BmpPicture picture;
  ASSERT_EQ(decodePng(png.data(), png.size(), picture, nullptr, 96).error, PngError::none);
  EXPECT_TRUE(picture.pixels == small.pixels);
}

// A palette of 4 entries and pixels naming entries up to 255: libspng would
// show those pixels black; the file is refused with the cause instead. The
// same file with every index inside the palette reads as its colours.
TEST(PngReader, APaletteIndexBeyondThePaletteIsRefused) {
  const std::vector<std::uint8_t> palette = {10, 20, 30, 40, 50, 60, 70, 80, 90, 200, 210, 220};
  std::vector<std::uint8_t> indices(8 * 4);
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint8_t>(i % 4);
  BmpPicture picture = decoded(palettePngBytes(8, 4, palette, indices));
  ASSERT_EQ(picture.pixels.size(), bgrRowStride(8) * 4);
  const std::vector<std::uint8_t> rgb = topDownRgb(picture);
  for (std::size_t i = 0; i < indices.size(); ++i)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(rgb[3 * i + c], palette[3 * indices[i] + c]) << i;
  for (const std::uint8_t beyond : {4, 255}) {
    SCOPED_TRACE(int{beyond});
    std::vector<std::uint8_t> bad = indices;
    bad[8 * 3 + 7] = beyond;  // the last pixel of the last row
    const std::vector<std::uint8_t> file = palettePngBytes(8, 4, palette, bad);
    const PngFailure failure = decodePng(file.data(), file.size(), picture);
    EXPECT_EQ(failure.error, PngError::paletteIndexBeyondPalette);
    EXPECT_EQ(std::string(pngErrorMessage(failure)), "PNG pixel's palette index beyond the palette");
    EXPECT_TRUE(picture.pixels.empty());
  }
}

}  // namespace
}  // namespace brenvik::testing
