// libFuzzer target: the front end's reading of the two BMP headers.
#include "fuzz_inputs.h"

#include <brenvik/failure.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brenvik::setFailureMode(brenvik::FailureMode::throwFailure);  // an engine failure throws brenvik::Failure
  brenvik::fuzz::runHeadersInput(data, size);
  return 0;
}
