// Stopping a long call of the coder from the thread that made it.
//
// A caller that must be able to stop a long call (the Python module, for
// Ctrl-C) sets a check on its own thread for as long as the call runs
// (ScopedInterruptionCheck). The memory entries (coding.h) run it on the
// calling thread between strips, and at least every 20 ms while that thread
// waits for the workers (runChunks); the rate-distortion sweep, whose
// codings are memory entries, and the zstd stage's expansion (between its
// mebibytes) do too. When the check answers true, the call stops: the
// calling thread throws Interrupted, the workers take no further chunk and
// leave the ones they are in at their next strip, and the call ends only
// once they have; no sink is handed anything after it. A check runs on the calling thread
// only, never on a worker; with none set, nothing is called.
#pragma once

#include <atomic>

namespace brenvik {

// Thrown by checkInterruption. Not a std::exception, so that no handler of
// the engine's failures (brenvik::Failure, std::bad_alloc, std::exception)
// takes it for one; the caller that set the check catches it.
struct Interrupted {};

// Answers true when the call should stop. Runs on the calling thread.
using InterruptionCheck = bool (*)();

// Sets `check` for the calling thread while it lives; the previous one
// comes back afterwards.
struct ScopedInterruptionCheck {
  explicit ScopedInterruptionCheck(InterruptionCheck check);
  ~ScopedInterruptionCheck();
  ScopedInterruptionCheck(const ScopedInterruptionCheck&) = delete;
  ScopedInterruptionCheck& operator=(const ScopedInterruptionCheck&) = delete;
  InterruptionCheck previous;
};

// True when the calling thread has a check.
bool interruptionChecked();

// Runs the calling thread's check, if any, and throws Interrupted when it
// answers true or when a ScopedStopFlag of this thread is set.
void checkInterruption();

// For runChunks: while it lives, checkInterruption on this thread also
// throws Interrupted once `stopped` is true, so that a chunk of a picture
// whose coding failed or was interrupted ends at its next strip. Flags nest
// (a chunk that codes a picture of its own): any of them stops.
struct ScopedStopFlag {
  explicit ScopedStopFlag(const std::atomic<bool>& stopped);
  ~ScopedStopFlag();
  ScopedStopFlag(const ScopedStopFlag&) = delete;
  ScopedStopFlag& operator=(const ScopedStopFlag&) = delete;
  const std::atomic<bool>* flag;
  const ScopedStopFlag* outer;
};

}  // namespace brenvik
