// libFuzzer target: brenvik-tool's stream readers fed through a pipe in pieces.
#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brenvik::fuzz::runStreamReaderInput(data, size);
  return 0;
}
