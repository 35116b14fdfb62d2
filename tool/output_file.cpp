#include "output_file.h"

#include "tool_error.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace brenvik {

namespace {

// Temporary files not yet renamed or removed, in fixed slots that a signal
// handler can walk: a path is complete before its slot is marked used.
constexpr int pendingSlots = 16;
char pendingPaths[pendingSlots][PATH_MAX];
volatile std::sig_atomic_t pendingUsed[pendingSlots];

void removePendingFiles() {
  for (int i = 0; i < pendingSlots; ++i)
    if (pendingUsed[i] != 0) {
      ::unlink(pendingPaths[i]);
      pendingUsed[i] = 0;
    }
}

// An interrupted or terminated run removes its temporary files too, then
// ends by the signal as it would have.
extern "C" void removePendingFilesOnSignal(int signal) {
  removePendingFiles();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void registerCleanup() {
  std::atexit(removePendingFiles);
  for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
    struct sigaction current {};
    // A signal the caller ignores (nohup, say) stays ignored.
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = removePendingFilesOnSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

int remember(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < pendingSlots; ++i)
    if (pendingUsed[i] == 0) {
      std::memcpy(pendingPaths[i], path.c_str(), path.size() + 1);
      pendingUsed[i] = 1;
      return i;
    }
  return -1;
}

std::string reasonFromErrno() { return std::strerror(errno); }

}  // namespace

OutputFile::OutputFile(std::string target) : target_(std::move(target)) {
  static const bool registered = (registerCleanup(), true);
  (void)registered;
  // A target that exists and is not a regular file (a device such as
  // /dev/null or /dev/full, a pipe, or a link to one) is written in place:
  // renaming a temporary file over it would replace the device node or the
  // link with a plain file.
  struct stat existing {};
  if (::stat(target_.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ == -1) failFile(target_, "cannot open for writing: " + reasonFromErrno());
    return;
  }
  // A link to a regular file (/dev/stdout redirected to a file, say): the
  // file it leads to is replaced, the link stays.
  replaced_ = target_;
  struct stat link {};
  if (::lstat(target_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(target_.c_str(), resolved) != nullptr) replaced_ = resolved;
  }
  const std::size_t slash = replaced_.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : replaced_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? replaced_ : replaced_.substr(slash + 1);
  // At most 200 bytes of the name, so that the temporary name stays within
  // the 255 bytes a name may have.
  temporary_ = folder + "." + name.substr(0, 200) + ".tmp-XXXXXX";
  fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
  if (fd_ == -1) failFile(target_, "cannot create a temporary file beside it: " + reasonFromErrno());
  slot_ = remember(temporary_);
  if (slot_ == -1) {
    ::close(fd_);
    ::unlink(temporary_.c_str());
    fd_ = -1;
    temporary_.clear();
    failFile(target_, "path of the temporary file too long, or too many output files at once");
  }
  // mkstemp makes the file private; give it the usual permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0666 & ~mask);
}

OutputFile::~OutputFile() {
  if (fd_ != -1) ::close(fd_);
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    pendingUsed[slot_] = 0;
  }
}

void OutputFile::write(const void* bytes, std::size_t count) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  while (count > 0) {
    const ssize_t n = ::write(fd_, p, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      failFile(target_, "write failed: " + reasonFromErrno());
    }
    p += n;
    count -= static_cast<std::size_t>(n);
  }
}

void OutputFile::commit() {
  if (::fsync(fd_) != 0 && errno != EINVAL) failFile(target_, "write failed: " + reasonFromErrno());
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) failFile(target_, "write failed: " + reasonFromErrno());
  if (temporary_.empty()) return;  // written in place
  if (::rename(temporary_.c_str(), replaced_.c_str()) != 0) failFile(target_, "cannot write: " + reasonFromErrno());
  pendingUsed[slot_] = 0;
  temporary_.clear();
}

void writeWholeFile(const std::string& target, const std::vector<std::uint8_t>& bytes) {
  OutputFile out(target);
  out.write(bytes.data(), bytes.size());
  out.commit();
}

void refuseOverwritingInputs(const std::string& output, const std::vector<std::string>& inputs) {
  struct stat out {};
  if (::stat(output.c_str(), &out) != 0) return;  // a new file cannot be an input
  for (const std::string& input : inputs) {
    struct stat in {};
    if (::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
      failFile(output, "refusing to write over the input file " + input);
  }
}

}  // namespace brenvik
