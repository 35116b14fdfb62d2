// libFuzzer target: brenvik::io's PNG reader on arbitrary bytes.
#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brenvik::fuzz::runPngReaderInput(data, size);
  return 0;
}
