/*
 * Starts child programs with their output captured, and provides scratch folders and whole-file
 * reads and writes. runProgram makes a ScratchDir of its own, sends the child's two output streams
 * to files there, waits for the child and then reads the files back. Live scratch folders are also
 * kept in one process-wide list guarded by a mutex: the constructor adds an entry, the destructor
 * takes it out, and an exit handler removes what exit() would otherwise leave.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>

extern char** environ;

namespace brenvik::testing {

namespace {

// Reads until end of file or an error, and keeps zero bytes because each chunk is appended by
// length. The descriptor stays open for the caller to close.
std::string slurp(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  return text;
}

}  // namespace

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, const std::string& stdinPath) {
  // Files rather than pipes take the output, so a child that prints a lot cannot block on a full
  // pipe while this process is still waiting for it to end.
  ScratchDir capture;
  const std::string outPath = capture.file("out");
  const std::string errPath = capture.file("err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  std::vector<char*> envp;
  // glibc's getenv returns the first match, so an entry given here wins over an inherited one of
  // the same name.
  for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  envp.push_back(nullptr);
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  int status = 0;
  struct rusage usage {};
  // A signal can interrupt the wait, so EINTR retries. wait4 gives the usage of this one child,
  // whereas getrusage for children would mix in earlier ones.
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  ProgramResult result;
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.peakKiB = usage.ru_maxrss;
  const int outFd = ::open(outPath.c_str(), O_RDONLY);
  const int errFd = ::open(errPath.c_str(), O_RDONLY);
  result.out = slurp(outFd);
  result.err = slurp(errFd);
  ::close(outFd);
  ::close(errFd);
  return result;
}

namespace {

// The scratch folders alive in this process, with the process that made
// them. A child of a death test that ends the process with exit() runs no
// destructors; the handler below removes the folders it made itself (and
// leaves those of the parent it was forked from alone).
struct LiveScratch {
  pid_t owner;
  std::string path;
};

std::mutex liveScratchLock;
std::vector<LiveScratch>& liveScratch() {
  static auto* live = new std::vector<LiveScratch>;  // never destroyed: used at exit
  return *live;
}

void removeScratchOfThisProcess() {
  const std::lock_guard<std::mutex> hold(liveScratchLock);
  const pid_t self = ::getpid();
  for (const LiveScratch& s : liveScratch())
    if (s.owner == self) {
      std::error_code ignored;
      std::filesystem::remove_all(s.path, ignored);
    }
}

}  // namespace

ScratchDir::ScratchDir() {
  // temp_directory_path follows TMPDIR, and mkdtemp replaces the six X in place, which is why the
  // pattern is a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "brenvik-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = pattern;
  // The static registers the handler once, with the first ScratchDir of the process; a forked
  // child inherits the registration.
  static const bool registered = std::atexit(removeScratchOfThisProcess) == 0;
  (void)registered;
  const std::lock_guard<std::mutex> hold(liveScratchLock);
  liveScratch().push_back({::getpid(), path});
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
  const std::lock_guard<std::mutex> hold(liveScratchLock);
  auto& live = liveScratch();
  for (auto it = live.begin(); it != live.end(); ++it)
    if (it->path == path) {
      live.erase(it);
      break;
    }
}

std::vector<std::uint8_t> readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> bmpHeaderBytes(std::int32_t width, std::int32_t height, std::uint16_t bitCount,
                                         std::uint32_t fileSize) {
  std::vector<std::uint8_t> bytes(54, 0);
  // Stores the low `size` bytes of value, lowest first: a height of -5 is cast to 0xfffffffb and
  // stored as fb ff ff ff.
  const auto put = [&](std::size_t offset, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  bytes[0] = 'B';
  bytes[1] = 'M';
  put(2, fileSize, 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, static_cast<std::uint32_t>(width), 4);
  put(22, static_cast<std::uint32_t>(height), 4);
  put(26, 1, 2);
  put(28, bitCount, 2);
  return bytes;
}

void writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // Earlier content is replaced, and the stream closes at return, so a program started next finds
  // the bytes in place.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace brenvik::testing
