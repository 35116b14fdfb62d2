// libFuzzer target: the decoder on arbitrary code bytes (layout in
// fuzz_inputs.h). The engine's clean failure is thrown in the fuzz build and
// ends the input; anything else that goes wrong is a finding.
#include "fuzz_inputs.h"

#include <brenvik/failure.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brenvik::setFailureMode(brenvik::FailureMode::throwFailure);  // an engine failure throws brenvik::Failure
  try {
    brenvik::fuzz::runDecodeInput(data, size);
  } catch (const brenvik::Failure&) {
  }
  return 0;
}
