/*
 * Compresses a picture to JPEG in memory, decodes it again, and reports size, PSNR per channel and
 * the time of each direction. Arguments are checked first, then one handle compresses and a second
 * one decompresses from a copy of the JPEG bytes; the comparison runs on the decoded pixels
 * against the source. Errors leave through reportFailure. Without TurboJPEG at build time, the
 * same two functions exist but the measurement always fails.
 */
#include <brenvik/experiment/jpeg_anchor.h>

#include <brenvik/failure.h>
#include <brenvik/quality/picture_comparison.h>

#if BRENVIK_HAVE_TURBOJPEG
#include <turbojpeg.h>
#endif

#include <chrono>
#include <string>
#include <vector>

namespace brenvik {

#if BRENVIK_HAVE_TURBOJPEG

namespace {

// A TurboJPEG handle released on every path.
struct Handle {
  explicit Handle(tjhandle h) : handle(h) {}
  ~Handle() {
    if (handle) tjDestroy(handle);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  tjhandle handle;
};

// Reads the text from the handle, so the handle must still be alive here.
[[noreturn]] void jpegFailure(tjhandle handle) {
  reportFailure((std::string("TurboJPEG: ") + tjGetErrorStr2(handle)).c_str());
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

bool jpegAnchorAvailable() { return true; }

JpegMeasures measureJpeg(const std::uint8_t* pixels, int width, int height, int bitCount, int quality) {
  if (bitCount != 24 && bitCount != 32) reportFailure("only 24-bit and 32-bit pictures can be coded");
  if (quality < 1 || quality > 100) reportFailure("JPEG quality out of range");
  if (width <= 0 || height <= 0) reportFailure("picture dimensions out of range");
  const int format = bitCount == 24 ? TJPF_BGR : TJPF_BGRX;
  // Rows are padded to 4 bytes: 5 pixels at 24 bits give 120 bits, rounded up to 128, so 16 bytes.
  const int stride = static_cast<int>(((static_cast<std::uint32_t>(width) * bitCount + 31u) & ~31u) >> 3);
  JpegMeasures m;
  m.pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  Handle compressor(tjInitCompress());
  if (!compressor.handle) reportFailure("TurboJPEG: cannot make a compressor");
  unsigned char* jpeg = nullptr;
  unsigned long jpegSize = 0;
  // The clock starts after the handle is made, so set-up is not counted.
  auto start = std::chrono::steady_clock::now();
  const int status = tjCompress2(compressor.handle, pixels, width, stride, height, format, &jpeg, &jpegSize, TJSAMP_444,
                                 quality, TJFLAG_BOTTOMUP | TJFLAG_ACCURATEDCT);
  m.encodeSeconds = secondsSince(start);
  if (status != 0) {
    // jpegFailure does not return, so the buffer is freed before it.
    tjFree(jpeg);
    jpegFailure(compressor.handle);
  }
  const std::vector<std::uint8_t> file(jpeg, jpeg + jpegSize);
  tjFree(jpeg);
  m.bytes = file.size();
  Handle decompressor(tjInitDecompress());
  if (!decompressor.handle) reportFailure("TurboJPEG: cannot make a decompressor");
  // Starting from a copy, bytes the decoder leaves unwritten match the source.
  std::vector<std::uint8_t> decoded(pixels, pixels + static_cast<std::size_t>(stride) * height);
  start = std::chrono::steady_clock::now();
  if (tjDecompress2(decompressor.handle, file.data(), static_cast<unsigned long>(file.size()), decoded.data(), width,
                    stride, height, format, TJFLAG_BOTTOMUP | TJFLAG_ACCURATEDCT) != 0)
    jpegFailure(decompressor.handle);
  m.decodeSeconds = secondsSince(start);
  const std::array<Extended, 3> psnr = comparePicturePsnrAtDepth(pixels, decoded.data(), width, height, bitCount);
  for (int k = 0; k < 3; ++k) m.psnr[k] = static_cast<double>(psnr[k]);
  return m;
}

#else

bool jpegAnchorAvailable() { return false; }

JpegMeasures measureJpeg(const std::uint8_t*, int, int, int, int) {
  reportFailure("built without TurboJPEG: no JPEG anchor");
}

#endif

}  // namespace brenvik
