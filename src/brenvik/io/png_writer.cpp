/*
 * Encodes a picture into a complete PNG in memory in two stages: the pixels are first copied into
 * a packed R,G,B array, then libspng encodes that array in one call. A failure to create the
 * encoder, to set the header or to encode leaves as a PictureFailure, so the caller gets a
 * finished file or an exception.
 */
#include <brenvik/io/png_writer.h>

#include <brenvik/io/picture_file.h>

#include <spng.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace brenvik {

std::vector<std::uint8_t> encodePng(const BmpPicture& picture) {
  const std::size_t width = static_cast<std::size_t>(picture.width);
  const std::size_t stride = bgrRowStride(width);
  // No fill bytes here, unlike the source rows: at width 3 a row takes 9 bytes in this array and
  // 12 in the picture.
  std::vector<std::uint8_t> rgb(width * 3 * static_cast<std::size_t>(picture.height));
  for (int r = 0; r < picture.height; ++r) {
    // In a bottom-up picture of height 3, output row 0 comes from stored row 2.
    const int stored = picture.topDown ? r : picture.height - 1 - r;
    const std::uint8_t* in = picture.pixels.data() + stride * static_cast<std::size_t>(stored);
    std::uint8_t* out = rgb.data() + width * 3 * static_cast<std::size_t>(r);
    for (std::size_t c = 0; c < width; ++c, in += 3, out += 3) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
  }
  const std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
  if (!ctx) throw PictureFailure(PictureError::cannotMakePngEncoder, 0, {PngError::outOfMemory});
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(picture.width);
  ihdr.height = static_cast<std::uint32_t>(picture.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  int error = spng_set_ihdr(ctx.get(), &ihdr);
  // SPNG_FMT_PNG says the samples already have the header's layout, so the R,G,B order made above
  // is written as is; finalizing adds the closing IEND chunk.
  if (error == 0) error = spng_encode_image(ctx.get(), rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  if (error != 0)
    throw PictureFailure(PictureError::pngEncodingFailed, 0, {PngError::refusedByLibspng, spng_strerror(error)});
  std::size_t length = 0;
  void* buffer = spng_get_png_buffer(ctx.get(), &length, &error);
  if (buffer == nullptr)
    throw PictureFailure(PictureError::pngEncodingFailed, 0, {PngError::refusedByLibspng, spng_strerror(error)});
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::vector<std::uint8_t> file(bytes, bytes + length);
  // The fetched buffer belongs to the caller, not to the context, so it is released here once
  // copied.
  std::free(buffer);
  return file;
}

}  // namespace brenvik
