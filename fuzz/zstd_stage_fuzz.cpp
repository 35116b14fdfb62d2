// libFuzzer target: the zstd stage's expansion with large claimed sizes.
#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brenvik::fuzz::runZstdStageInput(data, size);
  return 0;
}
