#include "fuzz_inputs.h"

#include "memory_file.h"
#include "untouched_bytes.h"

#include <brenvik/codec/picture_codec.h>
#include <brenvik/coder/code_cursors.h>
#include <brenvik/frontend/picture_headers.h>
#include <brenvik/transform/rdct_matrix.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <span>
#include <vector>

namespace brenvik::fuzz {

void runDecodeInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return;
  const int width = data[0] % 65;
  const int height = data[1] % 65;
  const int bitCount = data[2] < 0xC0 ? 24 : data[2] & 0x3F;
  const std::size_t codeSize = size - 4;
  const std::size_t start = std::min<std::size_t>(data[3], codeSize);

  // Once per process; it prints the matrix report header.
  static const bool matrixBuilt = (buildRdctMatrix(), true);
  (void)matrixBuilt;

  // The scan in segments finds what one pass over the code finds (the same
  // failure, or the same cursors and bytes used), wherever the segments are
  // cut.
  if (bitCount == 24 || bitCount == 32) {
    const PictureLayout layout = pictureLayout(width, height, bitCount);
    const std::span<const std::uint8_t> code(data + 4 + start, codeSize - start);
    const CodeCursors whole = locateCode(code, layout, 1, 1);
    for (const int segments : {2, 3, 7}) {
      const CodeCursors cut = locateCode(code, layout, 2, segments);
      if (cut.failure != whole.failure || cut.used != whole.used || cut.starts != whole.starts) std::abort();
    }
  }

  const MemoryFile file(data + 4, codeSize);
  if (::lseek(file.fd, static_cast<off_t>(start), SEEK_SET) != static_cast<off_t>(start)) std::abort();
  pictureHeaders = {};
  pictureHeaders.infoHeader.biBitCount = static_cast<std::uint16_t>(bitCount);
  const std::size_t stride = static_cast<std::size_t>(rowStride(width));
  // Exactly the size the decoder may use, so that the sanitizer sees any
  // byte beyond it.
  std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(height), untouched);

  const std::int32_t end = decodePicture(file.fd, pixels.data(), width, height);

  // Only the depths the decoder supports may get this far.
  if (bitCount != 24 && bitCount != 32) std::abort();
  if (end < static_cast<std::int64_t>(start) || end > static_cast<std::int64_t>(codeSize)) std::abort();
  if (::lseek(file.fd, 0, SEEK_CUR) != end) std::abort();
  checkUntouchedBytes(pixels, width, height, stride, bitCount);
}

}  // namespace brenvik::fuzz
