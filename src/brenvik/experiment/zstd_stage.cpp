/*
 * Packs a code stream into a single zstd frame and unpacks it again, treating the frame as
 * possibly damaged. Unpacking first compares the frame's extent and recorded size with what the
 * caller expects, then expands it in pieces and counts code words on the way, so that a wrong
 * stream is dropped early. Contexts and buffers have owners that release them if reportFailure
 * throws.
 */
#include <brenvik/experiment/zstd_stage.h>

#include <brenvik/coder/interruption.h>
#include <brenvik/failure.h>

#include <zstd.h>

#include <algorithm>
#include <memory>
#include <string>

namespace brenvik {

int zstdMinimumLevel() { return ZSTD_minCLevel(); }

int zstdMaximumLevel() { return ZSTD_maxCLevel(); }

std::vector<std::uint8_t> compressCodeStream(std::span<const std::uint8_t> code, int level) {
  if (level < zstdMinimumLevel() || level > zstdMaximumLevel()) reportFailure("zstd level out of range");
  std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> context(ZSTD_createCCtx(), ZSTD_freeCCtx);
  if (!context) reportFailure("zstd: cannot make a compression context");
  // The bound is zstd's worst case for this input size, so the output fits even when the data does
  // not shrink; the frame is cut to its real length afterwards.
  std::vector<std::uint8_t> frame(ZSTD_compressBound(code.size()));
  ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, level);
  ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1);
  const std::size_t n = ZSTD_compress2(context.get(), frame.data(), frame.size(), code.data(), code.size());
  if (ZSTD_isError(n)) reportFailure((std::string("zstd: ") + ZSTD_getErrorName(n)).c_str());
  frame.resize(n);
  return frame;
}

std::vector<std::uint8_t> decompressCodeStream(std::span<const std::uint8_t> frame, std::uint64_t streamBytes,
                                               std::uint64_t codeWords) {
  constexpr const char* damaged = "compressed code stream is damaged";
  // One whole frame, nothing after it.
  if (ZSTD_findFrameCompressedSize(frame.data(), frame.size()) != frame.size()) reportFailure(damaged);
  const unsigned long long content = ZSTD_getFrameContentSize(frame.data(), frame.size());
  // The two special values are the largest 64-bit numbers, so they are tested by name: a
  // streamBytes of UINT64_MAX would equal the unknown one.
  if (content == ZSTD_CONTENTSIZE_UNKNOWN || content == ZSTD_CONTENTSIZE_ERROR || content != streamBytes)
    reportFailure(damaged);
  // Longer than any code of that many words (five bytes each at most).
  if (codeWords <= UINT64_MAX / 5 && streamBytes > 5 * codeWords) reportFailure(damaged);
  std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> context(ZSTD_createDCtx(), ZSTD_freeDCtx);
  if (!context) reportFailure("zstd: cannot make a decompression context");
  constexpr std::size_t piece = std::size_t{1} << 20;
  std::vector<std::uint8_t> code;
  ZSTD_inBuffer in{frame.data(), frame.size(), 0};
  std::uint64_t ended = 0;  // code words ended in code[0, counted)
  std::size_t counted = 0;
  for (;;) {
    checkInterruption();  // a mebibyte at a time, when the caller asked
    const std::size_t before = code.size();
    // A stream of 2.5 MiB gets room for 1, 1 and 0.5 MiB. Once streamBytes are out the room is 0,
    // and a further call only lets zstd finish the frame.
    const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(piece, streamBytes - before));
    code.resize(before + room);
    // Rebuilt on each pass because resize may move the data; starting at before makes zstd append.
    ZSTD_outBuffer out{code.data(), code.size(), before};
    const std::size_t left = ZSTD_decompressStream(context.get(), &out, &in);
    if (ZSTD_isError(left)) reportFailure(damaged);
    // Drops the zero bytes that zstd did not fill, which would otherwise count as ended words.
    code.resize(out.pos);
    // For bytes 05 83 01, words end at 05 and 01. With codeWords = 1 the loop stops at counted =
    // 1, leaving 2 bytes over.
    for (; counted < code.size() && ended < codeWords; ++counted)
      if (code[counted] < 0x80) ++ended;
    if (ended == codeWords && counted < streamBytes)
      reportFailure(("code stream does not end where the header says: the file is damaged (" +
                     std::to_string(streamBytes - counted) + " bytes left over)")
                        .c_str());
    if (left == 0) break;  // the frame is complete, its checksum checked
    // A frame that gives nothing more while it is not complete, or would
    // give more than it claims, is damaged.
    if (out.pos == before && (in.pos == in.size || code.size() == streamBytes)) reportFailure(damaged);
  }
  if (code.size() != streamBytes || in.pos != in.size) reportFailure(damaged);
  return code;
}

}  // namespace brenvik
