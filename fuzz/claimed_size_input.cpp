#include "fuzz_inputs.h"

#include "memory_file.h"

#include <brenvik/codec/picture_codec.h>
#include <brenvik/coder/coding.h>
#include <brenvik/detail/little_endian.h>
#include <brenvik/failure.h>
#include <brenvik/frontend/picture_headers.h>
#include <brenvik/planes/plane_set.h>
#include <brenvik/transform/rdct_matrix.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace brenvik::fuzz {

namespace {

std::int32_t claimedSize(const std::uint8_t* bytes) {
  return static_cast<std::int32_t>(loadLittleEndian(bytes, 4) & 0x7FFFFFFFu);
}

// The pictures whose pixel arrays this target makes: at most 64 KiB (the
// roundtrip target codes real pictures).
constexpr std::uint64_t largestPixelArray = std::uint64_t{1} << 16;

}  // namespace

void runClaimedSizeInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return;
  const std::int32_t width = claimedSize(data);
  const std::int32_t height = claimedSize(data + 4);
  const bool encode = (data[8] & 1) != 0;
  const bool inMemory = (data[8] & 2) != 0;  // the coding-settings memory entries
  const std::uint8_t* body = data + 9;
  const std::size_t bodySize = size - 9;

  static const bool matrixBuilt = (buildRdctMatrix(), true);
  (void)matrixBuilt;
  static const CodingSettings settings = rdctCodingSettings();
  pictureHeaders = {};
  pictureHeaders.infoHeader.biBitCount = 24;
  const bool empty = width == 0 || height == 0;
  const std::uint64_t arrayBytes =
      static_cast<std::uint64_t>(static_cast<std::uint32_t>(rowStride(width))) * static_cast<std::uint64_t>(height);
  const std::uint64_t coefficients = 3 * static_cast<std::uint64_t>(paddedSize(width > 0x7FFFFFF0 ? 0 : width)) *
                                     static_cast<std::uint64_t>(paddedSize(height > 0x7FFFFFF0 ? 0 : height));

  if (encode) {
    // An empty picture of any extent is coded at once, without a look at
    // its pixels; others are coded only when they are small.
    std::vector<std::uint8_t> pixels;
    if (!empty) {
      if (arrayBytes > largestPixelArray || bodySize == 0) return;
      pixels.resize(static_cast<std::size_t>(arrayBytes));
      for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = body[i % bodySize];
    }
    const std::uint8_t* from = empty ? nullptr : pixels.data();
    if (inMemory) {
      const std::vector<std::uint8_t> code = encodeToMemory(settings, from, width, height, 24);
      if (empty && !code.empty()) std::abort();
      return;
    }
    const MemoryFile file(nullptr, 0);
    encodePicture(file.fd, from, width, height);
    if (empty && ::lseek(file.fd, 0, SEEK_END) != 0) std::abort();
    return;
  }

  // The body is the code. A claim it cannot hold (one byte per coefficient)
  // must fail before the pixel array is touched: there is none.
  const MemoryFile file(body, bodySize);
  const bool fits = !empty && coefficients <= bodySize && arrayBytes <= largestPixelArray;
  std::vector<std::uint8_t> pixels(fits ? static_cast<std::size_t>(arrayBytes) : 0);
  std::uint8_t* into = fits ? pixels.data() : nullptr;
  std::int64_t end = -1;
  try {
    if (inMemory) {
      end = static_cast<std::int64_t>(
          decodeFromMemory(settings, std::span<const std::uint8_t>(body, bodySize), into, width, height, 24));
    } else {
      end = decodePicture(file.fd, into, width, height);
    }
  } catch (const Failure& failure) {
    // A claim beyond the code must say so, not some other failure.
    if (!empty && coefficients > bodySize && width <= 67108863 && height <= 0x7FFFFFF8 &&
        std::string(failure.what()) != "code file ends inside a picture")
      std::abort();
    throw;
  }
  if (!fits && !empty) std::abort();  // decoded more coefficients than the code has bytes
  if (empty && end != 0) std::abort();
  if (end < 0 || end > static_cast<std::int64_t>(bodySize)) std::abort();
  if (!inMemory && ::lseek(file.fd, 0, SEEK_CUR) != end) std::abort();
}

}  // namespace brenvik::fuzz
