// libFuzzer target: brenvik-tool's container (version 2: settings, zstd
// stage, checksum) decoded from arbitrary bytes.
#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brenvik::fuzz::runContainerInput(data, size);
  return 0;
}
