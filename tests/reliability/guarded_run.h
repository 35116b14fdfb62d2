// Runs one of the project's programs as a separate process for the
// bad-input and write-failure tests, with optional restrictions applied in
// the child before it starts:
//   - withoutFileAccessOverride: the program runs without the power to read
//     files whose mode forbids it (what root normally has), so that an
//     unreadable file is unreadable to it also when the tests run as root;
//   - fileSizeLimit: the largest file the program may write (RLIMIT_FSIZE,
//     with SIGXFSZ ignored), a disk that fills up at that size: the write
//     that crosses it comes back short, the next one fails.
// A program still running after two minutes is ended with SIGALRM.
// With the environment variable BRENVIK_MEMCHECK set, the program runs under
// Valgrind's memcheck; a memory error or a leak of a block that nothing
// points to any more fails the run (memcheckLog then holds the report).
#pragma once

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <linux/capability.h>

#include "support/test_support.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace brenvik::testing {

struct GuardedRun {
  std::vector<std::string> arguments;
  bool withoutFileAccessOverride = false;
  std::optional<rlim_t> fileSizeLimit;
};

struct GuardedResult {
  int exitStatus = -1;  // -1 when the program did not end through exit
  int signal = 0;
  std::string out, err;
  bool memcheckFailed = false;
  std::string memcheckLog;
  bool restrictionRefused = false;  // the child could not apply a restriction
};

// Exit status of a child that could not set itself up.
inline constexpr int guardRefused = 125;
inline constexpr int memcheckError = 99;

inline bool memcheckWanted() {
  const char* v = std::getenv("BRENVIK_MEMCHECK");
  return v != nullptr && *v != '\0' && std::string(v) != "0";
}

inline std::string slurpFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline GuardedResult runGuarded(const std::string& program, const GuardedRun& run) {
  // Captures live apart from the folders the program works in.
  const ScratchDir capture;
  const std::string outPath = capture.file("out"), errPath = capture.file("err"), logPath = capture.file("memcheck");
  std::vector<std::string> argv;
  if (memcheckWanted()) {
    argv = {"valgrind", "--quiet", "--error-exitcode=" + std::to_string(memcheckError), "--leak-check=full",
            "--show-leak-kinds=definite,indirect", "--errors-for-leak-kinds=definite,indirect",
            "--log-file=" + logPath};
  }
  argv.push_back(program);
  argv.insert(argv.end(), run.arguments.begin(), run.arguments.end());
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
      ::_exit(guardRefused);
    if (run.withoutFileAccessOverride && ::geteuid() == 0) {
      // Dropped from the bounding set, the powers are gone from the program
      // that exec starts.
      if (::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
          ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0)
        ::_exit(guardRefused);
    }
    if (run.fileSizeLimit) {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{*run.fileSizeLimit, *run.fileSizeLimit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(guardRefused);
    }
    // A program that hangs is ended by SIGALRM (the alarm survives exec)
    // and fails its row instead of stopping the suite.
    ::alarm(120);
    ::execvp(cargv[0], cargv.data());
    ::_exit(guardRefused);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  GuardedResult r;
  r.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  r.out = slurpFile(outPath);
  r.err = slurpFile(errPath);
  r.restrictionRefused = r.exitStatus == guardRefused;
  if (memcheckWanted()) {
    r.memcheckLog = slurpFile(logPath);
    r.memcheckFailed = r.exitStatus == memcheckError || !r.memcheckLog.empty();
  }
  return r;
}

}  // namespace brenvik::testing
