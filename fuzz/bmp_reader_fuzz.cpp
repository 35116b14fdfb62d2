// libFuzzer target: brenvik::io's BMP reader on arbitrary bytes.
#include "fuzz_inputs.h"

#include <brenvik/failure.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brenvik::setFailureMode(brenvik::FailureMode::throwFailure);  // an engine failure throws brenvik::Failure
  brenvik::fuzz::runBmpReaderInput(data, size);
  return 0;
}
