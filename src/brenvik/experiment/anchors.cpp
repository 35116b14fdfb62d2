/*
 * Codes a BMP-style pixel array with a chosen outside codec and decodes it again, giving back the
 * coded bytes, the decoded pixels in the caller's own layout and the seconds each direction took.
 * The table anchorFacts drives the small queries and the checks, and codeWithAnchor tests
 * availability, setting, pixel format and size before it hands over to one coding function per
 * library. Each of those turns the rows into upright RGB, runs the encoder and then the decoder on
 * the bytes just made, and writes the result into a copy of the original array. Library functions
 * are reached through tables opened on first use, so the availability test has to come before any
 * of them is called.
 */
#include <brenvik/experiment/anchors.h>

#include <brenvik/failure.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#if BRENVIK_HAVE_LIBJPEG
#include <csetjmp>
// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>
#endif
#if BRENVIK_HAVE_LIBWEBP
#include <webp/decode.h>
#include <webp/encode.h>
#endif
#if BRENVIK_HAVE_LIBAVIF
#include <avif/avif.h>
#endif
#if BRENVIK_HAVE_LIBJXL
#include <jxl/decode.h>
#include <jxl/encode.h>
#endif
#include <brenvik/experiment/detail/opened_library.h>

namespace brenvik {

namespace {

// One row of the table below: what can be said of a codec without opening its library.
struct AnchorFacts {
  AnchorCodec codec;
  const char* name;
  const char* setting;
  // Both ends are allowed values; checkAnchorSetting compares with >= and <=.
  double lowest, highest;  // the setting's range
  bool whole;              // whole numbers only
  const char* library;
  // Settled when the program is built. A library that was built in can still fail to open at run
  // time, which loadFailure reports separately.
  bool available;
};

#if BRENVIK_HAVE_LIBJPEG
// These constants let the table name every codec in every build, so names and setting ranges can
// be asked for even where the library is absent.
constexpr bool haveJpeg = true;
#else
constexpr bool haveJpeg = false;
#endif
#if BRENVIK_HAVE_LIBWEBP
constexpr bool haveWebp = true;
#else
constexpr bool haveWebp = false;
#endif
#if BRENVIK_HAVE_LIBAVIF
constexpr bool haveAvif = true;
#else
constexpr bool haveAvif = false;
#endif
#if BRENVIK_HAVE_LIBJXL
constexpr bool haveJxl = true;
#else
constexpr bool haveJxl = false;
#endif

// The order of the rows is the order anchorCodecs returns, and the first row is also what factsOf
// falls back to.
constexpr AnchorFacts anchorFacts[] = {
    {AnchorCodec::jpeg, "jpeg", "quality", 1, 100, true, "libjpeg", haveJpeg},
    {AnchorCodec::jpegOpt, "jpeg-opt", "quality", 1, 100, true, "libjpeg", haveJpeg},
    {AnchorCodec::jpegProg, "jpeg-prog", "quality", 1, 100, true, "libjpeg", haveJpeg},
    {AnchorCodec::jpegFlat, "jpeg-flat", "step", 1, 255, true, "libjpeg", haveJpeg},
    {AnchorCodec::webp, "webp", "quality", 0, 100, false, "libwebp", haveWebp},
    {AnchorCodec::avif, "avif", "quantizer", 0, 63, true, "libavif (with libaom)", haveAvif},
    {AnchorCodec::jxl, "jxl", "distance", 0.1, 25, false, "libjxl", haveJxl},
};

// A linear search of the table. A codec without a row gets the first row, so a new enumerator
// needs a row here or it is treated as jpeg.
const AnchorFacts& factsOf(AnchorCodec codec) {
  for (const AnchorFacts& f : anchorFacts)
    if (f.codec == codec) return f;
  return anchorFacts[0];
}

[[maybe_unused]] double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// BMP rows are padded to a multiple of 4 bytes. A width of 5 at 24 bits is 120 bits; adding 31 and
// clearing the low five bits gives 128, so the stride is 16 bytes, 15 of pixels and 1 of padding.
[[maybe_unused]] std::size_t rowStrideOf(int width, int bitCount) {
  return static_cast<std::size_t>(
      ((static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(bitCount) + 31u) & ~31u) >> 3);
}

// The picture as R, G, B bytes, top row first (the BMP's rows are bottom-up).
[[maybe_unused]] std::vector<std::uint8_t> uprightRgb(const std::uint8_t* pixels, int width, int height, int bitCount) {
  const std::size_t stride = rowStrideOf(width, bitCount);
  const int bytes = bitCount / 8;
  // The rows here are packed, width * 3 bytes each with no padding. The coding functions pass that
  // same figure to the libraries as the row length.
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  for (int y = 0; y < height; ++y) {
    // Upright row 0 is the last row stored, height - 1.
    const std::uint8_t* in = pixels + static_cast<std::size_t>(height - 1 - y) * stride;
    std::uint8_t* out = rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3;
    for (int x = 0; x < width; ++x, in += bytes, out += 3) {
      // Stored pixels are B, G, R, so bytes 0 and 2 change places. In a 32-bit picture the fourth
      // byte is stepped over and not passed to any codec.
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
  }
  return rgb;
}

// The R, G, B bytes (top row first) back into a copy of the pixel array.
[[maybe_unused]] std::vector<std::uint8_t> pixelArrayOf(const std::uint8_t* rgb, std::size_t rgbStride, int channels,
                                                        const std::uint8_t* original, int width, int height,
                                                        int bitCount) {
  const std::size_t stride = rowStrideOf(width, bitCount);
  // Starting from a copy of the original keeps what the codecs never see: the row padding and the
  // fourth byte of 32-bit pixels come back as they were, so only colour bytes can differ from the
  // input.
  std::vector<std::uint8_t> pixels(original, original + stride * static_cast<std::size_t>(height));
  const int bytes = bitCount / 8;
  for (int y = 0; y < height; ++y) {
    // The input advances by rgbStride and channels, the output by the BMP stride and pixel size,
    // so the two layouts need not agree.
    const std::uint8_t* in = rgb + static_cast<std::size_t>(y) * rgbStride;
    std::uint8_t* out = pixels.data() + static_cast<std::size_t>(height - 1 - y) * stride;
    for (int x = 0; x < width; ++x, in += channels, out += bytes) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
  }
  return pixels;
}

// Declared noreturn, and the callers count on it: the code after a failed check goes on as if the
// check had passed.
[[noreturn, maybe_unused]] void anchorFailure(const char* library, const std::string& text) {
  reportFailure((std::string(library) + ": " + text).c_str());
}

// The anchors' libraries are opened when an anchor first needs them, not
// linked (detail/opened_library.h): loading libavif and libjxl at every start
// of a program costs about 20 ms (libjxl's libhwy calibrates a timer as it
// loads, libavif brings its AV1 coders), libjpeg and libwebp half a
// millisecond, which every brenvik-tool encode and decode would pay.
#if BRENVIK_HAVE_LIBJPEG
// clang-format off
#define BRENVIK_JPEG_FUNCTIONS(F) \
  F(jpeg_CreateCompress) \
  F(jpeg_CreateDecompress) \
  F(jpeg_add_quant_table) \
  F(jpeg_destroy) \
  F(jpeg_destroy_compress) \
  F(jpeg_destroy_decompress) \
  F(jpeg_finish_compress) \
  F(jpeg_finish_decompress) \
  F(jpeg_mem_dest) \
  F(jpeg_mem_src) \
  F(jpeg_read_header) \
  F(jpeg_read_scanlines) \
  F(jpeg_set_defaults) \
  F(jpeg_set_quality) \
  F(jpeg_simple_progression) \
  F(jpeg_start_compress) \
  F(jpeg_start_decompress) \
  F(jpeg_std_error) \
  F(jpeg_write_scanlines)
// clang-format on
BRENVIK_LIBRARY_TABLE(JpegFunctions, jpegLibrary, BRENVIK_LIBJPEG_FILE, BRENVIK_JPEG_FUNCTIONS)
// A libjpeg function; codeWithAnchor has checked that the table is whole.
#define JPEG(function) jpegLibrary().function
#endif
#if BRENVIK_HAVE_LIBWEBP
// clang-format off
#define BRENVIK_WEBP_FUNCTIONS(F) \
  F(WebPDecodeRGBInto) \
  F(WebPEncodeRGB) \
  F(WebPFree)
// clang-format on
BRENVIK_LIBRARY_TABLE(WebpFunctions, webpLibrary, BRENVIK_LIBWEBP_FILE, BRENVIK_WEBP_FUNCTIONS)
// A libwebp function; codeWithAnchor has checked that the table is whole.
#define WEBP(function) webpLibrary().function
#endif
#if BRENVIK_HAVE_LIBAVIF
// clang-format off
#define BRENVIK_AVIF_FUNCTIONS(F) \
  F(avifCodecName)                \
  F(avifDecoderCreate)            \
  F(avifDecoderDestroy)           \
  F(avifDecoderReadMemory)        \
  F(avifEncoderCreate)            \
  F(avifEncoderDestroy)           \
  F(avifEncoderWrite)             \
  F(avifImageCreate)              \
  F(avifImageCreateEmpty)         \
  F(avifImageDestroy)             \
  F(avifImageRGBToYUV)            \
  F(avifImageYUVToRGB)            \
  F(avifRGBImageSetDefaults)      \
  F(avifRWDataFree)               \
  F(avifResultToString)
// clang-format on
BRENVIK_LIBRARY_TABLE(AvifFunctions, avifLibrary, BRENVIK_LIBAVIF_FILE, BRENVIK_AVIF_FUNCTIONS)
// A libavif function; codeWithAnchor has checked that the table is whole.
#define AVIF(function) avifLibrary().function
#endif
#if BRENVIK_HAVE_LIBJXL
// clang-format off
#define BRENVIK_JXL_FUNCTIONS(F)      \
  F(JxlColorEncodingSetToSRGB)        \
  F(JxlDecoderCloseInput)             \
  F(JxlDecoderCreate)                 \
  F(JxlDecoderDestroy)                \
  F(JxlDecoderGetBasicInfo)           \
  F(JxlDecoderProcessInput)           \
  F(JxlDecoderSetImageOutBuffer)      \
  F(JxlDecoderSetInput)               \
  F(JxlDecoderSubscribeEvents)        \
  F(JxlEncoderAddImageFrame)          \
  F(JxlEncoderCloseInput)             \
  F(JxlEncoderCreate)                 \
  F(JxlEncoderDestroy)                \
  F(JxlEncoderFrameSettingsCreate)    \
  F(JxlEncoderFrameSettingsSetOption) \
  F(JxlEncoderInitBasicInfo)          \
  F(JxlEncoderProcessOutput)          \
  F(JxlEncoderSetBasicInfo)           \
  F(JxlEncoderSetColorEncoding)       \
  F(JxlEncoderSetFrameDistance)
// clang-format on
BRENVIK_LIBRARY_TABLE(JxlFunctions, jxlLibrary, BRENVIK_LIBJXL_FILE, BRENVIK_JXL_FUNCTIONS)
// A libjxl function; codeWithAnchor has checked that the table is whole.
#define JXL(function) jxlLibrary().function
#endif

#if BRENVIK_HAVE_LIBJPEG

// libjpeg's errors end in a longjmp back to the call, with the message kept.
struct JpegErrors {
  // Has to stay the first member: libjpeg holds only a pointer to this part, and jpegErrorExit
  // casts that pointer back to the whole struct.
  jpeg_error_mgr manager;
  std::jmp_buf back;
  char message[JMSG_LENGTH_MAX];
};

// Installed as error_exit, which libjpeg requires never to return. The text is formatted before
// the jump, while the library's record of the error is still at hand.
void jpegErrorExit(j_common_ptr info) {
  JpegErrors* errors = reinterpret_cast<JpegErrors*>(info->err);
  (*info->err->format_message)(info, errors->message);
  // The value 1 makes setjmp return a second time as non-zero, which leads into jpegFailed.
  std::longjmp(errors->back, 1);
}

// Dropping the text does not turn a warning into an error: libjpeg carries on after one, and only
// error_exit ends the call.
void jpegNoOutput(j_common_ptr) {}

// libjpeg's error manager for `errors`: an error ends in a longjmp to
// errors.back, a warning is not printed.
jpeg_error_mgr* jpegErrorManager(JpegErrors& errors) {
  // jpeg_std_error fills in all the handlers with its defaults, so the two replacements have to
  // follow it.
  jpeg_error_mgr* manager = JPEG(jpeg_std_error)(&errors.manager);
  manager->error_exit = jpegErrorExit;
  manager->output_message = jpegNoOutput;
  return manager;
}

// Back from the longjmp: the message handed on, the library's memory released.
bool jpegFailed(j_common_ptr info, const JpegErrors& errors, char* message) {
  // `errors` is local to the function that failed, so the text is copied out to the caller's
  // buffer before that function returns.
  std::memcpy(message, errors.message, JMSG_LENGTH_MAX);
  // jpeg_destroy works on the part common to compressors and decompressors, which is why one
  // function serves both.
  JPEG(jpeg_destroy)(info);
  return false;
}

// Nothing here has a destructor between setjmp and longjmp: the library's
// memory is released by jpeg_destroy_*, the output by free.
bool jpegCompress(AnchorCodec codec, int setting, const std::uint8_t* rgb, int width, int height, unsigned char** out,
                  unsigned long* size, char* message) {
  jpeg_compress_struct info;
  JpegErrors errors;
  info.err = jpegErrorManager(errors);
  // Set before jpeg_CreateCompress because that call can itself fail, for instance on a version
  // mismatch. The error manager has to be in place even earlier, since it is what performs the
  // jump.
  if (setjmp(errors.back)) return jpegFailed(reinterpret_cast<j_common_ptr>(&info), errors, message);
  JPEG(jpeg_CreateCompress)(&info, JPEG_LIB_VERSION, sizeof info);
  // The caller passes a null pointer and a size of 0, so libjpeg allocates the buffer and enlarges
  // it as needed. The final address and length are stored by jpeg_finish_compress.
  JPEG(jpeg_mem_dest)(&info, out, size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // Reads in_color_space, so the colour space must be set first. It also resets the coding
  // parameters, so every choice of our own comes after it.
  JPEG(jpeg_set_defaults)(&info);
  info.dct_method = JDCT_ISLOW;
  if (codec == AnchorCodec::jpegFlat) {
    unsigned int flat[DCTSIZE2];
    for (unsigned int& q : flat) q = static_cast<unsigned int>(setting);
    // The scale of 100 per cent leaves the steps as given: 12 becomes (12 * 100 + 50) / 100 = 12.
    // All 64 frequencies thus share one step, and TRUE holds the entries to the baseline limit of
    // 255, the top of the setting's range.
    for (int table = 0; table < 3; ++table) JPEG(jpeg_add_quant_table)(&info, table, flat, 100, TRUE);
  } else {
    // TRUE limits the scaled table entries to 255, so low qualities still give baseline tables.
    JPEG(jpeg_set_quality)(&info, setting, TRUE);
  }
  // 4:4:4, and with jpeg-flat a table of each component's own.
  for (int c = 0; c < info.num_components; ++c) {
    info.comp_info[c].h_samp_factor = 1;
    info.comp_info[c].v_samp_factor = 1;
    if (codec == AnchorCodec::jpegFlat) info.comp_info[c].quant_tbl_no = c;
  }
  // Plain jpeg keeps the standard Huffman tables. The other three gather statistics first and
  // write tables fitted to the picture, which costs time and changes only the size, not the
  // decoded pixels.
  info.optimize_coding = codec == AnchorCodec::jpeg ? FALSE : TRUE;
  // Builds the scan script from the components as now set up, so it belongs after the defaults and
  // before jpeg_start_compress.
  if (codec == AnchorCodec::jpegProg) JPEG(jpeg_simple_progression)(&info);
  JPEG(jpeg_start_compress)(&info, TRUE);
  // jpeg_write_scanlines advances next_scanline itself, so the loop has no counter of its own.
  while (info.next_scanline < info.image_height) {
    // The cast is needed because libjpeg's row type is not const; the rows are only read.
    JSAMPROW row = const_cast<JSAMPROW>(rgb + static_cast<std::size_t>(info.next_scanline) * width * 3);
    JPEG(jpeg_write_scanlines)(&info, &row, 1);
  }
  JPEG(jpeg_finish_compress)(&info);
  JPEG(jpeg_destroy_compress)(&info);
  return true;
}

bool jpegDecompress(const std::uint8_t* file, std::size_t size, std::uint8_t* rgb, int width, int height,
                    char* message) {
  jpeg_decompress_struct info;
  JpegErrors errors;
  info.err = jpegErrorManager(errors);
  if (setjmp(errors.back)) return jpegFailed(reinterpret_cast<j_common_ptr>(&info), errors, message);
  JPEG(jpeg_CreateDecompress)(&info, JPEG_LIB_VERSION, sizeof info);
  JPEG(jpeg_mem_src)(&info, file, static_cast<unsigned long>(size));
  // TRUE makes a file that holds tables but no picture an error.
  JPEG(jpeg_read_header)(&info, TRUE);
  // The header call sets default output parameters from the file, so the colour space and the
  // transform are chosen after it and before jpeg_start_decompress.
  info.out_color_space = JCS_RGB;
  info.dct_method = JDCT_ISLOW;
  JPEG(jpeg_start_decompress)(&info);
  // Tested before the first row is read: `rgb` has room for exactly width * height * 3 bytes, and
  // a larger picture would be written past its end.
  if (info.output_width != static_cast<JDIMENSION>(width) || info.output_height != static_cast<JDIMENSION>(height) ||
      info.output_components != 3) {
    // This failure is found here and not by libjpeg, so there is no jump: the message is written
    // directly and the decompressor released on the spot.
    std::snprintf(message, JMSG_LENGTH_MAX, "the decoded picture is not %dx%d RGB", width, height);
    JPEG(jpeg_destroy_decompress)(&info);
    return false;
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = rgb + static_cast<std::size_t>(info.output_scanline) * width * 3;
    JPEG(jpeg_read_scanlines)(&info, &row, 1);
  }
  JPEG(jpeg_finish_decompress)(&info);
  JPEG(jpeg_destroy_decompress)(&info);
  return true;
}

AnchorCoding codeJpeg(AnchorCodec codec, int setting, const std::uint8_t* pixels, int width, int height, int bitCount) {
  // The change of layout is done before the clock starts, and the way back after it stops, so
  // neither time includes them.
  const std::vector<std::uint8_t> rgb = uprightRgb(pixels, width, height, bitCount);
  AnchorCoding coding;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  char message[JMSG_LENGTH_MAX] = {};
  auto start = std::chrono::steady_clock::now();
  const bool written = jpegCompress(codec, setting, rgb.data(), width, height, &out, &size, message);
  coding.encodeSeconds = secondsSince(start);
  if (out) coding.file.assign(out, out + size);
  std::free(out);
  if (!written) anchorFailure("libjpeg", message);
  std::vector<std::uint8_t> back(rgb.size());
  start = std::chrono::steady_clock::now();
  // The decoder reads the copy in coding.file, so what is timed and compared is the very file that
  // is returned.
  if (!jpegDecompress(coding.file.data(), coding.file.size(), back.data(), width, height, message))
    anchorFailure("libjpeg", message);
  coding.decodeSeconds = secondsSince(start);
  coding.decoded = pixelArrayOf(back.data(), static_cast<std::size_t>(width) * 3, 3, pixels, width, height, bitCount);
  return coding;
}

#endif

#if BRENVIK_HAVE_LIBWEBP

AnchorCoding codeWebp(double quality, const std::uint8_t* pixels, int width, int height, int bitCount) {
  // WebP stores each side in 14 bits, a tighter limit than the general one of codeWithAnchor, so
  // it is tested here before the picture is converted.
  if (width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION)
    anchorFailure("libwebp", "picture larger than 16383 x 16383");
  const std::vector<std::uint8_t> rgb = uprightRgb(pixels, width, height, bitCount);
  AnchorCoding coding;
  std::uint8_t* out = nullptr;
  auto start = std::chrono::steady_clock::now();
  // This is libwebp's simple lossy interface; quality 100 is still lossy. A returned size of 0 is
  // its sign of failure.
  const std::size_t size = WEBP(WebPEncodeRGB)(rgb.data(), width, height, width * 3, static_cast<float>(quality), &out);
  coding.encodeSeconds = secondsSince(start);
  if (size == 0) {
    WEBP(WebPFree)(out);
    anchorFailure("libwebp", "the encoder failed");
  }
  // The output belongs to libwebp and has to go back through WebPFree, so the bytes are copied
  // first.
  coding.file.assign(out, out + size);
  WEBP(WebPFree)(out);
  std::vector<std::uint8_t> back(rgb.size());
  start = std::chrono::steady_clock::now();
  if (!WEBP(WebPDecodeRGBInto)(coding.file.data(), coding.file.size(), back.data(), back.size(), width * 3))
    anchorFailure("libwebp", "the decoder failed");
  coding.decodeSeconds = secondsSince(start);
  coding.decoded = pixelArrayOf(back.data(), static_cast<std::size_t>(width) * 3, 3, pixels, width, height, bitCount);
  return coding;
}

#endif

#if BRENVIK_HAVE_LIBAVIF

// The four avif structs own one library object each and release it when they go out of scope, also
// when an allocation failure unwinds through codeAvif.
struct AvifImage {
  avifImage* image = nullptr;
  ~AvifImage() {
    if (image) AVIF(avifImageDestroy)(image);
  }
};
struct AvifEncoder {
  // Creation may give null; the user of the struct tests for it before touching a field.
  avifEncoder* encoder = AVIF(avifEncoderCreate)();
  ~AvifEncoder() {
    if (encoder) AVIF(avifEncoderDestroy)(encoder);
  }
};
struct AvifDecoder {
  avifDecoder* decoder = AVIF(avifDecoderCreate)();
  ~AvifDecoder() {
    if (decoder) AVIF(avifDecoderDestroy)(decoder);
  }
};
struct AvifData {
  avifRWData data = AVIF_DATA_EMPTY;
  ~AvifData() { AVIF(avifRWDataFree)(&data); }
};

void avifCheck(avifResult result) {
  if (result != AVIF_RESULT_OK) anchorFailure("libavif", AVIF(avifResultToString)(result));
}

AnchorCoding codeAvif(int quantizer, const std::uint8_t* pixels, int width, int height, int bitCount) {
  // libavif can be built with other AV1 encoders or none, so the presence of libaom is known only
  // by asking the opened library.
  if (AVIF(avifCodecName)(AVIF_CODEC_CHOICE_AOM, AVIF_CODEC_FLAG_CAN_ENCODE) == nullptr)
    anchorFailure("libavif", "built without the libaom encoder");
  std::vector<std::uint8_t> rgbBytes = uprightRgb(pixels, width, height, bitCount);
  AnchorCoding coding;
  AvifImage image;
  // Eight bits per sample and 4:4:4, so chroma is kept at full resolution.
  image.image = AVIF(avifImageCreate)(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 8,
                                      AVIF_PIXEL_FORMAT_YUV444);
  if (!image.image) reportOutOfMemory();
  avifRGBImage rgb;
  // Takes the size from the image and sets a default format, so the packed 3-byte RGB layout has
  // to be set afterwards.
  AVIF(avifRGBImageSetDefaults)(&rgb, image.image);
  rgb.format = AVIF_RGB_FORMAT_RGB;
  rgb.depth = 8;
  rgb.pixels = rgbBytes.data();
  rgb.rowBytes = static_cast<std::uint32_t>(width) * 3;
  // Unlike the change of layout above, the conversion to YUV counts as encoding, and the
  // conversion back counts as decoding.
  auto start = std::chrono::steady_clock::now();
  avifCheck(AVIF(avifImageRGBToYUV)(image.image, &rgb));
  AvifEncoder encoder;
  if (!encoder.encoder) reportOutOfMemory();
  encoder.encoder->codecChoice = AVIF_CODEC_CHOICE_AOM;
  encoder.encoder->speed = 6;
  encoder.encoder->maxThreads = 1;
  // Equal lower and upper limits pin the quantizer to the setting. Smaller numbers mean finer
  // steps, 0 the finest.
  encoder.encoder->minQuantizer = quantizer;
  encoder.encoder->maxQuantizer = quantizer;
  AvifData output;
  avifCheck(AVIF(avifEncoderWrite)(encoder.encoder, image.image, &output.data));
  coding.encodeSeconds = secondsSince(start);
  coding.file.assign(output.data.data, output.data.data + output.data.size);
  start = std::chrono::steady_clock::now();
  AvifDecoder decoder;
  if (!decoder.decoder) reportOutOfMemory();
  decoder.decoder->maxThreads = 1;
  AvifImage decoded;
  decoded.image = AVIF(avifImageCreateEmpty)();
  if (!decoded.image) reportOutOfMemory();
  avifCheck(AVIF(avifDecoderReadMemory)(decoder.decoder, decoded.image, coding.file.data(), coding.file.size()));
  // Tested before the conversion below, which writes as many rows and columns as the decoded image
  // has into a buffer sized from the original picture.
  if (decoded.image->width != static_cast<std::uint32_t>(width) ||
      decoded.image->height != static_cast<std::uint32_t>(height))
    anchorFailure("libavif", "the decoded picture has another size");
  avifRGBImage back;
  AVIF(avifRGBImageSetDefaults)(&back, decoded.image);
  back.format = AVIF_RGB_FORMAT_RGB;
  back.depth = 8;
  std::vector<std::uint8_t> backBytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  back.pixels = backBytes.data();
  back.rowBytes = static_cast<std::uint32_t>(width) * 3;
  avifCheck(AVIF(avifImageYUVToRGB)(decoded.image, &back));
  coding.decodeSeconds = secondsSince(start);
  coding.decoded =
      pixelArrayOf(backBytes.data(), static_cast<std::size_t>(width) * 3, 3, pixels, width, height, bitCount);
  return coding;
}

#endif

#if BRENVIK_HAVE_LIBJXL

// The null argument selects libjxl's default memory manager. As with the avif structs, creation
// can give null and the user tests for it.
struct JxlEncoderHandle {
  JxlEncoder* encoder = JXL(JxlEncoderCreate)(nullptr);
  ~JxlEncoderHandle() {
    if (encoder) JXL(JxlEncoderDestroy)(encoder);
  }
};
struct JxlDecoderHandle {
  JxlDecoder* decoder = JXL(JxlDecoderCreate)(nullptr);
  ~JxlDecoderHandle() {
    if (decoder) JXL(JxlDecoderDestroy)(decoder);
  }
};

void jxlCheck(JxlEncoderStatus status, const char* what) {
  if (status != JXL_ENC_SUCCESS) anchorFailure("libjxl", what);
}

AnchorCoding codeJxl(double distance, const std::uint8_t* pixels, int width, int height, int bitCount) {
  const std::vector<std::uint8_t> rgb = uprightRgb(pixels, width, height, bitCount);
  AnchorCoding coding;
  auto start = std::chrono::steady_clock::now();
  {
    // The inner block destroys the encoder before the clock is read, so its release is part of
    // encodeSeconds; the decoder's block does the same for decodeSeconds.
    JxlEncoderHandle enc;
    if (!enc.encoder) reportOutOfMemory();
    JxlBasicInfo info;
    JXL(JxlEncoderInitBasicInfo)(&info);
    info.xsize = static_cast<std::uint32_t>(width);
    info.ysize = static_cast<std::uint32_t>(height);
    info.bits_per_sample = 8;
    info.num_color_channels = 3;
    // False lets libjxl code in its own XYB colour space, the usual way for lossy coding, instead
    // of keeping the input's colour space.
    info.uses_original_profile = JXL_FALSE;
    jxlCheck(JXL(JxlEncoderSetBasicInfo)(enc.encoder, &info), "the encoder refused the picture's size");
    JxlColorEncoding colour;
    JXL(JxlColorEncodingSetToSRGB)(&colour, JXL_FALSE);
    jxlCheck(JXL(JxlEncoderSetColorEncoding)(enc.encoder, &colour), "the encoder refused sRGB");
    // The frame settings belong to the encoder and are released with it, so they have no handle
    // here.
    JxlEncoderFrameSettings* frame = JXL(JxlEncoderFrameSettingsCreate)(enc.encoder, nullptr);
    jxlCheck(JXL(JxlEncoderSetFrameDistance)(frame, static_cast<float>(distance)), "distance out of range");
    jxlCheck(JXL(JxlEncoderFrameSettingsSetOption)(frame, JXL_ENC_FRAME_SETTING_EFFORT, 7), "effort refused");
    // Three interleaved 8-bit channels; the alignment of 0 means packed rows, which is how
    // uprightRgb lays them out. Byte order has no effect on 8-bit samples.
    const JxlPixelFormat format = {3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    jxlCheck(JXL(JxlEncoderAddImageFrame)(frame, &format, rgb.data(), rgb.size()), "the encoder refused the frame");
    // Says that no more frames follow. Without it the output loop could not reach JXL_ENC_SUCCESS,
    // since the encoder would still expect input.
    JXL(JxlEncoderCloseInput)(enc.encoder);
    coding.file.resize(4096);
    std::uint8_t* next = coding.file.data();
    std::size_t room = coding.file.size();
    for (;;) {
      const JxlEncoderStatus status = JXL(JxlEncoderProcessOutput)(enc.encoder, &next, &room);
      if (status == JXL_ENC_SUCCESS) break;
      if (status != JXL_ENC_NEED_MORE_OUTPUT) anchorFailure("libjxl", "the encoder failed");
      // The offset is saved because resize may move the bytes and leave `next` pointing at the old
      // block. When all of the first 4096 bytes are used, the file grows to 8192, `next` is set to
      // offset 4096 and `room` to 4096.
      const std::size_t used = static_cast<std::size_t>(next - coding.file.data());
      coding.file.resize(coding.file.size() * 2);
      next = coding.file.data() + used;
      room = coding.file.size() - used;
    }
    // Cuts off the unused tail, so the file's size is exactly what the encoder wrote.
    coding.file.resize(static_cast<std::size_t>(next - coding.file.data()));
  }
  coding.encodeSeconds = secondsSince(start);
  start = std::chrono::steady_clock::now();
  std::vector<std::uint8_t> back(rgb.size());
  {
    JxlDecoderHandle dec;
    if (!dec.decoder) reportOutOfMemory();
    if (JXL(JxlDecoderSubscribeEvents)(dec.decoder, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS)
      anchorFailure("libjxl", "the decoder refused its events");
    // The decoder reads from coding.file in place, so the vector must not be changed while
    // decoding runs.
    JXL(JxlDecoderSetInput)(dec.decoder, coding.file.data(), coding.file.size());
    JXL(JxlDecoderCloseInput)(dec.decoder);
    const JxlPixelFormat format = {3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    // Each call runs to the next event. The size arrives first, then the request for a buffer,
    // then the finished picture; any other status, a request for more input included, is a failure
    // because the whole file has already been given.
    for (bool done = false; !done;) {
      const JxlDecoderStatus status = JXL(JxlDecoderProcessInput)(dec.decoder);
      if (status == JXL_DEC_BASIC_INFO) {
        JxlBasicInfo info;
        // Has to succeed before the buffer is handed over, since `back` is sized from the original
        // picture.
        if (JXL(JxlDecoderGetBasicInfo)(dec.decoder, &info) != JXL_DEC_SUCCESS ||
            info.xsize != static_cast<std::uint32_t>(width) || info.ysize != static_cast<std::uint32_t>(height))
          anchorFailure("libjxl", "the decoded picture has another size");
      } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
        if (JXL(JxlDecoderSetImageOutBuffer)(dec.decoder, &format, back.data(), back.size()) != JXL_DEC_SUCCESS)
          anchorFailure("libjxl", "the decoder refused the output buffer");
      } else if (status == JXL_DEC_FULL_IMAGE) {
        // The pixels are complete in `back` at this event, so the loop ends without running the
        // decoder to the end of the file.
        done = true;
      } else if (status == JXL_DEC_SUCCESS) {
        done = true;
      } else {
        anchorFailure("libjxl", "the decoder failed");
      }
    }
  }
  coding.decodeSeconds = secondsSince(start);
  coding.decoded = pixelArrayOf(back.data(), static_cast<std::size_t>(width) * 3, 3, pixels, width, height, bitCount);
  return coding;
}

#endif

}  // namespace

// Lists every codec of the table, including those this build or machine cannot run;
// anchorAvailable tells them apart.
std::vector<AnchorCodec> anchorCodecs() {
  std::vector<AnchorCodec> all;
  for (const AnchorFacts& f : anchorFacts) all.push_back(f.codec);
  return all;
}

const char* anchorName(AnchorCodec codec) { return factsOf(codec).name; }

// The match is exact and case-sensitive. When nothing matches, `codec` keeps the value it had.
bool anchorNamed(const std::string& name, AnchorCodec& codec) {
  for (const AnchorFacts& f : anchorFacts)
    if (name == f.name) {
      codec = f.codec;
      return true;
    }
  return false;
}

namespace {

// Why a built anchor's library cannot be used ("" when it can).
std::string loadFailure(AnchorCodec codec) {
#if BRENVIK_HAVE_LIBAVIF
  if (codec == AnchorCodec::avif) return avifLibrary().error;
#endif
#if BRENVIK_HAVE_LIBJXL
  if (codec == AnchorCodec::jxl) return jxlLibrary().error;
#endif
#if BRENVIK_HAVE_LIBJPEG
  if (codec == AnchorCodec::jpeg || codec == AnchorCodec::jpegOpt || codec == AnchorCodec::jpegProg ||
      codec == AnchorCodec::jpegFlat)
    return jpegLibrary().error;
#endif
#if BRENVIK_HAVE_LIBWEBP
  if (codec == AnchorCodec::webp) return webpLibrary().error;
#endif
  // Keeps a build with no anchor library free of an unused-parameter warning. A codec that was not
  // built also ends here with an empty text, so callers look at `available` first.
  static_cast<void>(codec);
  return "";
}

}  // namespace

// The built-in flag is tested first, so a codec that was not built causes no attempt to open a
// library. For the others the first call may do the opening and take its time.
bool anchorAvailable(AnchorCodec codec) { return factsOf(codec).available && loadFailure(codec).empty(); }

// Empty exactly when anchorAvailable is true.
std::string anchorUnavailableReason(AnchorCodec codec) {
  const AnchorFacts& f = factsOf(codec);
  return f.available ? loadFailure(codec) : std::string("built without ") + f.library;
}

const char* anchorSettingName(AnchorCodec codec) { return factsOf(codec).setting; }

// Values rise along each list, but their meaning differs: a higher quality is finer for jpeg and
// webp, while a higher step, quantizer or distance is coarser. Each value lies within its codec's
// range in the table and would pass checkAnchorSetting.
std::vector<double> defaultAnchorSettings(AnchorCodec codec) {
  switch (codec) {
    case AnchorCodec::jpeg:
    case AnchorCodec::jpegOpt:
    case AnchorCodec::jpegProg: return {10, 20, 30, 40, 50, 60, 70, 75, 80, 85, 90, 93, 95, 97, 98, 99, 100};
    case AnchorCodec::jpegFlat: return {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 128};
    case AnchorCodec::webp: return {5, 15, 25, 35, 45, 55, 65, 75, 85, 90, 95, 98, 100};
    case AnchorCodec::avif: return {0, 2, 4, 6, 8, 12, 16, 20, 24, 28, 32, 40, 48, 56, 63};
    case AnchorCodec::jxl: return {0.1, 0.15, 0.2, 0.3, 0.5, 0.7, 1, 1.5, 2, 3, 4, 6, 8, 12};
  }
  return {};
}

std::string checkAnchorSetting(AnchorCodec codec, double value) {
  const AnchorFacts& f = factsOf(codec);
  char range[96];
  std::snprintf(range, sizeof range, "%s %s from %g to %g", f.name, f.setting, f.lowest, f.highest);
  // Written as a negated range test so that NaN, for which both comparisons are false, is refused
  // too. A jpeg quality of 75.5 is in range but differs from its floor 75, giving "not a jpeg
  // quality from 1 to 100 (whole numbers)".
  if (!(value >= f.lowest && value <= f.highest) || (f.whole && value != std::floor(value)))
    return std::string("not a ") + range + (f.whole ? " (whole numbers)" : "");
  return "";
}

AnchorCoding codeWithAnchor(AnchorCodec codec, double setting, const std::uint8_t* pixels, int width, int height,
                            int bitCount) {
  // Comes first because the coding functions call through the library tables without testing them.
  // The call also opens the library, so its loading does not fall into the measured times.
  if (!anchorAvailable(codec))
    reportFailure((std::string(anchorName(codec)) + ": " + anchorUnavailableReason(codec)).c_str());
  // Also makes the casts to int below exact, since whole-number settings with a fraction have been
  // refused.
  const std::string bad = checkAnchorSetting(codec, setting);
  if (!bad.empty()) reportFailure(bad.c_str());
  // The conversions take bitCount / 8 bytes per pixel and read three of them, so palette and
  // 16-bit pictures cannot pass.
  if (bitCount != 24 && bitCount != 32) reportFailure("only 24-bit and 32-bit pictures can be coded");
  // The bound also keeps the int products width * 3 small: 65535 * 3 is 196605. A codec with a
  // lower limit of its own refuses the picture later.
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535)
    reportFailure("the anchors code pictures of 1 to 65535 pixels a side");
  static_cast<void>(pixels);  // unused when no anchor library is built
  try {
    switch (codec) {
#if BRENVIK_HAVE_LIBJPEG
      case AnchorCodec::jpeg:
      case AnchorCodec::jpegOpt:
      case AnchorCodec::jpegProg:
      case AnchorCodec::jpegFlat: return codeJpeg(codec, static_cast<int>(setting), pixels, width, height, bitCount);
#endif
#if BRENVIK_HAVE_LIBWEBP
      case AnchorCodec::webp: return codeWebp(setting, pixels, width, height, bitCount);
#endif
#if BRENVIK_HAVE_LIBAVIF
      case AnchorCodec::avif: return codeAvif(static_cast<int>(setting), pixels, width, height, bitCount);
#endif
#if BRENVIK_HAVE_LIBJXL
      case AnchorCodec::jxl: return codeJxl(setting, pixels, width, height, bitCount);
#endif
      // Codecs whose case is not compiled in land here and go on to the failure after the switch.
      // The availability test normally stops them earlier.
      default: break;
    }
  } catch (const std::bad_alloc&) {
    // A failed vector allocation in any of the coding functions arrives here, after the avif and
    // jxl handles on the way have been released.
    reportOutOfMemory();
  }
  reportFailure("anchor not built");
}

}  // namespace brenvik
