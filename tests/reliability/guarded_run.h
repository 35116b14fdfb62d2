// Runs one of the project's programs as a separate process for the
// bad-input and write-failure tests, with optional restrictions applied in
// the child before it starts:
//   - withoutFileAccessOverride: the program runs without the power to read
//     files whose mode forbids it (what root normally has), so that an
//     unreadable file is unreadable to it also when the tests run as root;
//   - fileSizeLimit: the largest file the program may write (RLIMIT_FSIZE).
//     With SIGXFSZ ignored (fileSizeSignalIgnored), a disk that fills up at
//     that size: the write that crosses it comes back short, the next one
//     fails; without, ulimit -f as a shell sets it, where that write raises
//     SIGXFSZ;
//   - addressSpaceLimit: the most address space the program may have
//     (RLIMIT_AS, ulimit -v), bytes;
//   - hangUpIgnored: SIGHUP ignored when the program starts, as nohup does;
//   - fileSyncsFail: every fsync of the program fails with EIO;
//   - withoutProc: the program runs in a mount namespace of its own with an
//     empty tmpfs over /proc, as in a container that has none;
//   - midRun: once the program has a temporary output file open in
//     watchFolder with a byte in it, it is sent `signal`, or (cpuLimit) its
//     processor-time limit is lowered below what it has used (ulimit -t; the
//     child uses a second of processor time before it starts the program).
// The peak memory of the program is the system's count (getrusage).
// A program still running after two minutes is ended with SIGALRM.
// With the environment variable BRENVIK_MEMCHECK set, the program runs under
// Valgrind's memcheck; a memory error or a leak of a block that nothing
// points to any more fails the run (memcheckLog then holds the report).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/failing_file_syncs.h"
#include "support/test_support.h"

#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace brenvik::testing {

struct MidRun {
  int signal = 0;         // sent mid-run, unless cpuLimit
  bool cpuLimit = false;  // the processor-time limit reached mid-run instead
  std::string watchFolder;
};

struct GuardedRun {
  std::vector<std::string> arguments;
  bool withoutFileAccessOverride = false;
  std::optional<rlim_t> fileSizeLimit;
  bool fileSizeSignalIgnored = true;
  std::optional<rlim_t> addressSpaceLimit;
  bool hangUpIgnored = false;
  bool fileSyncsFail = false;
  bool withoutProc = false;
  std::optional<MidRun> midRun;
  std::string stdinPath = "/dev/null";  // the program's standard input
};

struct GuardedResult {
  int exitStatus = -1;  // -1 when the program did not end through exit
  int signal = 0;
  std::string out, err;
  bool memcheckFailed = false;
  std::string memcheckLog;
  bool restrictionRefused = false;  // the child could not apply a restriction
  bool midRunReached = false;       // the mid-run signal or limit was applied
  long peakKiB = 0;                 // peak resident memory of the program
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

// True when `pid` has a temporary output file open in `folder` (an unnamed
// one, shown as "FOLDER/#INODE (deleted)", or a named ".NAME.tmp-...") that
// holds at least one byte.
inline bool writesTemporaryOutput(pid_t pid, const std::string& folder) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(fds.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string fd = fds + "/" + entry->d_name;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(fd.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string link(target, static_cast<std::size_t>(n));
    if (link.rfind(folder + "/", 0) != 0) continue;
    if (link.find(" (deleted)") == std::string::npos && link.find(".tmp-") == std::string::npos) continue;
    struct stat status {};
    if (::stat(fd.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

inline GuardedResult runGuarded(const std::string& program, const GuardedRun& run) {
  // Captures live apart from the folders the program works in.
  const ScratchDir capture;
  const std::string outPath = capture.file("out"), errPath = capture.file("err"), logPath = capture.file("memcheck");
  std::vector<std::string> argv;
  if (memcheckWanted()) {
    argv = {"valgrind",
            "--quiet",
            "--error-exitcode=" + std::to_string(memcheckError),
            "--leak-check=full",
            "--show-leak-kinds=definite,indirect",
            "--errors-for-leak-kinds=definite,indirect",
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
    const int in = ::open(run.stdinPath.c_str(), O_RDONLY);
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
      std::signal(SIGXFSZ, run.fileSizeSignalIgnored ? SIG_IGN : SIG_DFL);
      const rlimit limit{*run.fileSizeLimit, *run.fileSizeLimit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(guardRefused);
    }
    if (run.addressSpaceLimit) {
      const rlimit limit{*run.addressSpaceLimit, *run.addressSpaceLimit};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(guardRefused);
    }
    // A program ended by a signal leaves no core file in the project.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (run.hangUpIgnored) std::signal(SIGHUP, SIG_IGN);
    if (run.fileSyncsFail && !makeFileSyncsFail(EIO)) ::_exit(guardRefused);
    if (run.withoutProc &&
        (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
         ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0))
      ::_exit(guardRefused);
    if (run.midRun && run.midRun->cpuLimit) {
      // Processor time carries over exec: once the limit is lowered to one
      // second, the program is over it.
      timespec used{};
      while (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) == 0 && used.tv_sec < 1) {
      }
    }
    // A program that hangs is ended by SIGALRM (the alarm survives exec)
    // and fails its row instead of stopping the suite.
    ::alarm(120);
    ::execvp(cargv[0], cargv.data());
    ::_exit(guardRefused);
  }
  GuardedResult r;
  int status = 0;
  rusage usage{};
  bool ended = false;
  if (run.midRun) {
    while (!ended) {
      const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
      if (done == pid) {
        ended = true;
      } else if (writesTemporaryOutput(pid, run.midRun->watchFolder)) {
        if (run.midRun->cpuLimit) {
          const rlimit limit{1, RLIM_INFINITY};
          r.midRunReached = ::prlimit(pid, RLIMIT_CPU, &limit, nullptr) == 0;
        } else {
          r.midRunReached = ::kill(pid, run.midRun->signal) == 0;
        }
        break;
      } else {
        ::usleep(100);
      }
    }
  }
  if (!ended) ::wait4(pid, &status, 0, &usage);
  r.peakKiB = usage.ru_maxrss;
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
