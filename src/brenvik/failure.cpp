#include <brenvik/failure.h>

#include <brenvik/codestream/code_buffer.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace brenvik {

namespace {

thread_local FailureMode currentMode = FailureMode::exitProcess;

[[noreturn]] void throwFailure(std::string text) {
  codeBuffer = CodeBuffer{};
  throw Failure(text);
}

}  // namespace

FailureMode failureMode() { return currentMode; }

void setFailureMode(FailureMode mode) { currentMode = mode; }

void reportFailure(const char* context) {
  if (currentMode == FailureMode::throwFailure) throwFailure(context);
  std::printf("Error: %s\n", context);
  std::fflush(stdout);
  std::exit(1);
}

void reportFailureMessage(const char* message) {
  if (currentMode == FailureMode::throwFailure) {
    std::string text(message);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    throwFailure(text);
  }
  std::printf("%s", message);
  std::fflush(stdout);
  std::exit(1);
}

void reportOutOfMemory() { reportFailure("out of memory"); }

}  // namespace brenvik
