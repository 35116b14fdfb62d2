// Runs a piece of the engine in a child process, so that a test can observe
// what the engine does on failure (print "Error: ...", end with status 1)
// as well as a crash, and capture what the child printed.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace brenvik::testing {

struct ChildResult {
  bool exited = false;  // ended through exit; otherwise killed by `signal`
  int exitStatus = -1;
  int signal = 0;
  std::string out;   // standard output
  long peakKiB = 0;  // the child's peak resident memory (getrusage), KiB

  // Ended with status 0, or with status 1 after printing the engine's
  // "Error: " message.
  bool endedCleanly() const {
    if (!exited) return false;
    return exitStatus == 0 || (exitStatus == 1 && out.find("Error: ") != std::string::npos);
  }
  std::string describe() const {
    std::string what = exited ? "exit status " + std::to_string(exitStatus) : "signal " + std::to_string(signal);
    return what + ", standard output:\n" + out;
  }
};

// Forks; the child runs `body` with standard output going to a pipe and
// exits with 0 when `body` returns (an exception leaving it aborts). Output beyond 1 MiB is dropped. The
// child's peak memory is measured by the system (getrusage), not sampled.
template <typename F>
ChildResult runInChild(F&& body) {
  std::fflush(stdout);
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    ::close(pipeFds[0]);
    ::dup2(pipeFds[1], 1);
    ::close(pipeFds[1]);
    // An exception that leaves `body` ends the child as it would end a
    // program, instead of returning into the test runner's copy.
    try {
      body();
    } catch (...) {
      std::abort();
    }
    std::fflush(stdout);
    std::_Exit(0);
  }
  ::close(pipeFds[1]);
  ChildResult result;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
    if (result.out.size() < (1u << 20)) result.out.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  result.peakKiB = usage.ru_maxrss;
  result.exited = WIFEXITED(status);
  result.exitStatus = result.exited ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

}  // namespace brenvik::testing
