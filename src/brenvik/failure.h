// The engine's one failure path.
//
// A failed read or write of a code file, a damaged code, a refused call and
// a failed allocation end in reportFailure. What happens then is a per-thread setting:
//
//   FailureMode::exitProcess (the default on every thread): print
//     "Error: <context>\n" on standard output and end the process with
//     status 1, as the engine always has.
//   FailureMode::throwFailure: print nothing and throw brenvik::Failure,
//     whose what() is the context text. Before it throws, the process-wide
//     code buffer goes back to its state at process start, so the next call
//     of the engine starts clean; everything else the failing call made is
//     released as the exception unwinds.
//
// A library user sets the mode around its calls, most simply with the guard
//   { brenvik::ScopedFailureMode guard(brenvik::FailureMode::throwFailure); ... }
// which restores the thread's previous mode when it goes out of scope.
#pragma once

#include <stdexcept>
#include <string>

namespace brenvik {

// An engine failure under FailureMode::throwFailure; what() is the text that
// the default mode prints after "Error: ".
struct Failure : std::runtime_error {
  explicit Failure(const std::string& context) : std::runtime_error(context) {}
};

enum class FailureMode { exitProcess, throwFailure };

// The calling thread's mode, and setting it (it holds for this thread only).
FailureMode failureMode();
void setFailureMode(FailureMode mode);

// Sets the calling thread's mode for its lifetime and restores the previous
// one afterwards.
struct ScopedFailureMode {
  explicit ScopedFailureMode(FailureMode mode) : previous(failureMode()) { setFailureMode(mode); }
  ~ScopedFailureMode() { setFailureMode(previous); }
  ScopedFailureMode(const ScopedFailureMode&) = delete;
  ScopedFailureMode& operator=(const ScopedFailureMode&) = delete;
  FailureMode previous;
};

// Entries that code through buffer state of their own (the experiment's
// memory coders) hold one of these while they run: a throwing failure on
// this thread then leaves the process-wide code buffer as it is, since it
// may belong to a coder running on another thread.
struct ScopedOwnCodeBuffer {
  ScopedOwnCodeBuffer();
  ~ScopedOwnCodeBuffer();
  ScopedOwnCodeBuffer(const ScopedOwnCodeBuffer&) = delete;
  ScopedOwnCodeBuffer& operator=(const ScopedOwnCodeBuffer&) = delete;
  bool previous;
};

// Fails with `context`, as the calling thread's mode says.
[[noreturn]] void reportFailure(const char* context);

// The same for a failure that the default mode reports with a message of its
// own (printed as it stands, without "Error: ", status 1): the front end's
// header reading. Under throwFailure, what() is the message without its line
// end.
[[noreturn]] void reportFailureMessage(const char* message);

// Fails with "out of memory". Every public entry of the engine that
// allocates catches std::bad_alloc and ends here, so that a picture too large
// for the memory at hand is a failure like any other, never an abort.
[[noreturn]] void reportOutOfMemory();

}  // namespace brenvik
