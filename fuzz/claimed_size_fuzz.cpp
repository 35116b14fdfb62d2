// libFuzzer target: claimed picture sizes up to 2^31 with tiny bodies
// (layout in fuzz_inputs.h), run by scripts/run-fuzzers under a limit on any
// single allocation, so that work or memory out of proportion to the input
// is a finding.
#include "fuzz_inputs.h"

#include <brenvik/failure.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brenvik::setFailureMode(brenvik::FailureMode::throwFailure);  // an engine failure throws brenvik::Failure
  try {
    brenvik::fuzz::runClaimedSizeInput(data, size);
  } catch (const brenvik::Failure&) {
  }
  return 0;
}
