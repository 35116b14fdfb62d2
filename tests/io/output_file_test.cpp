// Output files, with the unnamed temporary file and with the named one of a
// file system that refuses unnamed files: complete or not there at all,
// after a failure, an exit, any terminating signal and a file-size or
// processor-time limit; the permission bits; synchronising only on request.
#include <brenvik/io/output_file.h>

#include "reliability/child_run.h"
#include "support/failing_file_syncs.h"
#include "support/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <thread>
#include <vector>

namespace brenvik::testing {
namespace {

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs each test with unnamed (false) and with named (true) temporary files.
class OutputFileKinds : public ::testing::TestWithParam<bool> {
 protected:
  // As brenvik-tool asks for it.
  void SetUp() override {
    setNamedTemporaryFiles(GetParam());
    removeTemporaryFilesOnSignals();
  }
  void TearDown() override {
    setNamedTemporaryFiles(false);
    setOutputSync(false);
    removeTemporaryFilesOnSignals(false);
  }
  bool named() const { return GetParam(); }
  ScratchDir dir;
};
INSTANTIATE_TEST_SUITE_P(Temporary, OutputFileKinds, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "named" : "unnamed"; });

TEST_P(OutputFileKinds, AppearsOnlyWhenComplete) {
  const std::string target = dir.file("out.bmp");
  writeFileBytes(target, {9, 9});
  {
    OutputFile out(target);
    out.write("abc", 3);
    // The old file, and a named temporary file beside it if there is one.
    EXPECT_EQ(entries(dir.path).size(), named() ? 2u : 1u);
    EXPECT_EQ(readFileBytes(target), (std::vector<std::uint8_t>{9, 9}));
    out.commit();
  }
  EXPECT_EQ(entries(dir.path), std::vector<std::string>{"out.bmp"});
  EXPECT_EQ(readFileBytes(target), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
  {
    OutputFile fresh(dir.file("new.bmp"));
    fresh.write("de", 2);
    fresh.commit();
  }
  EXPECT_EQ(readFileBytes(dir.file("new.bmp")), (std::vector<std::uint8_t>{'d', 'e'}));
  {
    OutputFile abandoned(dir.file("other.bmp"));
    abandoned.write("x", 1);
  }
  EXPECT_EQ(entries(dir.path), (std::vector<std::string>{"new.bmp", "out.bmp"}));
}

TEST_P(OutputFileKinds, NothingLeftWhenTheProcessEndsThroughExit) {
  // The engine ends the process with exit(1) when a code stream fails.
  const ChildResult r = runInChild([&] {
    OutputFile out(dir.file("half.brv"));
    out.write("partial", 7);
    std::exit(1);
  });
  EXPECT_TRUE(r.exited && r.exitStatus == 1) << r.describe();
  EXPECT_TRUE(entries(dir.path).empty());
}

TEST_P(OutputFileKinds, NothingLeftAfterAnyTerminatingSignal) {
  std::vector<int> signals = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE,
                              SIGVTALRM, SIGPROF, SIGXCPU, SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL};
  // No handler sees SIGKILL: only a file without a name leaves nothing.
  if (!named()) signals.push_back(SIGKILL);
  writeFileBytes(dir.file("kept.bmp"), {1, 2, 3});
  for (const int signal : signals) {
    SCOPED_TRACE(strsignal(signal));
    const ChildResult r = runInChild([&] {
      OutputFile fresh(dir.file("half.brv"));
      fresh.write("partial", 7);
      OutputFile replacing(dir.file("kept.bmp"));
      replacing.write("partial", 7);
      std::raise(signal);
      std::_Exit(0);
    });
    if (sanitizerTakesSignal(signal)) {
      EXPECT_FALSE(r.exited && r.exitStatus == 0) << r.describe();  // the sanitizer's report and end
    } else {
      EXPECT_FALSE(r.exited) << r.describe();
      EXPECT_EQ(r.signal, signal) << r.describe();
    }
    EXPECT_EQ(entries(dir.path), std::vector<std::string>{"kept.bmp"});
    EXPECT_EQ(readFileBytes(dir.file("kept.bmp")), (std::vector<std::uint8_t>{1, 2, 3}));
  }
}

TEST(OutputFile, ALibraryThatDoesNotAskLeavesTheSignalsAlone) {
  // A Python process, say, keeps its own SIGINT and SIGTERM handling: the
  // named temporary file goes at exit and with the object only.
  const ScratchDir dir;
  const ChildResult r = runInChild([&] {
    setNamedTemporaryFiles(true);
    removeTemporaryFilesOnSignals(false);
    OutputFile out(dir.file("out.bmp"));
    out.write("partial", 7);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction current {};
      ::sigaction(signal, nullptr, &current);
      if (current.sa_handler != SIG_DFL) std::_Exit(3);
    }
    std::exit(0);  // the temporary file goes at exit
  });
  EXPECT_TRUE(r.exited && r.exitStatus == 0) << r.describe();
  EXPECT_TRUE(entries(dir.path).empty());
}

TEST_P(OutputFileKinds, AFileSizeLimitIsAWriteFailureNotAnEnd) {
  // ulimit -f: the write that crosses the limit raises SIGXFSZ, whose
  // default would end the process without a word.
  const std::string target = dir.file("big.bmp");
  const ChildResult r = runInChild([&] {
    std::signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{1000, 1000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(125);
    try {
      writeWholeFile(target, std::vector<std::uint8_t>(5000, 7));
    } catch (const FileFailure& e) {
      std::printf("%s\n", e.what());
    }
  });
  EXPECT_TRUE(r.exited && r.exitStatus == 0) << r.describe();
  EXPECT_EQ(r.out, target + ": write failed: File too large\n");
  EXPECT_TRUE(entries(dir.path).empty());
}

// Pieces of every size, more than one writev takes at once, small ones
// (copied together) and larger ones (handed on one by one); with a
// file-size limit the write that crosses it writes a part of a piece and
// the next one fails.
TEST_P(OutputFileKinds, PiecesAreWrittenWholeAndInOrder) {
  for (const int longest : {300, 1500}) {
    SCOPED_TRACE("pieces up to " + std::to_string(longest) + " bytes");
    std::vector<std::vector<std::uint8_t>> storage;
    std::vector<std::uint8_t> expected;
    for (int k = 0; k < 2500; ++k) {
      storage.emplace_back(static_cast<std::size_t>(1 + (k * 37) % longest), static_cast<std::uint8_t>(k));
      expected.insert(expected.end(), storage.back().begin(), storage.back().end());
    }
    std::vector<std::span<const std::uint8_t>> pieces(storage.begin(), storage.end());
    const std::string target = dir.file("pieces.bvk");
    {
      OutputFile out(target);
      out.write(pieces);
      out.commit();
    }
    EXPECT_EQ(readFileBytes(target), expected);
    const ChildResult r = runInChild([&] {
      std::signal(SIGXFSZ, SIG_DFL);
      const rlimit limit{100000, 100000};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(125);
      OutputFile out(dir.file("limited.bvk"));
      try {
        out.write(pieces);
        out.commit();
      } catch (const FileFailure& e) {
        // What was written up to the limit is the code's beginning.
        std::vector<std::uint8_t> written(limit.rlim_cur);
        const bool prefix = ::pread(out.fd(), written.data(), written.size(), 0) == 100000 &&
                            std::equal(written.begin(), written.end(), expected.begin());
        std::printf("%s%s\n", e.what(), prefix ? "" : " (and the bytes before the limit are not the code's)");
      }
    });
    EXPECT_TRUE(r.exited && r.exitStatus == 0) << r.describe();
    EXPECT_EQ(r.out, dir.file("limited.bvk") + ": write failed: File too large\n");
    EXPECT_EQ(entries(dir.path), std::vector<std::string>{"pieces.bvk"});
  }
}

// Room reserved ahead is filled by the writes, and what they leave is given
// back: the file has the bytes written and no more room than they take.
TEST_P(OutputFileKinds, RoomReservedAheadIsGivenBackWhereTheFileEndsShort) {
  const std::string target = dir.file("reserved.bvk");
  std::vector<std::uint8_t> bytes(3000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  {
    OutputFile out(target);
    out.reserve(std::uint64_t{8} << 20);
    out.write(bytes.data(), bytes.size());
    // The room is there before the commit (this file system grants it).
    struct stat ahead {};
    ASSERT_EQ(::fstat(out.fd(), &ahead), 0);
    EXPECT_GE(static_cast<std::uint64_t>(ahead.st_blocks) * 512, std::uint64_t{8} << 20);
    out.commit();
  }
  EXPECT_EQ(readFileBytes(target), bytes);
  struct stat status {};
  ASSERT_EQ(::stat(target.c_str(), &status), 0);
  EXPECT_LT(static_cast<std::uint64_t>(status.st_blocks) * 512, std::uint64_t{1} << 20);
  // A reservation and a failure: nothing is left.
  {
    OutputFile abandoned(dir.file("abandoned.bvk"));
    abandoned.reserve(std::uint64_t{8} << 20);
  }
  EXPECT_EQ(entries(dir.path), std::vector<std::string>{"reserved.bvk"});
}

// Through a pipe read slowly, with a timer's signal breaking into writev
// again and again: writes that stop inside a piece go on from the byte
// after the last one written.
TEST(OutputFile, PiecesGoOnWhereAnInterruptedWriteStopped) {
  ScratchDir dir;
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const ChildResult r = runInChild([&] {
    std::vector<std::vector<std::uint8_t>> storage;
    std::vector<std::uint8_t> expected;
    // Every byte of a piece differs from its neighbours: a piece taken up
    // again from its start would show.
    for (int k = 0; k < 3000; ++k) {
      std::vector<std::uint8_t> piece(static_cast<std::size_t>(1 + (k * 53) % 700));
      for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<std::uint8_t>(k * 7 + i);
      storage.push_back(piece);
      expected.insert(expected.end(), piece.begin(), piece.end());
    }
    std::vector<std::span<const std::uint8_t>> pieces(storage.begin(), storage.end());
    // The reader never sees the timer's signal.
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
    std::vector<std::uint8_t> got;
    std::thread reader([&] {
      const int fd = ::open(fifo.c_str(), O_RDONLY);
      std::uint8_t buffer[1000];
      for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        got.insert(got.end(), buffer, buffer + n);
        ::usleep(20);
      }
      ::close(fd);
    });
    struct sigaction action {};
    action.sa_handler = [](int) {};
    action.sa_flags = 0;  // no SA_RESTART: a blocked writev returns what it wrote
    ::sigaction(SIGALRM, &action, nullptr);
    pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);
    {
      OutputFile out(fifo);  // opened once the reader opens its end
      ::fcntl(out.fd(), F_SETPIPE_SZ, 4096);
      const itimerval every{{0, 300}, {0, 300}};
      ::setitimer(ITIMER_REAL, &every, nullptr);
      out.write(pieces);
      out.commit();
    }
    const itimerval stop{};
    ::setitimer(ITIMER_REAL, &stop, nullptr);
    reader.join();
    std::printf("%s\n", got == expected ? "same" : "differs");
  });
  EXPECT_TRUE(r.exited && r.exitStatus == 0) << r.describe();
  EXPECT_EQ(r.out, "same\n");
}

TEST_P(OutputFileKinds, NothingLeftWhenTheProcessorTimeLimitEndsTheProcess) {
  // ulimit -t 1: SIGXCPU after one second of processor time.
  const ChildResult r = runInChild([&] {
    OutputFile out(dir.file("slow.bmp"));
    out.write("partial", 7);
    const rlimit limit{1, 5};
    if (::setrlimit(RLIMIT_CPU, &limit) != 0) std::_Exit(125);
    volatile unsigned long spin = 0;
    for (;;) spin = spin + 1;
  });
  EXPECT_EQ(r.signal, SIGXCPU) << r.describe();
  EXPECT_TRUE(entries(dir.path).empty());
}

TEST_P(OutputFileKinds, AnIgnoredHangUpStaysIgnored) {
  // nohup brenvik-tool ...: the run goes on after a hang-up and completes.
  const std::string target = dir.file("nohup.bmp");
  const ChildResult r = runInChild([&] {
    std::signal(SIGHUP, SIG_IGN);
    OutputFile out(target);
    out.write("whole", 5);
    std::raise(SIGHUP);
    out.commit();
  });
  EXPECT_TRUE(r.exited && r.exitStatus == 0) << r.describe();
  EXPECT_EQ(readFileBytes(target), (std::vector<std::uint8_t>{'w', 'h', 'o', 'l', 'e'}));
}

TEST_P(OutputFileKinds, KeepsThePermissionBitsOfTheFileItReplaces) {
  struct Case {
    int existingMode;  // -1: no file there yet
    mode_t umask;
    mode_t expected;
  };
  const Case cases[] = {
      {-1, 022, 0644},   {-1, 027, 0640},   {-1, 0, 0666},     {0600, 022, 0600},
      {0666, 022, 0666}, {0755, 077, 0755}, {0444, 022, 0444},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.existingMode) + " " + std::to_string(c.umask));
    const std::string target = dir.file("mode.bmp");
    std::filesystem::remove(target);
    if (c.existingMode >= 0) {
      writeFileBytes(target, {1});
      ASSERT_EQ(::chmod(target.c_str(), static_cast<mode_t>(c.existingMode)), 0);
    }
    const mode_t previous = ::umask(c.umask);
    writeWholeFile(target, {2, 2});
    ::umask(previous);
    struct stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, c.expected);
    EXPECT_EQ(readFileBytes(target), (std::vector<std::uint8_t>{2, 2}));
  }
}

TEST_P(OutputFileKinds, SynchronisesOnlyWhenAsked) {
  // Every fsync fails in the child: a commit that synchronises says so and
  // leaves nothing; one that was not asked to does not synchronise at all.
  const std::string target = dir.file("synced.bmp");
  for (const bool sync : {false, true}) {
    SCOPED_TRACE(sync);
    const ChildResult r = runInChild([&] {
      if (!makeFileSyncsFail(EIO)) std::_Exit(125);
      setOutputSync(sync);
      try {
        writeWholeFile(target, {5, 5, 5});
        std::printf("written\n");
      } catch (const FileFailure& e) {
        std::printf("%s\n", e.what());
      }
    });
    if (r.exited && r.exitStatus == 125) GTEST_SKIP() << "no seccomp filter on this system";
    EXPECT_TRUE(r.exited && r.exitStatus == 0) << r.describe();
    EXPECT_EQ(r.out, sync ? target + ": write failed: Input/output error\n" : "written\n");
    EXPECT_EQ(entries(dir.path), sync ? std::vector<std::string>{} : std::vector<std::string>{"synced.bmp"});
    std::filesystem::remove(target);
  }
}

TEST(OutputFile, TheLongestNameCanBeWritten) {
  // 255 bytes, the most a name may have: the temporary name must not be longer.
  ScratchDir dir;
  const std::string name(255, 'a');
  for (const bool named : {false, true}) {
    setNamedTemporaryFiles(named);
    writeWholeFile(dir.file(name), {1, 2});
    writeWholeFile(dir.file(name), {3});  // over the existing file
    EXPECT_EQ(entries(dir.path), std::vector<std::string>{name});
    EXPECT_EQ(readFileBytes(dir.file(name)), std::vector<std::uint8_t>{3});
  }
  setNamedTemporaryFiles(false);
}

// Puts the calling (child) process in a mount namespace of its own with an
// empty tmpfs over /proc. False when this machine does not allow it.
bool hideProc() {
  return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount("none", "/proc", "tmpfs", 0, nullptr) == 0 && ::access("/proc/self/fd", F_OK) != 0;
}
constexpr int cannotHideProc = 77;

TEST(OutputFile, WithoutProcOutputsAppearAndAKilledWriterLeavesNothing) {
  // The unnamed file is linked by its descriptor, which needs no /proc; a
  // named one would be left by SIGKILL.
  const ScratchDir dir;
  writeFileBytes(dir.file("kept.bmp"), {1, 2, 3});
  writeFileBytes(dir.file("old.bmp"), {7});
  const ChildResult written = runInChild([&] {
    if (!hideProc()) std::_Exit(cannotHideProc);
    writeWholeFile(dir.file("new.bmp"), {4, 5});
    writeWholeFile(dir.file("old.bmp"), {6});  // over an existing file
  });
  if (written.exited && written.exitStatus == cannotHideProc) GTEST_SKIP() << "no mount namespace to hide /proc in";
  ASSERT_TRUE(written.exited && written.exitStatus == 0) << written.describe();
  EXPECT_EQ(readFileBytes(dir.file("new.bmp")), (std::vector<std::uint8_t>{4, 5}));
  EXPECT_EQ(readFileBytes(dir.file("old.bmp")), std::vector<std::uint8_t>{6});
  for (const int signal : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    const ChildResult r = runInChild([&] {
      if (!hideProc()) std::_Exit(cannotHideProc);
      removeTemporaryFilesOnSignals();
      OutputFile fresh(dir.file("half.brv"));
      fresh.write("partial", 7);
      OutputFile replacing(dir.file("kept.bmp"));
      replacing.write("partial", 7);
      std::raise(signal);
      std::_Exit(0);
    });
    if (!sanitizerTakesSignal(signal)) {
      EXPECT_EQ(r.signal, signal) << r.describe();
    }
    EXPECT_EQ(entries(dir.path), (std::vector<std::string>{"kept.bmp", "new.bmp", "old.bmp"}));
    EXPECT_EQ(readFileBytes(dir.file("kept.bmp")), (std::vector<std::uint8_t>{1, 2, 3}));
  }
}

// A process id that names no process: a child that has ended and was reaped.
pid_t deadProcess() {
  const pid_t pid = ::fork();
  if (pid == 0) std::_Exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST(OutputFile, RemovesOnlyTheTemporaryFilesOfWritersThatAreGone) {
  const ScratchDir dir;
  const std::string dead = std::to_string(deadProcess());
  // Named as the output files name their temporary files, or nearly.
  struct Entry {
    std::string name;
    enum Kind { file, lockedFile, folder, link, fifo } kind;
    bool removed;
  };
  const std::vector<Entry> table = {
      {".out.bmp.tmp-" + dead + "-a1B2c3", Entry::file, true},
      {".o.tmp-" + dead + "-7", Entry::file, true},                    // a replacing commit's short-lived name
      {".out.bmp.tmp-1-a1B2c3", Entry::file, false},                   // process 1 lives
      {".out.bmp.tmp-" + dead + "-b1B2c3", Entry::lockedFile, false},  // its writer lives elsewhere
      {".dir.tmp-" + dead + "-c1B2c3", Entry::folder, false},
      {".link.tmp-" + dead + "-d1B2c3", Entry::link, false},
      {".pipe.tmp-" + dead + "-e1B2c3", Entry::fifo, false},
      {".out.bmp.tmp-e1B2c3", Entry::file, false},              // no process named
      {"out.bmp.tmp-" + dead + "-f1B2c3", Entry::file, false},  // not hidden
      {".out.bmp.tmp-" + dead + "-", Entry::file, false},       // no suffix
      {".out.bmp.tmp-" + dead + "-a1.b2", Entry::file, false},  // not letters and digits
      {".tmp-" + dead + "-a1B2c3", Entry::file, false},         // no name before it
      {"kept.bmp", Entry::file, false},
  };
  writeFileBytes(dir.file("target.bmp"), {9});
  int lockFd = -1;
  for (const Entry& e : table) {
    const std::string path = dir.file(e.name);
    switch (e.kind) {
      case Entry::file: writeFileBytes(path, {1}); break;
      case Entry::lockedFile:
        writeFileBytes(path, {1});
        lockFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(lockFd, LOCK_EX), 0);
        break;
      case Entry::folder: std::filesystem::create_directory(path); break;
      case Entry::link: ASSERT_EQ(::symlink(dir.file("target.bmp").c_str(), path.c_str()), 0); break;
      case Entry::fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
    }
  }
  // The first output file of a process in the folder sweeps it.
  const ChildResult r = runInChild([&] { writeWholeFile(dir.file("new.bmp"), {2}); });
  ASSERT_TRUE(r.exited && r.exitStatus == 0) << r.describe();
  ::close(lockFd);
  std::vector<std::string> expected = {"new.bmp", "target.bmp"};
  for (const Entry& e : table)
    if (!e.removed) expected.push_back(e.name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries(dir.path), expected);
  EXPECT_EQ(readFileBytes(dir.file("target.bmp")), std::vector<std::uint8_t>{9});
}

TEST(OutputFile, TheNextWriterRemovesWhatAKilledOneLeftButNotALiveOnesFile) {
  // Named temporary files (a file system without unnamed ones): SIGKILL
  // leaves the killed writer's; a live writer's, beside it, is locked.
  const ScratchDir dir;
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t live = ::fork();
  ASSERT_GE(live, 0);
  if (live == 0) {
    ::close(ready[0]);
    ::close(release[1]);  // so that the test's end is an end of file here
    setNamedTemporaryFiles(true);
    OutputFile out(dir.file("live.bmp"));
    out.write("x", 1);
    char c = 1;
    if (::write(ready[1], &c, 1) != 1 || ::read(release[0], &c, 1) != 1) std::_Exit(2);
    out.commit();
    std::_Exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  const ChildResult killed = runInChild([&] {
    setNamedTemporaryFiles(true);
    OutputFile out(dir.file("killed.bmp"));
    out.write("partial", 7);
    std::raise(SIGKILL);
  });
  EXPECT_EQ(killed.signal, SIGKILL) << killed.describe();
  EXPECT_EQ(entries(dir.path).size(), 2u);  // both temporary files
  const ChildResult next = runInChild([&] { writeWholeFile(dir.file("next.bmp"), {3}); });
  EXPECT_TRUE(next.exited && next.exitStatus == 0) << next.describe();
  const std::vector<std::string> left = entries(dir.path);
  EXPECT_EQ(left.size(), 2u);
  if (left.size() == 2) {
    EXPECT_EQ(left[0].rfind(".live.bmp.tmp-" + std::to_string(live) + "-", 0), 0u) << left[0];
    EXPECT_EQ(left[1], "next.bmp");
  }
  EXPECT_EQ(::write(release[1], &c, 1), 1);
  ::close(release[1]);
  ::close(ready[0]);
  int status = 0;
  ::waitpid(live, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(entries(dir.path), (std::vector<std::string>{"live.bmp", "next.bmp"}));
}

TEST(OutputFile, ErrorsNameTheFile) {
  ScratchDir dir;
  try {
    OutputFile out(dir.file("missing-folder/out.bmp"));
    FAIL() << "created a file in a missing folder";
  } catch (const FileFailure& e) {
    EXPECT_NE(std::string(e.what()).find("missing-folder/out.bmp: cannot create"), std::string::npos) << e.what();
  }
}

TEST(OutputFile, RefusesToOverwriteAnInputUnderAnyName) {
  ScratchDir dir;
  const std::string input = dir.file("in.bmp");
  writeFileBytes(input, {1});
  ASSERT_EQ(::symlink(input.c_str(), dir.file("link.bmp").c_str()), 0);
  ASSERT_EQ(::link(input.c_str(), dir.file("hard.bmp").c_str()), 0);
  for (const std::string& output : {input, dir.path + "/./in.bmp", dir.file("link.bmp"), dir.file("hard.bmp")}) {
    SCOPED_TRACE(output);
    EXPECT_THROW(refuseOverwritingInputs(output, {dir.file("other.bmp"), input}), FileFailure);
  }
  EXPECT_NO_THROW(refuseOverwritingInputs(dir.file("new.bmp"), {input}));
  writeFileBytes(dir.file("old.bmp"), {2});
  EXPECT_NO_THROW(refuseOverwritingInputs(dir.file("old.bmp"), {input}));
}

}  // namespace
}  // namespace brenvik::testing
