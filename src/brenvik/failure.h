// The engine's one failure path. A failed read or write of a code file prints
// "Error: <context>\n" on standard output and ends the process with status 1.
// Every failing path of the engine calls reportFailure, so that tests and
// fuzzing can observe failures in one place: built with BRENVIK_FAILURE_THROWS
// (tests and fuzzing only) it prints the same text and then throws FailureExit
// instead of ending the process.
#pragma once

#include <stdexcept>
#include <string>

namespace brenvik {

struct FailureExit : std::runtime_error {
  explicit FailureExit(const std::string& context) : std::runtime_error(context) {}
};

[[noreturn]] void reportFailure(const char* context);

}  // namespace brenvik
