/*
 * Codes one picture twice, back to back, into an in-memory file, then rewinds and decodes both
 * codes. The file offset is the shared state: each call starts where the previous one stopped, so
 * the checks on offsets show how much was written and read. Decoded colours are not compared with
 * the input.
 */
#include "fuzz_inputs.h"

#include "memory_file.h"
#include "untouched_bytes.h"

#include <brenvik/codec/picture_codec.h>
#include <brenvik/frontend/picture_headers.h>
#include <brenvik/transform/rdct_matrix.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace brenvik::fuzz {

namespace {

// Reads with pread, which leaves the file offset where the coder put it.
std::vector<std::uint8_t> fileBytes(int fd, off_t size) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (size > 0 && ::pread(fd, bytes.data(), bytes.size(), 0) != size) std::abort();
  return bytes;
}

}  // namespace

void runRoundtripInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return;
  const int width = data[0] % 65;
  const int height = data[1] % 65;
  const int bitCount = data[2] < 0x80 ? 24 : 32;
  const std::uint8_t* pixelBytes = data + 3;
  const std::size_t pixelByteCount = size - 3;

  // The static initializer builds the matrix on the first input only, before any coding.
  static const bool matrixBuilt = (buildRdctMatrix(), true);
  (void)matrixBuilt;
  pictureHeaders = {};
  pictureHeaders.infoHeader.biBitCount = static_cast<std::uint16_t>(bitCount);
  const std::size_t stride = static_cast<std::size_t>(rowStride(width));
  const std::size_t arrayBytes = stride * static_cast<std::size_t>(height);
  std::vector<std::uint8_t> pixels(arrayBytes, 0);
  for (std::size_t i = 0; i < arrayBytes && pixelByteCount > 0; ++i) pixels[i] = pixelBytes[i % pixelByteCount];

  const MemoryFile file(nullptr, 0);
  encodePicture(file.fd, pixels.data(), width, height);
  const off_t first = ::lseek(file.fd, 0, SEEK_CUR);
  encodePicture(file.fd, pixels.data(), width, height);
  const off_t both = ::lseek(file.fd, 0, SEEK_CUR);
  // Equal lengths are needed before the halves can be compared: with first = 300, both must be
  // 600.
  if (first < 0 || both != 2 * first) std::abort();
  const std::vector<std::uint8_t> code = fileBytes(file.fd, both);
  if (first > 0 && std::memcmp(code.data(), code.data() + first, static_cast<std::size_t>(first)) != 0) std::abort();

  if (::lseek(file.fd, 0, SEEK_SET) != 0) std::abort();
  for (int round = 1; round <= 2; ++round) {
    std::vector<std::uint8_t> decoded(arrayBytes, untouched);
    const std::int32_t end = decodePicture(file.fd, decoded.data(), width, height);
    // Positions count from the start of the file: for 300-byte codes the rounds must end at 300
    // and 600.
    if (end != round * first || ::lseek(file.fd, 0, SEEK_CUR) != end) std::abort();
    checkUntouchedBytes(decoded, width, height, stride, bitCount);
  }
}

}  // namespace brenvik::fuzz
