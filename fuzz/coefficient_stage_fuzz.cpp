// libFuzzer target: the coefficient stage decoded from arbitrary bytes
// (layout in fuzz_inputs.h).
#include "fuzz_inputs.h"

#include <brenvik/failure.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brenvik::setFailureMode(brenvik::FailureMode::throwFailure);  // an engine failure throws brenvik::Failure
  brenvik::fuzz::runCoefficientStageInput(data, size);
  return 0;
}
