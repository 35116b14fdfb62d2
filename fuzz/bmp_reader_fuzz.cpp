// libFuzzer target: brenvik-tool's BMP reader on arbitrary bytes.
#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brenvik::fuzz::runBmpReaderInput(data, size);
  return 0;
}
