// libFuzzer target: any picture up to 64x64 coded and decoded back (layout
// in fuzz_inputs.h). No engine failure is caught here: every picture can be
// coded, so a failure escapes and counts as a finding.
#include "fuzz_inputs.h"

#include <brenvik/failure.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brenvik::setFailureMode(brenvik::FailureMode::throwFailure);  // an engine failure throws brenvik::Failure
  brenvik::fuzz::runRoundtripInput(data, size);
  return 0;
}
