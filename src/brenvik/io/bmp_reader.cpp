/*
 * Decodes a BMP file held in memory into a 24-bit picture with blue, green and red bytes, or
 * reports its header fields alone. readLayout checks the headers first and fills a Layout, a
 * Palette and the caller's BmpInfo; one of three pixel readers then works from these. The readers
 * index the file data by what readLayout has proved about sizes and offsets, so they must not run
 * before it or after it fails. Rows keep the order in which the file stores them, and topDown
 * tells which way that is. Failures come back as BmpError values.
 */
#include <brenvik/io/bmp_reader.h>

#include <brenvik/detail/little_endian.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace brenvik {

// The switch has no default, so a compiler can warn when a new enumerator lacks a text; a value
// outside the enumeration falls through to the last return. The strings are literals, so the
// caller may keep the pointer and must not free it.
const char* bmpErrorMessage(BmpError error) {
  switch (error) {
    case BmpError::none: return "no error";
    case BmpError::truncatedFileHeader: return "file too short for a BMP file header";
    case BmpError::badSignature: return "not a BMP file (no 'BM' signature)";
    case BmpError::truncatedInfoHeader: return "file ends inside the BMP info header";
    case BmpError::unsupportedHeaderSize:
      return "unsupported BMP info header size (only 12, 40, 52, 56, 108 and 124 bytes)";
    case BmpError::badPlanes: return "number of planes is not 1";
    case BmpError::badWidth: return "width is zero or negative";
    case BmpError::badHeight: return "height is zero or out of range";
    case BmpError::unsupportedCompression:
      return "unsupported compression (only uncompressed, RLE4, RLE8 and bit fields)";
    case BmpError::badBitCount: return "unsupported bits per pixel (only 1, 2, 4, 8, 16, 24 and 32)";
    case BmpError::compressionBitCountMismatch: return "compression does not fit the bits per pixel";
    case BmpError::topDownRle: return "RLE-compressed picture stored top-down";
    case BmpError::truncatedBitMasks: return "file ends inside the bit-field masks";
    case BmpError::badBitMasks: return "bit-field masks empty, not contiguous, overlapping or too wide";
    case BmpError::paletteTooLarge: return "palette has more entries than the bits per pixel allow";
    case BmpError::truncatedPalette: return "file ends inside the palette";
    case BmpError::badPixelOffset: return "pixel-array offset lies inside the headers or palette, or beyond the file";
    case BmpError::pictureTooLarge:
      return "picture too large (over 67108863 pixels wide, or 24-bit pixel array over the limit, 2^31 bytes unless "
             "set lower)";
    case BmpError::truncatedPixels: return "pixel array cut short";
    case BmpError::paletteIndexOutOfRange: return "pixel refers to a palette entry beyond the palette";
    case BmpError::rleOutsidePicture: return "RLE data runs outside the picture";
    case BmpError::rleTruncated: return "RLE data ends without an end-of-picture mark";
    case BmpError::rleEndsEarly: return "RLE data ends before the last row of the picture";
  }
  return "unknown error";
}

namespace {

// The biCompression values that readLayout accepts. A 12-byte header has no such field and keeps
// Layout's default of 0, which is biRgb.
constexpr std::uint32_t biRgb = 0, biRle8 = 1, biRle4 = 2, biBitfields = 3;

std::uint16_t load16(const std::uint8_t* p) { return static_cast<std::uint16_t>(loadLittleEndian(p, 2)); }
std::uint32_t load32(const std::uint8_t* p) { return static_cast<std::uint32_t>(loadLittleEndian(p, 4)); }

// Indexes at or above entries are invalid even though the array has 256 places; the pixel readers
// test each index against entries before they use it.
struct Palette {
  std::uint32_t entries = 0;
  std::uint8_t bgr[256][3] = {};
};

// One colour channel of a bit-field pixel: its mask position and the table
// that takes its value to 8 bits.
struct Channel {
  unsigned shift = 0;
  unsigned bits = 0;
  std::uint32_t mask = 0;
  // Holds 2^bits values, indexed by the channel value after shifting; stays empty for channels of
  // 8 bits or more.
  std::vector<std::uint8_t> to8;  // below 8 bits
};

// The mask must not be 0: countr_zero would give 32, and shifting a 32-bit value by 32 is
// undefined. Shifted down, an unbroken mask is 2^n - 1 and shares no bit with its successor:
// 0x03e0 gives 0x1f, and 0x1f & 0x20 is 0. A broken mask 0x50 gives 5, and 5 & 6 is 4. A full
// 32-bit mask wraps to 0 and passes.
bool contiguous(std::uint32_t mask) {
  const std::uint32_t shifted = mask >> std::countr_zero(mask);
  return (shifted & (shifted + 1)) == 0;
}

// A value of n bits widened to 8 by repeating its bits from the top (5 bits
// abcde give abcdeabc, 6 bits abcdef give abcdefab), as ImageMagick and most
// readers do; of a wider value the top 8 bits are kept.
Channel makeChannel(std::uint32_t mask) {
  Channel channel;
  channel.mask = mask;
  channel.shift = static_cast<unsigned>(std::countr_zero(mask));
  channel.bits = static_cast<unsigned>(std::popcount(mask));
  if (channel.bits >= 8) return channel;
  channel.to8.resize(std::size_t{1} << channel.bits);
  for (unsigned v = 0; v < channel.to8.size(); ++v) {
    unsigned wide = 0;
    // For 5 bits and v = 19 (10011), the value moved to the top is 152; the passes add 152 and 152
    // >> 5 = 4, giving 156 (10011100). The step is the channel's bit count, so a mask of 0 would
    // never end this loop; readLayout refuses such masks.
    for (int filled = 0; filled < 8; filled += static_cast<int>(channel.bits))
      wide |= (v << (8 - static_cast<int>(channel.bits))) >> filled;
    channel.to8[v] = static_cast<std::uint8_t>(wide);
  }
  return channel;
}

std::uint8_t channelValue(const Channel& channel, std::uint32_t pixel) {
  const std::uint32_t v = (pixel & channel.mask) >> channel.shift;
  // A 10-bit value of 1023 is shifted by 2 and gives 255. A narrower value is below 2^bits after
  // masking and shifting, so it stays inside the table.
  return channel.bits >= 8 ? static_cast<std::uint8_t>(v >> (channel.bits - 8)) : channel.to8[v];
}

// What the pixel readers need from the headers. The height is a magnitude with its sign kept in
// topDown, and 64 bits let readLayout negate a biHeight of -2^31 without overflow.
struct Layout {
  std::uint32_t headerSize = 0;
  std::int64_t width = 0, height = 0;
  unsigned bitCount = 0;
  std::uint32_t compression = 0;
  bool topDown = false;
  std::uint32_t masks[3] = {};  // red, green, blue
  std::uint64_t pixelOffset = 0;
  // Bytes of one uncompressed row in the file, a multiple of 4. The output picture has its own
  // stride from bgrRowStride, so the two must not be mixed.
  std::uint64_t rowStride = 0;
};

// Pixel (row, column) of a 24-bit picture.
std::uint8_t* pixelAt(BmpPicture& picture, std::int64_t row, std::int64_t column) {
  // Nothing is checked here: callers keep row and column inside the picture. The factors are
  // widened before multiplying, so a large picture does not overflow int.
  return picture.pixels.data() +
         static_cast<std::uint64_t>(row) * bgrRowStride(static_cast<std::uint64_t>(picture.width)) +
         static_cast<std::uint64_t>(column) * 3;
}

void putColour(std::uint8_t* out, const std::uint8_t* bgr) {
  out[0] = bgr[0];
  out[1] = bgr[1];
  out[2] = bgr[2];
}

// Needs no bounds test on the file data, since readLayout has compared the height with the number
// of whole rows after the pixel offset. On an error the picture is left partly filled, and
// decodeBmp discards it.
BmpError readIndexed(const std::uint8_t* data, const Layout& layout, const Palette& palette, BmpPicture& picture) {
  const unsigned bits = layout.bitCount;
  const unsigned perByte = 8 / bits;
  const unsigned valueMask = (1u << bits) - 1;
  for (std::int64_t r = 0; r < layout.height; ++r) {
    const std::uint8_t* row = data + layout.pixelOffset + static_cast<std::uint64_t>(r) * layout.rowStride;
    for (std::int64_t c = 0; c < layout.width; ++c) {
      const std::uint8_t byte = row[c / perByte];
      // The leftmost pixel sits in the highest bits. With 2 bits per pixel, column 5 is in byte 1
      // at place 1, so the shift is 8 - 2 * 2 = 4.
      const unsigned shift = 8 - bits * (static_cast<unsigned>(c % perByte) + 1);
      const unsigned index = (byte >> shift) & valueMask;
      // A palette may be shorter than 2^bits: with 16 entries at 8 bits per pixel, index 16 is
      // refused.
      if (index >= palette.entries) return BmpError::paletteIndexOutOfRange;
      putColour(pixelAt(picture, r, c), palette.bgr[index]);
    }
  }
  return BmpError::none;
}

BmpError readDirect(const std::uint8_t* data, const Layout& layout, BmpPicture& picture) {
  const unsigned bytes = layout.bitCount / 8;
  Channel red, green, blue;
  // 24-bit pictures have no masks. Theirs are still 0 here, and makeChannel must not be given 0.
  if (bytes != 3) {
    red = makeChannel(layout.masks[0]);
    green = makeChannel(layout.masks[1]);
    blue = makeChannel(layout.masks[2]);
  }
  for (std::int64_t r = 0; r < layout.height; ++r) {
    const std::uint8_t* row = data + layout.pixelOffset + static_cast<std::uint64_t>(r) * layout.rowStride;
    for (std::int64_t c = 0; c < layout.width; ++c) {
      const std::uint8_t* in = row + c * bytes;
      std::uint8_t* out = pixelAt(picture, r, c);
      // The file already stores these bytes in the output's order, blue first.
      if (bytes == 3) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        continue;
      }
      // Bits outside the three masks, such as a fourth channel in 32-bit pixels, are dropped by
      // channelValue.
      const std::uint32_t pixel = bytes == 2 ? load16(in) : load32(in);
      out[0] = channelValue(blue, pixel);
      out[1] = channelValue(green, pixel);
      out[2] = channelValue(red, pixel);
    }
  }
  return BmpError::none;
}

// RLE8 and RLE4 (bottom-up only). Pixels the stream skips over (delta and
// early end-of-line codes) take palette entry 0. A run may reach into the
// padding of its row (up to the row stride of the uncompressed picture, as
// ImageMagick codes every row), whose pixels are dropped. Without a picture
// the stream is only checked, so that a few bytes of garbage claiming a huge
// picture are refused before the picture is allocated.
BmpError readRle(const std::uint8_t* data, std::size_t size, const Layout& layout, const Palette& palette,
                 BmpPicture* picture) {
  // Entry 0 exists because readLayout refuses an empty palette.
  if (picture != nullptr)
    for (std::int64_t r = 0; r < layout.height; ++r)
      for (std::int64_t c = 0; c < layout.width; ++c) putColour(pixelAt(*picture, r, c), palette.bgr[0]);
  const bool rle4 = layout.compression == biRle4;
  std::uint64_t pos = layout.pixelOffset;
  std::int64_t x = 0, y = 0;
  // The row width in pixels with padding counted. An RLE4 picture 5 pixels wide has a stride of 4
  // bytes, so runs may reach x = 8.
  const auto paddedWidth = static_cast<std::int64_t>(layout.rowStride * 8 / layout.bitCount);
  // The index is tested before the pixel is dropped, so a bad index in the padding or in the check
  // without a picture still fails. x advances either way; callers must have checked y and the
  // run's length.
  const auto put = [&](unsigned index) {
    if (index >= palette.entries) return BmpError::paletteIndexOutOfRange;
    if (picture != nullptr && x < layout.width) putColour(pixelAt(*picture, y, x), palette.bgr[index]);
    ++x;
    return BmpError::none;
  };
  for (;;) {
    // pos never passes size: it starts at an offset of at most size, and each advance follows a
    // length test. The unsigned subtraction therefore cannot wrap. Each round consumes at least
    // two bytes, so the loop ends.
    if (size - pos < 2) return BmpError::rleTruncated;
    const unsigned count = data[pos];
    const unsigned value = data[pos + 1];
    pos += 2;
    if (count > 0) {
      // An encoded run: count pixels of one index (RLE4: two alternating).
      if (y >= layout.height || x + count > paddedWidth) return BmpError::rleOutsidePicture;
      for (unsigned i = 0; i < count; ++i) {
        // In RLE4 the high half comes first: count 3 with value 0x5A gives 5, 10, 5.
        const unsigned index = rle4 ? ((i % 2 == 0) ? value >> 4 : value & 15) : value;
        if (const BmpError e = put(index); e != BmpError::none) return e;
      }
    } else if (value == 0) {  // end of line
      x = 0;
      // y may equal the height, so an end of line after the last row is accepted. Any run or delta
      // that follows is then refused by its own test of y.
      if (++y > layout.height) return BmpError::rleOutsidePicture;
    } else if (value == 1) {  // end of picture: refused before the last row
      // With 3 rows, ending at y = 1 is refused and ending at y = 2 accepted, even if that last
      // row is incomplete; its remaining pixels keep entry 0.
      return y + 1 < layout.height ? BmpError::rleEndsEarly : BmpError::none;
    } else if (value == 2) {  // delta: move right and up
      if (size - pos < 2) return BmpError::rleTruncated;
      x += data[pos];
      y += data[pos + 1];
      pos += 2;
      // x may equal the width, a position just past the row's last pixel. Unlike a run, a delta
      // may not end further inside the padding.
      if (x > layout.width || y >= layout.height) return BmpError::rleOutsidePicture;
    } else {  // an absolute run of `value` indexes, padded to 16 bits
      // Five RLE4 indexes take 3 bytes and are stored in 4. The length test uses the padded size,
      // so a missing pad byte counts as truncation.
      const std::uint64_t bytes = rle4 ? (value + 1) / 2 : value;
      const std::uint64_t padded = (bytes + 1) & ~std::uint64_t{1};
      if (size - pos < padded) return BmpError::rleTruncated;
      if (y >= layout.height || x + value > paddedWidth) return BmpError::rleOutsidePicture;
      for (unsigned i = 0; i < value; ++i) {
        const unsigned byte = data[pos + (rle4 ? i / 2 : i)];
        const unsigned index = rle4 ? ((i % 2 == 0) ? byte >> 4 : byte & 15) : byte;
        if (const BmpError e = put(index); e != BmpError::none) return e;
      }
      pos += padded;
    }
  }
}

// Each length test stands before the loads that depend on it, so the order of the steps matters.
// The info fields are stored before they are judged: after a refusal the caller still sees what
// had been read up to that point. The first failed test decides the error.
BmpError readLayout(const std::uint8_t* data, std::size_t size, std::uint64_t pixelByteLimit, Layout& layout,
                    Palette& palette, BmpInfo& info) {
  info.fileSize = size;
  if (size < 14) return BmpError::truncatedFileHeader;
  if (data[0] != 'B' || data[1] != 'M') return BmpError::badSignature;
  info.bfSize = load32(data + 2);
  info.bfOffBits = load32(data + 10);
  // 18 bytes are the file header and the 4-byte size field of the info header, enough to learn how
  // long the rest must be.
  if (size < 18) return BmpError::truncatedInfoHeader;
  const std::uint32_t headerSize = load32(data + 14);
  info.biSize = headerSize;
  if (headerSize != 12 && headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 &&
      headerSize != 124)
    return BmpError::unsupportedHeaderSize;
  if (size < 14 + std::uint64_t{headerSize}) return BmpError::truncatedInfoHeader;
  const std::uint8_t* h = data + 14;
  layout.headerSize = headerSize;
  unsigned planes = 0;
  std::uint32_t clrUsed = 0;
  // The 12-byte header has unsigned 16-bit sizes at other offsets and no compression, image size
  // or colour count, so those keep their zero defaults and the picture is bottom-up.
  if (headerSize == 12) {
    layout.width = load16(h + 4);
    layout.height = load16(h + 6);
    planes = load16(h + 8);
    layout.bitCount = load16(h + 10);
    info.biWidth = static_cast<std::int32_t>(layout.width);
    info.biHeight = static_cast<std::int32_t>(layout.height);
  } else {
    const auto width = static_cast<std::int32_t>(load32(h + 4));
    const auto height = static_cast<std::int32_t>(load32(h + 8));
    info.biWidth = width;
    info.biHeight = height;
    layout.width = width;
    layout.topDown = height < 0;
    // Widened before the negation: -2^31 becomes 2^31 here, which the height test below refuses.
    layout.height = height < 0 ? -std::int64_t{height} : height;
    planes = load16(h + 12);
    layout.bitCount = load16(h + 14);
    layout.compression = load32(h + 16);
    info.biSizeImage = load32(h + 20);
    clrUsed = load32(h + 32);
    info.biClrUsed = clrUsed;
  }
  info.biPlanes = static_cast<std::uint16_t>(planes);
  info.biBitCount = static_cast<std::uint16_t>(layout.bitCount);
  info.biCompression = layout.compression;
  info.topDown = layout.topDown;
  if (planes != 1) return BmpError::badPlanes;
  if (layout.width <= 0) return BmpError::badWidth;
  // A biHeight of -2^31 has no positive counterpart in the field.
  if (layout.height == 0 || layout.height > INT32_MAX) return BmpError::badHeight;
  const std::uint32_t compression = layout.compression;
  if (compression != biRgb && compression != biRle8 && compression != biRle4 && compression != biBitfields)
    return BmpError::unsupportedCompression;
  const unsigned bits = layout.bitCount;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return BmpError::badBitCount;
  // Relies on the two tests above having limited both values. Plain biRgb goes with every accepted
  // bit count.
  if ((compression == biRle8 && bits != 8) || (compression == biRle4 && bits != 4) ||
      (compression == biBitfields && bits != 16 && bits != 32))
    return BmpError::compressionBitCountMismatch;
  if ((compression == biRle8 || compression == biRle4) && layout.topDown) return BmpError::topDownRle;

  std::uint64_t headersEnd = 14 + std::uint64_t{headerSize};
  if (compression == biBitfields) {
    // Offset 40 serves both cases. In headers of 52 bytes or more the masks lie inside the header,
    // whose length is already checked; after a 40-byte header they are extra bytes that need their
    // own test and move headersEnd from 54 to 66.
    const std::uint8_t* m = h + 40;
    if (headerSize == 40) {
      // The three masks follow the 40-byte header.
      if (size < headersEnd + 12) return BmpError::truncatedBitMasks;
      headersEnd += 12;
    }
    for (int i = 0; i < 3; ++i) layout.masks[i] = load32(m + 4 * i);
  } else if (bits == 16) {
    // Without bit fields, 16-bit pixels hold 5 bits for each colour and the top bit is unused.
    layout.masks[0] = 0x7c00, layout.masks[1] = 0x03e0, layout.masks[2] = 0x001f;
  } else if (bits == 32) {
    layout.masks[0] = 0xff0000, layout.masks[1] = 0xff00, layout.masks[2] = 0xff;
  }
  if (bits == 16 || bits == 32) {
    info.redMask = layout.masks[0], info.greenMask = layout.masks[1], info.blueMask = layout.masks[2];
    // Computed in 64 bits because a shift by 32 would be undefined in 32; for 16-bit pixels the
    // limit is 0xffff.
    const std::uint64_t limit = (std::uint64_t{1} << bits) - 1;
    std::uint32_t seen = 0;
    for (const std::uint32_t mask : layout.masks) {
      // The test for 0 must come before contiguous, which cannot take 0. seen gathers the earlier
      // masks, so a bit claimed by two colours is found at the second one.
      if (mask == 0 || mask > limit || !contiguous(mask) || (mask & seen) != 0) return BmpError::badBitMasks;
      seen |= mask;
    }
  }

  const std::uint64_t offset = info.bfOffBits;
  if (bits <= 8) {
    const std::uint32_t maxEntries = 1u << bits;
    const unsigned entrySize = headerSize == 12 ? 3 : 4;
    std::uint64_t entries = 0;
    if (headerSize == 12) {
      // The core header has no entry count: the palette fills the gap up to
      // the pixel array, at most 2^bits entries.
      if (offset < headersEnd) return BmpError::badPixelOffset;
      // A remainder smaller than an entry is ignored. With headersEnd at 26, an offset of 74
      // leaves 48 bytes, which is 16 entries.
      entries = (offset - headersEnd) / entrySize;
      if (entries > maxEntries) entries = maxEntries;
    } else {
      entries = clrUsed == 0 ? maxEntries : clrUsed;
      if (entries > maxEntries) return BmpError::paletteTooLarge;
    }
    // No entries can result only from a 12-byte header whose gap is under 3 bytes.
    if (entries == 0 || size < headersEnd + entries * entrySize) return BmpError::truncatedPalette;
    palette.entries = static_cast<std::uint32_t>(entries);
    // Copies blue, green and red; the fourth byte of a 4-byte entry is skipped.
    for (std::uint64_t i = 0; i < entries; ++i) std::memcpy(palette.bgr[i], data + headersEnd + i * entrySize, 3);
    headersEnd += entries * entrySize;
    info.paletteEntries = palette.entries;
  }
  // A gap between the headers and the pixels is allowed. An offset equal to size passes here and
  // fails later as truncated pixels or truncated RLE data.
  if (offset < headersEnd || offset > size) return BmpError::badPixelOffset;
  layout.pixelOffset = offset;

  // 64-bit sizes: width < 2^31 and bits <= 32 keep every product below 2^63.
  const auto width = static_cast<std::uint64_t>(layout.width);
  const auto height = static_cast<std::uint64_t>(layout.height);
  // The limit applies to the 24-bit output, not to the file's own pixel array. Dividing the limit
  // avoids forming a product that might overflow, and the width is tested before its stride is
  // computed.
  if (width > maxPictureWidth || height > pixelByteLimit / bgrRowStride(width)) return BmpError::pictureTooLarge;
  // Rounds the row's bits up to whole 32-bit words: 33 pixels of 1 bit give 64 / 32 * 4 = 8 bytes.
  layout.rowStride = (width * bits + 31) / 32 * 4;
  info.rowStride = layout.rowStride;
  if (compression == biRgb || compression == biBitfields) {
    // RLE data has no length known in advance, so readRle tests it as it goes.
    if (height > (size - offset) / layout.rowStride) return BmpError::truncatedPixels;
  }
  return BmpError::none;
}

}  // namespace

// Runs the same header tests as decodeBmp but reads no pixels, so success here does not rule out a
// bad palette index or broken RLE data. The caller's limit can lower maxPixelArrayBytes but not
// raise it.
BmpError readBmpHeaders(const std::uint8_t* data, std::size_t size, BmpInfo& info, std::uint64_t pixelByteLimit) {
  info = BmpInfo{};
  Layout layout;
  Palette palette;
  return readLayout(data, size, std::min(pixelByteLimit, maxPixelArrayBytes), layout, palette, info);
}

BmpError decodeBmp(const std::uint8_t* data, std::size_t size, BmpPicture& picture, BmpInfo* info,
                   std::uint64_t pixelByteLimit) {
  // Emptied first, so after any error the caller holds an empty picture and not an earlier one.
  picture = BmpPicture{};
  BmpInfo localInfo;
  BmpInfo& fields = info != nullptr ? *info : localInfo;
  fields = BmpInfo{};
  Layout layout;
  Palette palette;
  BmpError error = readLayout(data, size, std::min(pixelByteLimit, maxPixelArrayBytes), layout, palette, fields);
  if (error != BmpError::none) return error;
  const bool rle = layout.compression == biRle8 || layout.compression == biRle4;
  // The first of two passes over the RLE data. The second takes the same path through the stream
  // and differs in writing the pixels.
  if (rle && (error = readRle(data, size, layout, palette, nullptr)) != BmpError::none) return error;
  BmpPicture result;
  result.width = static_cast<int>(layout.width);
  result.height = static_cast<int>(layout.height);
  result.topDown = layout.topDown;
  // The zeros remain in any padding at the end of a row, since the readers write just the pixels
  // themselves.
  result.pixels.assign(
      bgrRowStride(static_cast<std::uint64_t>(layout.width)) * static_cast<std::uint64_t>(layout.height), 0);
  if (rle)
    error = readRle(data, size, layout, palette, &result);
  else if (layout.bitCount <= 8)
    error = readIndexed(data, layout, palette, result);
  else
    error = readDirect(data, layout, result);
  if (error != BmpError::none) return error;
  picture = std::move(result);
  return BmpError::none;
}

}  // namespace brenvik
