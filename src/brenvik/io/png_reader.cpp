#include <brenvik/io/png_reader.h>

#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace brenvik {

namespace {

struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

// Ancillary chunks the reader keeps (text, profiles) are held in memory by
// libspng; a few kilobytes of file must not claim gigabytes that way.
constexpr std::size_t chunkCacheLimit = std::size_t{64} << 20;

// libspng's code as the reader's error: the causes the reader names, and
// libspng's own reason for the rest.
PngFailure fromLibspng(int code) {
  switch (code) {
    case 0: return {};
    case SPNG_ESIGNATURE: return {PngError::notPng};
    case SPNG_IO_EOF:
    case SPNG_EOF: return {PngError::cutShort};
    case SPNG_IO_ERROR: return {PngError::unreadable};
    case SPNG_ECHUNK_CRC: return {PngError::chunkCrcMismatch};
    case SPNG_ECHUNK_STDLEN: return {PngError::chunkLengthOutOfRange};
    case SPNG_EMEM: return {PngError::outOfMemory};
  }
  return {PngError::refusedByLibspng, spng_strerror(code)};
}

bool failed(const PngFailure& failure) { return failure.error != PngError::none; }

std::uint32_t loadBig32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Walks the chunks after the signature, checking that each lies inside the
// file and that its CRC matches, up to IEND (or only the first chunk).
PngFailure checkChunks(const std::uint8_t* data, std::size_t size, bool firstOnly) {
  std::size_t at = sizeof pngSignature;
  for (;;) {
    if (size - at < 12) return {PngError::cutShort};
    const std::uint64_t length = loadBig32(data + at);
    if (length > 0x7fffffffu) return {PngError::chunkLengthOutOfRange};
    if (size - at - 12 < length) return {PngError::cutShort};
    const std::uint8_t* type = data + at + 4;
    const auto crc = static_cast<std::uint32_t>(::crc32(::crc32(0L, Z_NULL, 0), type, static_cast<uInt>(length + 4)));
    if (crc != loadBig32(type + 4 + length)) return {PngError::chunkCrcMismatch};
    at += 12 + length;
    if (firstOnly || std::memcmp(type, "IEND", 4) == 0) return {};
  }
}

// Opens a decoder on the bytes and reads the header.
PngFailure openDecoder(const std::uint8_t* data, std::size_t size, std::uint64_t pixelByteLimit, Context& ctx,
                       PngInfo& info) {
  info = PngInfo{};
  if (!hasPngSignature(data, size)) return {PngError::notPng};
  if (const PngFailure f = checkChunks(data, size, true); failed(f)) return f;
  ctx.reset(spng_ctx_new(0));
  if (!ctx) return {PngError::outOfMemory};
  if (int e = spng_set_png_buffer(ctx.get(), data, size)) return fromLibspng(e);
  spng_set_image_limits(ctx.get(), static_cast<std::uint32_t>(maxPictureWidth), INT32_MAX);
  spng_set_chunk_limits(ctx.get(), chunkCacheLimit, chunkCacheLimit);
  spng_ihdr ihdr{};
  if (int e = spng_get_ihdr(ctx.get(), &ihdr)) return fromLibspng(e);
  info.width = ihdr.width;
  info.height = ihdr.height;
  info.bitDepth = ihdr.bit_depth;
  info.colourType = ihdr.color_type;
  info.interlaced = ihdr.interlace_method != 0;
  const std::uint64_t width = ihdr.width, height = ihdr.height;
  if (width == 0 || height == 0 || width > maxPictureWidth ||
      height > std::min(pixelByteLimit, maxPixelArrayBytes) / bgrRowStride(width))
    return {PngError::pictureTooLarge};
  return {};
}

// round(v * 255 / 65535) for 16-bit samples.
std::uint8_t to8(std::uint16_t v) { return static_cast<std::uint8_t>((std::uint32_t{v} * 255 + 32767) / 65535); }

// One decoded row (R,G,B 8-bit, or R,G,B,A 16-bit host-endian) as B,G,R.
void storeRow(const std::uint8_t* in, bool wide, std::uint32_t width, std::uint8_t* out) {
  for (std::uint32_t c = 0; c < width; ++c, out += 3) {
    if (wide) {
      std::uint16_t rgba[4];
      std::memcpy(rgba, in + std::size_t{c} * 8, 8);
      out[0] = to8(rgba[2]);
      out[1] = to8(rgba[1]);
      out[2] = to8(rgba[0]);
    } else {
      out[0] = in[std::size_t{c} * 3 + 2];
      out[1] = in[std::size_t{c} * 3 + 1];
      out[2] = in[std::size_t{c} * 3];
    }
  }
}

// Whether every pixel of a palette picture names an entry of its palette:
// libspng shows an index beyond the palette as black, so the indices are
// decoded once as they are stored (1, 2, 4 or 8 bits) and checked before the
// colours are.
PngFailure checkPaletteIndices(const std::uint8_t* data, std::size_t size, std::uint64_t pixelByteLimit,
                               const PngInfo& fields) {
  Context ctx;
  PngInfo again;
  if (const PngFailure f = openDecoder(data, size, pixelByteLimit, ctx, again); failed(f)) return f;
  spng_plte plte{};
  if (int e = spng_get_plte(ctx.get(), &plte)) return fromLibspng(e);
  if (int e = spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE)) return fromLibspng(e);
  const unsigned depth = fields.bitDepth, mask = (1u << depth) - 1;
  std::vector<std::uint8_t> row((std::size_t{fields.width} * depth + 7) / 8);
  for (;;) {
    // Zero is a valid index (a palette has at least one entry): a row the
    // decoder fills only in part shows no false index.
    std::fill(row.begin(), row.end(), 0);
    const int e = spng_decode_row(ctx.get(), row.data(), row.size());
    if (e != 0 && e != SPNG_EOI) return fromLibspng(e);
    for (std::size_t c = 0; c < fields.width; ++c) {
      const std::size_t bit = c * depth;
      const unsigned index = (row[bit / 8] >> (8 - depth - bit % 8)) & mask;
      if (index >= plte.n_entries) return {PngError::paletteIndexBeyondPalette};
    }
    if (e == SPNG_EOI) return {};
  }
}

}  // namespace

bool hasPngSignature(const std::uint8_t* data, std::size_t size) {
  return size >= sizeof pngSignature && std::memcmp(data, pngSignature, sizeof pngSignature) == 0;
}

const char* pngErrorMessage(const PngFailure& failure) {
  switch (failure.error) {
    case PngError::none: return "no error";
    case PngError::notPng: return "not a PNG file (no PNG signature)";
    case PngError::cutShort: return "PNG file cut short";
    case PngError::unreadable: return "PNG file unreadable";
    case PngError::chunkCrcMismatch: return "PNG chunk damaged (CRC mismatch)";
    case PngError::chunkLengthOutOfRange: return "PNG chunk length out of range";
    case PngError::outOfMemory: return "out of memory";
    case PngError::pictureTooLarge:
      return "picture too large (over 67108863 pixels wide, or 24-bit pixel array over the limit, 2^31 bytes unless "
             "set lower)";
    case PngError::paletteIndexBeyondPalette: return "PNG pixel's palette index beyond the palette";
    case PngError::refusedByLibspng: break;
  }
  return failure.libspngReason != nullptr ? failure.libspngReason : "PNG file refused";
}

PngFailure readPngHeader(const std::uint8_t* data, std::size_t size, PngInfo& info, std::uint64_t pixelByteLimit) {
  Context ctx;
  return openDecoder(data, size, pixelByteLimit, ctx, info);
}

PngFailure decodePng(const std::uint8_t* data, std::size_t size, BmpPicture& picture, PngInfo* info,
                     std::uint64_t pixelByteLimit) {
  picture = BmpPicture{};
  PngInfo localInfo;
  PngInfo& fields = info != nullptr ? *info : localInfo;
  Context ctx;
  if (const PngFailure f = openDecoder(data, size, pixelByteLimit, ctx, fields); failed(f)) return f;
  if (const PngFailure f = checkChunks(data, size, false); failed(f)) return f;
  if (fields.colourType == SPNG_COLOR_TYPE_INDEXED)
    if (const PngFailure f = checkPaletteIndices(data, size, pixelByteLimit, fields); failed(f)) return f;
  const bool wide = fields.bitDepth == 16;
  const int format = wide ? SPNG_FMT_RGBA16 : SPNG_FMT_RGB8;
  if (int e = spng_decode_image(ctx.get(), nullptr, 0, format, SPNG_DECODE_PROGRESSIVE)) return fromLibspng(e);
  spng_trns trns{};  // the chunks before the picture data are read by now
  fields.hasAlpha = fields.colourType == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                    fields.colourType == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA || spng_get_trns(ctx.get(), &trns) == 0;
  const std::uint32_t width = fields.width, height = fields.height;
  const std::size_t stride = bgrRowStride(width);
  const std::size_t total = stride * height;
  std::vector<std::uint8_t> pixels;  // rows top first while decoding
  std::vector<std::uint8_t> row(std::size_t{width} * (wide ? 8 : 3));
  if (fields.interlaced) {
    // The passes fill each row in turn: the whole picture is needed at once.
    pixels.assign(total, 0);
    std::vector<std::uint8_t> image(row.size() * height);
    for (;;) {
      spng_row_info ri{};
      int e = spng_get_row_info(ctx.get(), &ri);
      if (e == SPNG_EOI) break;
      if (e != 0) return fromLibspng(e);
      e = spng_decode_row(ctx.get(), image.data() + row.size() * ri.row_num, row.size());
      if (e != 0 && e != SPNG_EOI) return fromLibspng(e);
      if (e == SPNG_EOI) break;
    }
    for (std::uint32_t r = 0; r < height; ++r)
      storeRow(image.data() + row.size() * r, wide, width, pixels.data() + stride * r);
  } else {
    pixels.reserve(total);  // touched row by row: a file that ends early costs what it holds
    for (std::uint32_t r = 0; r < height; ++r) {
      const int e = spng_decode_row(ctx.get(), row.data(), row.size());
      if (e != 0 && !(e == SPNG_EOI && r + 1 == height)) return fromLibspng(e == SPNG_EOI ? SPNG_EOF : e);
      pixels.resize(pixels.size() + stride);
      storeRow(row.data(), wide, width, pixels.data() + stride * r);
    }
  }
  // Bottom row first, as in an ordinary BMP.
  std::vector<std::uint8_t> swap(stride);
  for (std::size_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    std::memcpy(swap.data(), pixels.data() + top * stride, stride);
    std::memcpy(pixels.data() + top * stride, pixels.data() + bottom * stride, stride);
    std::memcpy(pixels.data() + bottom * stride, swap.data(), stride);
  }
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  picture.topDown = false;
  picture.pixels = std::move(pixels);
  return {};
}

const char* pngColourTypeName(unsigned colourType) {
  switch (colourType) {
    case 0: return "grey";
    case 2: return "RGB";
    case 3: return "palette";
    case 4: return "grey + alpha";
    case 6: return "RGB + alpha";
  }
  return "other";
}

}  // namespace brenvik
