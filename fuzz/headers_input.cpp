#include "fuzz_inputs.h"

#include "memory_file.h"

#include <brenvik/frontend/picture_headers.h>

#include <cstdlib>
#include <cstring>

namespace brenvik::fuzz {

void runHeadersInput(const std::uint8_t* data, std::size_t size) {
  const MemoryFile file(data, size);
  pictureHeaders = {};
  readPictureHeaders(file.fd);

  std::uint8_t expected[sizeof(PictureHeaders)] = {};
  if (size > 0) std::memcpy(expected, data, size < sizeof expected ? size : sizeof expected);
  if (std::memcmp(&pictureHeaders, expected, sizeof expected) != 0) std::abort();

  // The derived quantities for the header's own width: 32-bit arithmetic
  // that must stay defined whatever the fields hold.
  volatile int stride = rowStride(pictureHeaders.infoHeader.biWidth);
  volatile int bytes = bytesPerPixel();
  (void)stride;
  if (bytes < 1) std::abort();
}

}  // namespace brenvik::fuzz
