/*
 * Turns a failure into an exception or into a printed message and exit status 1, by a mode that
 * each thread holds for itself. In throw mode the report functions go through throwFailure, which
 * first resets codeBuffer unless a ScopedOwnCodeBuffer is active on the thread.
 */
#include <brenvik/failure.h>

#include <brenvik/codestream/code_buffer.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace brenvik {

namespace {

thread_local FailureMode currentMode = FailureMode::exitProcess;
// True while the thread codes through buffer state of its own.
thread_local bool ownCodeBuffer = false;

[[noreturn]] void throwFailure(std::string text) {
  if (!ownCodeBuffer) codeBuffer = CodeBuffer{};
  throw Failure(text);
}

}  // namespace

// Saving the old flag lets guards nest: an inner one restores true, and the outermost restores
// false.
ScopedOwnCodeBuffer::ScopedOwnCodeBuffer() : previous(ownCodeBuffer) { ownCodeBuffer = true; }

ScopedOwnCodeBuffer::~ScopedOwnCodeBuffer() { ownCodeBuffer = previous; }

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
  // The "%s" keeps a percent sign in the message from being read as a format.
  std::printf("%s", message);
  std::fflush(stdout);
  std::exit(1);
}

void reportOutOfMemory() { reportFailure("out of memory"); }

}  // namespace brenvik
