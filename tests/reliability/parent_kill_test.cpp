// brenvik-tool ended from outside in the middle of a run that writes many
// outputs (roundtrip -j 4 -o DIR): once the program is dead, nothing of its
// goes on. No process it started outlives it, nothing more is written into
// the output folder (watched for two seconds after the death, as long as a
// worker that outlived it would take to finish a picture), no temporary
// file is left, and every output that is there is complete.
#include "reliability/guarded_run.h"
#include "support/test_support.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace brenvik::testing {
namespace {

#if defined(BRENVIK_TOOL_PROGRAM)

namespace fs = std::filesystem;

constexpr int width = 1024, height = 1024;
constexpr std::uint64_t bmpBytes = 54 + std::uint64_t{width} * 3 * height;
constexpr int pictures = 16;

// Name -> (size, modification time in nanoseconds) of every entry.
std::map<std::string, std::pair<std::uintmax_t, long long>> snapshot(const std::string& folder) {
  std::map<std::string, std::pair<std::uintmax_t, long long>> entries;
  for (const auto& e : fs::directory_iterator(folder)) {
    struct stat status {};
    ::lstat(e.path().c_str(), &status);
    entries[e.path().filename().string()] = {static_cast<std::uintmax_t>(status.st_size),
                                             status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec};
  }
  return entries;
}

struct KilledRun {
  int signal = 0;
  std::string out;  // the output folder
  pid_t pid = -1;
  bool caughtMidRun = false;
  int status = 0;
};

TEST(ParentKill, NothingIsWrittenOnceRoundtripIsDead) {
  const ScratchDir scratch;
  // A gradient with some texture, so that coding it takes a while.
  std::vector<std::uint8_t> bmp = bmpHeaderBytes(width, height, 24, static_cast<std::uint32_t>(bmpBytes));
  bmp.resize(bmpBytes);
  for (std::size_t i = 54; i < bmp.size(); ++i) bmp[i] = static_cast<std::uint8_t>((i * 7 + i / 3072 * 3) ^ (i >> 5));
  const std::string first = scratch.file("p0.bmp");
  writeFileBytes(first, bmp);
  std::vector<std::string> arguments = {BRENVIK_TOOL_PROGRAM, "-q", "roundtrip", "-j", "4", "-o", ""};
  for (int i = 0; i < pictures; ++i) {
    std::string name = scratch.path + "/p";
    name += std::to_string(i);
    name += ".bmp";
    if (i > 0) {
      ASSERT_EQ(::link(first.c_str(), name.c_str()), 0);
    }
    arguments.push_back(name);
  }

  // Both signals at once, each run in a process group of its own.
  std::vector<KilledRun> runs = {{SIGTERM, scratch.file("term")}, {SIGKILL, scratch.file("kill")}};
  for (KilledRun& run : runs) {
    std::vector<std::string> argv = arguments;
    argv[6] = run.out;
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    run.pid = ::fork();
    ASSERT_GE(run.pid, 0);
    if (run.pid == 0) {
      ::setpgid(0, 0);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::alarm(120);
      ::execv(cargv[0], cargv.data());
      ::_exit(guardRefused);
    }
    ::setpgid(run.pid, run.pid);  // also here, so that it holds before the kill
  }
  // Killed once it has written a first output and is writing more, that
  // is in the middle of its outputs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(100);
  for (KilledRun& run : runs) {
    for (;;) {
      if (::waitpid(run.pid, &run.status, WNOHANG) == run.pid) break;  // ended first: says nothing
      std::error_code ignored;
      if (!fs::is_empty(run.out, ignored) && writesTemporaryOutput(run.pid, run.out)) {
        run.caughtMidRun = ::kill(run.pid, run.signal) == 0;
        ::waitpid(run.pid, &run.status, 0);
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(run.pid, SIGKILL);
        ::waitpid(run.pid, &run.status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  std::vector<std::map<std::string, std::pair<std::uintmax_t, long long>>> atDeath;
  for (const KilledRun& run : runs) {
    SCOPED_TRACE(strsignal(run.signal));
    ASSERT_TRUE(run.caughtMidRun) << "the run was never caught in the middle of its outputs";
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == run.signal) << "status " << run.status;
    // No process of its group is left: nothing it started lives on.
    errno = 0;
    EXPECT_EQ(::kill(-run.pid, 0), -1);
    EXPECT_EQ(errno, ESRCH) << "a process of the killed run's group is still alive";
    atDeath.push_back(snapshot(run.out));
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(strsignal(runs[i].signal));
    const auto after = snapshot(runs[i].out);
    EXPECT_EQ(after, atDeath[i]) << "the output folder changed after the program's death";
    EXPECT_FALSE(after.empty());
    EXPECT_LT(after.size(), std::size_t{pictures});
    for (const auto& [name, entry] : after) {
      EXPECT_NE(name[0], '.') << "a temporary file is left: " << name;
      EXPECT_EQ(entry.first, bmpBytes) << name << " is not a whole picture";
    }
  }
}

#endif

}  // namespace
}  // namespace brenvik::testing
