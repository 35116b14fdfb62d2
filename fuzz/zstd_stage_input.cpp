#include "fuzz_inputs.h"

#include <brenvik/detail/little_endian.h>
#include <brenvik/experiment/zstd_stage.h>
#include <brenvik/failure.h>
#include <brenvik/io/coded_file.h>

#include <zstd.h>

#include <cstdlib>
#include <vector>

namespace brenvik::fuzz {

void runZstdStageInput(const std::uint8_t* data, std::size_t size) {
  if (size < 13) return;
  const auto width = static_cast<std::uint64_t>(loadLittleEndian(data, 2) % 1025);
  const auto height = static_cast<std::uint64_t>(loadLittleEndian(data + 2, 2) % 1025);
  const std::uint8_t mode = data[4];
  const std::uint64_t claim = loadLittleEndian(data + 5, 8);
  const std::vector<std::uint8_t> body(data + 13, data + size);
  std::vector<std::uint8_t> frame = body;
  if ((mode & 1) != 0) {
    // The body is a code stream: made into a whole frame, so that the
    // expansion itself is reached however the claims are varied.
    frame.resize(ZSTD_compressBound(body.size()));
    const std::size_t n = ZSTD_compress(frame.data(), frame.size(), body.data(), body.size(), 1);
    if (ZSTD_isError(n)) std::abort();
    frame.resize(n);
  }
  const unsigned long long content = ZSTD_getFrameContentSize(frame.data(), frame.size());
  const bool recorded = content != ZSTD_CONTENTSIZE_ERROR && content != ZSTD_CONTENTSIZE_UNKNOWN;
  // The stream's length as the container states it: the claim, or the
  // frame's own.
  const std::uint64_t streamBytes = (mode & 2) != 0 || !recorded ? claim : content;
  const std::uint64_t words = coefficientCount(width, height);
  try {
    const ScopedFailureMode guard(FailureMode::throwFailure);
    const std::vector<std::uint8_t> code = decompressCodeStream(frame, streamBytes, words);
    if (code.size() != streamBytes || code.size() > 5 * words) std::abort();
    if ((mode & 3) == 1 && code != body) std::abort();
  } catch (const Failure&) {
  }
}

}  // namespace brenvik::fuzz
