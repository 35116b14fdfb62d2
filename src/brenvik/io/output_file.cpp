#include <brenvik/io/output_file.h>

#include <brenvik/io/file_error.h>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

namespace brenvik {

namespace {

bool syncOnCommit = false;
bool namedTemporariesOnly = false;
bool cleanupOnSignals = false;

// Named temporary files not yet renamed or removed, in fixed slots that a
// signal handler can walk: a path is complete before its slot is marked used.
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
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(signal, &byDefault, nullptr);
  ::raise(signal);  // delivered when the handler returns
}

// Every signal whose default action ends the process and that a handler can
// catch.
constexpr int terminatingSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
                                      SIGPIPE, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGSTKFLT,
                                      SIGABRT, SIGSEGV,   SIGBUS,  SIGFPE,  SIGILL,  SIGSYS};

// For every named temporary file: removal at exit, and on every terminating
// signal when the program asked for it.
void registerCleanup() {
  static const bool atExit = std::atexit(removePendingFiles) == 0;
  (void)atExit;
  if (!cleanupOnSignals) return;
  for (const int signal : terminatingSignals) {
    struct sigaction current {};
    // A signal the caller ignores (nohup, say) stays ignored.
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN ||
        current.sa_handler == removePendingFilesOnSignal)
      continue;
    struct sigaction action {};
    action.sa_handler = removePendingFilesOnSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

// A write past the file-size limit then fails with EFBIG instead of ending
// the process, and is reported with the file's name.
void ignoreFileSizeSignal() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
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

[[noreturn]] void fail(FileError error, const std::string& path, int osError) {
  throw FileFailure(error, path, osError);
}

// The permission bits the output gets: those of the file it replaces, or
// 0666 less the umask for a new file.
mode_t outputMode(const std::string& replaced) {
  struct stat existing {};
  if (::stat(replaced.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) return existing.st_mode & 0777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// A file system without unnamed files answers O_TMPFILE with one of these.
bool refusesUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// Holds off every signal that can be blocked while it lives: the short span
// in which an output has a name of its own before it is renamed.
struct BlockedSignals {
  BlockedSignals() {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &previous);
  }
  ~BlockedSignals() { ::pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
  BlockedSignals(const BlockedSignals&) = delete;
  BlockedSignals& operator=(const BlockedSignals&) = delete;
  sigset_t previous;
};

// Synchronises the folder that holds `path`, so that its new name is on the
// disk too.
void syncFolder(const std::string& folder, const std::string& target) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd == -1) fail(FileError::cannotSyncFolder, target, errno);
  const int result = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  if (result != 0 && error != EINVAL) fail(FileError::cannotSyncFolder, target, error);
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// ".NAME.tmp-PID-" beside the file: at most 200 bytes of the name, so that
// the temporary name stays within the 255 bytes a name may have.
std::string temporaryStem(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return folderOf(path) + "." + name.substr(0, 200) + ".tmp-" + std::to_string(::getpid()) + "-";
}

// The writer's pid in a name ".NAME.tmp-PID-SUFFIX" (SUFFIX letters and
// digits), or 0 for any other name.
pid_t temporaryOwner(const char* name) {
  if (name[0] != '.') return 0;
  const char* tmp = nullptr;
  for (const char* at = std::strstr(name + 1, ".tmp-"); at != nullptr; at = std::strstr(at + 1, ".tmp-")) tmp = at;
  if (tmp == nullptr || tmp == name + 1) return 0;
  const char* digits = tmp + 5;
  long long pid = 0;
  const char* at = digits;
  for (; *at >= '0' && *at <= '9' && at - digits < 10; ++at) pid = pid * 10 + (*at - '0');
  if (at == digits || *at != '-' || pid <= 0 || pid > INT_MAX) return 0;
  const char* suffix = ++at;
  for (; *at != '\0'; ++at)
    if (!std::isalnum(static_cast<unsigned char>(*at))) return 0;
  return at == suffix ? 0 : static_cast<pid_t>(pid);
}

// True when `pid` may name a live process (one we may not signal is alive).
bool processAlive(pid_t pid) { return pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH; }

// Takes the writer's exclusive lock on a temporary file that was just given
// its name, and checks that the name still leads to it: a sweep of another
// process may have found the file between its making and the lock (it
// removes only files it could lock itself). False when the file must be
// given up.
bool lockAsOwner(int fd, const std::string& name) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
  struct stat mine {
  }, named{};
  return ::fstat(fd, &mine) == 0 && ::lstat(name.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
         mine.st_ino == named.st_ino;
}

}  // namespace

void setOutputSync(bool sync) { syncOnCommit = sync; }

void setNamedTemporaryFiles(bool named) { namedTemporariesOnly = named; }

void removeTemporaryFilesOnSignals(bool remove) { cleanupOnSignals = remove; }

void removeStaleTemporaryFiles(const std::string& folder) {
  const int dirFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd == -1) return;
  DIR* dir = ::fdopendir(dirFd);
  if (dir == nullptr) {
    ::close(dirFd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const pid_t owner = temporaryOwner(entry->d_name);
    if (owner == 0 || processAlive(owner)) continue;
    // Looked at before it is opened: a device or a pipe of that name is not
    // opened at all.
    struct stat before {};
    if (::fstatat(dirFd, entry->d_name, &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(before.st_mode)) continue;
    const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd == -1) continue;
    // A writer holds its lock from the file's making on; a file nobody
    // locks, whose writer is gone, is left over. Removed only while it is
    // the file that was looked at.
    struct stat opened {
    }, now{};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
        opened.st_dev == before.st_dev && opened.st_ino == before.st_ino &&
        ::fstatat(dirFd, entry->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == before.st_dev &&
        now.st_ino == before.st_ino)
      ::unlinkat(dirFd, entry->d_name, 0);
    ::close(fd);
  }
  ::closedir(dir);
}

OutputFile::OutputFile(std::string target) : target_(std::move(target)) {
  ignoreFileSizeSignal();
  // A target that exists and is not a regular file (a device such as
  // /dev/null or /dev/full, a pipe, or a link to one) is written in place:
  // renaming a temporary file over it would replace the device node or the
  // link with a plain file.
  struct stat existing {};
  if (::stat(target_.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ == -1) fail(FileError::cannotOpenForWriting, target_, errno);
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
  const mode_t mode = outputMode(replaced_);
  const std::string folder = folderOf(replaced_);
  {
    // Once per folder and process: what writers that were killed left here.
    static std::mutex sweptMutex;
    static std::set<std::string> swept;
    const std::lock_guard<std::mutex> lock(sweptMutex);
    if (swept.insert(folder).second) removeStaleTemporaryFiles(folder);
  }
  if (!namedTemporariesOnly) {
    fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd_ == -1 && !refusesUnnamedFiles(errno)) fail(FileError::cannotCreateTemporary, target_, errno);
    if (fd_ != -1) {
      // Linking the file by its descriptor needs no /proc; whether the
      // kernel allows it is told by a link onto "FOLDER/.", which exists:
      // EEXIST once the descriptor was accepted, ENOENT or EPERM when not.
      linksByDescriptor_ = ::linkat(fd_, "", AT_FDCWD, (folder + ".").c_str(), AT_EMPTY_PATH) != 0 && errno == EEXIST;
      if (linksByDescriptor_ || ::access("/proc/self/fd", X_OK) == 0) {
        unnamed_ = true;
        ::flock(fd_, LOCK_EX | LOCK_NB);  // held while it has a short-lived name at the commit
        ::fchmod(fd_, mode);              // the umask took bits a replaced file may have
        return;
      }
      ::close(fd_);
      fd_ = -1;
    }
  }
  registerCleanup();
  for (int attempt = 0;; ++attempt) {
    temporary_ = temporaryStem(replaced_) + "XXXXXX";
    fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd_ == -1) {
      temporary_.clear();
      fail(FileError::cannotCreateTemporary, target_, errno);
    }
    if (lockAsOwner(fd_, temporary_)) break;
    // Taken by another process's sweep as it was made: another name.
    ::close(fd_);
    fd_ = -1;
    if (attempt == 100) {
      temporary_.clear();
      fail(FileError::cannotCreateTemporary, target_, EEXIST);
    }
  }
  slot_ = remember(temporary_);
  lock_ = slot_ == -1 ? -1 : ::dup(fd_);  // the lock lives on until the rename
  if (slot_ == -1 || lock_ == -1) {
    const int error = slot_ == -1 ? 0 : errno;
    ::unlink(temporary_.c_str());
    ::close(fd_);
    fd_ = -1;
    if (slot_ != -1) pendingUsed[slot_] = 0;
    temporary_.clear();
    if (error != 0) fail(FileError::cannotCreateTemporary, target_, error);
    fail(FileError::temporaryPathTooLong, target_, 0);
  }
  ::fchmod(fd_, mode);  // mkstemp makes the file private
}

OutputFile::~OutputFile() {
  awaitReserve();
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    pendingUsed[slot_] = 0;
  }
  if (fd_ != -1) ::close(fd_);  // an unnamed file goes with it
  if (lock_ != -1) ::close(lock_);
}

bool OutputFile::linkUnnamed(const std::string& name) const {
  if (linksByDescriptor_) return ::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

void OutputFile::reserve(std::uint64_t bytes) {
  if (fd_ == -1 || reserving_.joinable() || (!unnamed_ && temporary_.empty()) || bytes == 0) return;
  const int fd = fd_;
  try {
    reserving_ = std::thread([fd, bytes] { ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)); });
    reserved_ = true;
  } catch (const std::system_error&) {
    // No thread to be had: the writes find the room as they go.
  }
}

void OutputFile::awaitReserve() {
  if (reserving_.joinable()) reserving_.join();
}

void OutputFile::write(const void* bytes, std::size_t count) {
  awaitReserve();
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  while (count > 0) {
    const ssize_t n = ::write(fd_, p, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(FileError::writeFailed, target_, errno);
    }
    p += n;
    count -= static_cast<std::size_t>(n);
  }
}

void OutputFile::write(std::span<const std::span<const std::uint8_t>> pieces) {
  awaitReserve();
  {
    // Pieces of a few hundred bytes cost more to hand to the kernel one by
    // one than to copy (about 30 ns each, as much as copying 300 bytes): a
    // batch of pieces smaller than that on average is written as one run.
    constexpr std::size_t smallPiece = 256;
    std::size_t total = 0;
    for (const auto& piece : pieces) total += piece.size();
    if (total < smallPiece * pieces.size()) {
      gathered_.resize(total);
      std::uint8_t* at = gathered_.data();
      for (const auto& piece : pieces) {
        std::memcpy(at, piece.data(), piece.size());
        at += piece.size();
      }
      write(gathered_.data(), total);
      return;
    }
  }
  constexpr std::size_t perCall = 1024;  // IOV_MAX on Linux
  iovec vectors[perCall];
  std::size_t next = 0;
  while (next < pieces.size()) {
    const std::size_t count = std::min(perCall, pieces.size() - next);
    for (std::size_t k = 0; k < count; ++k)
      vectors[k] = {const_cast<std::uint8_t*>(pieces[next + k].data()), pieces[next + k].size()};
    iovec* at = vectors;
    std::size_t left = count;
    while (left > 0) {
      const ssize_t n = ::writev(fd_, at, static_cast<int>(left));
      if (n < 0) {
        if (errno == EINTR) continue;
        fail(FileError::writeFailed, target_, errno);
      }
      // Past the pieces written whole, into the one written in part.
      auto written = static_cast<std::size_t>(n);
      while (left > 0 && written >= at->iov_len) {
        written -= at->iov_len;
        ++at;
        --left;
      }
      if (left > 0) {
        at->iov_base = static_cast<std::uint8_t*>(at->iov_base) + written;
        at->iov_len -= written;
      }
    }
    next += count;
  }
}

void OutputFile::commit() {
  awaitReserve();
  if (reserved_) {
    // Room reserved past the end goes back (truncating to the size a file
    // has frees what lies beyond it).
    struct stat written {};
    if (::fstat(fd_, &written) == 0 && ::ftruncate(fd_, written.st_size) != 0)
      fail(FileError::writeFailed, target_, errno);
  }
  // A pipe or a terminal cannot be synchronised (EINVAL) and needs not be.
  if (syncOnCommit && ::fsync(fd_) != 0 && errno != EINVAL) fail(FileError::writeFailed, target_, errno);
  if (unnamed_) {
    {
      const BlockedSignals quiet;
      if (!linkUnnamed(replaced_)) {
        if (errno != EEXIST) fail(FileError::cannotWrite, target_, errno);
        // linkat does not replace a file: link under a fresh name beside
        // it (the file's lock keeps another process's sweep off it) and
        // rename that over the old file.
        std::string named;
        for (unsigned attempt = 0;; ++attempt) {
          named = temporaryStem(replaced_) + std::to_string(attempt);
          if (linkUnnamed(named)) break;
          if (errno != EEXIST || attempt == 100) fail(FileError::cannotWrite, target_, errno);
        }
        if (::rename(named.c_str(), replaced_.c_str()) != 0) {
          const int error = errno;
          ::unlink(named.c_str());
          fail(FileError::cannotWrite, target_, error);
        }
      }
    }
    unnamed_ = false;
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) fail(FileError::writeFailed, target_, errno);
  if (!temporary_.empty()) {
    if (::rename(temporary_.c_str(), replaced_.c_str()) != 0) fail(FileError::cannotWrite, target_, errno);
    pendingUsed[slot_] = 0;
    temporary_.clear();
    ::close(lock_);
    lock_ = -1;
  }
  if (syncOnCommit && !replaced_.empty()) syncFolder(folderOf(replaced_), target_);
}

void writeWholeFile(const std::string& target, const std::vector<std::uint8_t>& bytes) {
  OutputFile out(target);
  out.write(bytes.data(), bytes.size());
  out.commit();
}

void refuseOverwritingInputs(const std::string& output, const std::vector<std::string>& inputs, FileError error) {
  const auto plainName = [](const std::string& path) {
    std::error_code ignored;
    return std::filesystem::absolute(path, ignored).lexically_normal();
  };
  struct stat out {};
  const bool exists = ::stat(output.c_str(), &out) == 0;
  for (const std::string& input : inputs) {
    struct stat in {};
    const bool sameFile =
        exists && ::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
    if (sameFile || plainName(input) == plainName(output)) throw FileFailure(error, output, 0, input);
  }
}

}  // namespace brenvik
