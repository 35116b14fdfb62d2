/*
 * Packs a code stream into one zstd frame and unpacks it again, with errors in both directions
 * going to reportFailure. Unpacking checks the frame's extent and its recorded size before
 * allocating the output, then checks the decoded length.
 */
#include <brenvik/experiment/zstd_stage.h>

#include <brenvik/failure.h>

#include <zstd.h>

#include <memory>
#include <string>

namespace brenvik {

int zstdMinimumLevel() { return ZSTD_minCLevel(); }

int zstdMaximumLevel() { return ZSTD_maxCLevel(); }

std::vector<std::uint8_t> compressCodeStream(std::span<const std::uint8_t> code, int level) {
  if (level < zstdMinimumLevel() || level > zstdMaximumLevel()) reportFailure("zstd level out of range");
  // The unique_ptr frees the context also when a later reportFailure throws.
  std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> context(ZSTD_createCCtx(), ZSTD_freeCCtx);
  if (!context) reportFailure("zstd: cannot make a compression context");
  // Sized for zstd's worst case, so incompressible input still fits; the resize below trims it to
  // the bytes written.
  std::vector<std::uint8_t> frame(ZSTD_compressBound(code.size()));
  ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, level);
  // zstd omits the checksum by default; with it, ZSTD_decompress can detect altered content.
  ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1);
  const std::size_t n = ZSTD_compress2(context.get(), frame.data(), frame.size(), code.data(), code.size());
  if (ZSTD_isError(n)) reportFailure((std::string("zstd: ") + ZSTD_getErrorName(n)).c_str());
  frame.resize(n);
  return frame;
}

std::vector<std::uint8_t> decompressCodeStream(std::span<const std::uint8_t> frame, std::uint64_t streamBytes) {
  constexpr const char* damaged = "compressed code stream is damaged";
  // One whole frame, nothing after it.
  if (ZSTD_findFrameCompressedSize(frame.data(), frame.size()) != frame.size()) reportFailure(damaged);
  const unsigned long long content = ZSTD_getFrameContentSize(frame.data(), frame.size());
  // The two markers are tested by name because streamBytes could hold the same 64-bit values.
  if (content == ZSTD_CONTENTSIZE_UNKNOWN || content == ZSTD_CONTENTSIZE_ERROR || content != streamBytes)
    reportFailure(damaged);
  std::vector<std::uint8_t> code(static_cast<std::size_t>(streamBytes));
  const std::size_t n = ZSTD_decompress(code.data(), code.size(), frame.data(), frame.size());
  if (ZSTD_isError(n) || n != code.size()) reportFailure(damaged);
  return code;
}

}  // namespace brenvik
