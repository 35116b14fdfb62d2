/*
 * Keeps one check and one chain of stop flags per thread. The chain's links are the ScopedStopFlag
 * objects themselves, so scopes must end in reverse order of their creation, on the thread that
 * made them.
 */
#include <brenvik/coder/interruption.h>

namespace brenvik {

namespace {

thread_local InterruptionCheck currentCheck = nullptr;
thread_local const ScopedStopFlag* innermostFlag = nullptr;

}  // namespace

ScopedInterruptionCheck::ScopedInterruptionCheck(InterruptionCheck check) : previous(currentCheck) {
  currentCheck = check;
}

ScopedInterruptionCheck::~ScopedInterruptionCheck() { currentCheck = previous; }

bool interruptionChecked() { return currentCheck != nullptr; }

void checkInterruption() {
  // Flags are looked at before the check, so a set one throws without calling it.
  for (const ScopedStopFlag* at = innermostFlag; at != nullptr; at = at->outer)
    if (at->flag->load(std::memory_order_relaxed)) throw Interrupted{};
  if (currentCheck != nullptr && currentCheck()) throw Interrupted{};
}

ScopedStopFlag::ScopedStopFlag(const std::atomic<bool>& stopped) : flag(&stopped), outer(innermostFlag) {
  innermostFlag = this;
}

ScopedStopFlag::~ScopedStopFlag() { innermostFlag = outer; }

}  // namespace brenvik
