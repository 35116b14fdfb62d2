// Output files that appear complete or not at all.
//
// The bytes go to an unnamed temporary file (O_TMPFILE) in the target's
// folder, which gets the target's name only when it is complete: linkat with
// AT_EMPTY_PATH where the kernel lets the process that opened the file link
// it (recent kernels do, older ones only with CAP_DAC_READ_SEARCH; asked once
// per file by a link onto "FOLDER/.", which can only fail), through
// /proc/self/fd where it does not. Over an existing target it is linked under a short-lived name
// and renamed over it, with every signal that can be blocked held off. So
// nothing a failure, an exit or a signal ends, SIGKILL included, leaves
// anything visible behind: an unnamed file goes with the process, and needs
// no /proc to get its name.
//
// Where the file system refuses unnamed files (or neither way of linking
// one is open), a named temporary file ".NAME.tmp-PID-XXXXXX" beside the
// target is renamed over it instead, PID being the writing process. That
// one is removed by an exception unwinding past the object, by an end of the
// process through exit() (the engine ends the process that way when a code
// stream fails) and, in a program that asks for it with
// removeTemporaryFilesOnSignals (brenvik-tool does; a library leaves the
// signals of the process it is loaded in alone), by handlers of the
// terminating signals (SIGHUP, SIGINT,
// SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGVTALRM, SIGPROF,
// SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGSYS), which such a file installs; a signal that is ignored
// (nohup's SIGHUP) stays ignored. Only SIGKILL (or a crash of the machine)
// can leave that file; the next output file made in the same folder, by any
// process, removes it (once per folder and process, see
// removeStaleTemporaryFiles).
//
// Every temporary file, named or given a short-lived name, is held under an
// exclusive flock by its writer until it has the target's name, so that no
// live writer's file is ever taken for a stale one, whatever process
// namespace the writer runs in.
//
// SIGXFSZ (a file-size limit, ulimit -f) is ignored from the first output
// file on, so that a write past the limit fails with EFBIG ("File too large")
// and is reported like a full disk, instead of ending the process.
//
// The file keeps the permission bits of the file it replaces; a new file gets
// 0666 less the umask. Nothing is flushed to the disk unless asked for
// (setOutputSync, brenvik-tool --fsync): then the file and its folder are
// synchronised before the commit returns, so that the output survives a
// crash of the machine.
//
// A target that exists and is not a regular file (/dev/null, /dev/full, a
// pipe, a link to one of them) is written in place instead; for a link to a
// regular file, the file it leads to is replaced and the link stays.
#pragma once

#include <brenvik/io/file_error.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace brenvik {

class OutputFile {
 public:
  // Creates the temporary file; throws FileFailure when that fails.
  explicit OutputFile(std::string target);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  int fd() const { return fd_; }
  const std::string& target() const { return target_; }
  void write(const void* bytes, std::size_t count);
  // Writes the pieces one after another, a few at a time with each writev
  // (small ones copied together first).
  void write(std::span<const std::span<const std::uint8_t>> pieces);
  // Asks the file system, on a thread of its own, for room for the file's
  // first `bytes` bytes before they are written (fallocate, the size left as
  // written): the work of finding room then runs beside the coding, and a
  // tmpfs writes into it in less than half the time. Room that the file
  // does not fill is given back at the commit. Only for a temporary file
  // (a target written in place is left alone); a refusal changes nothing,
  // and the writes report what goes wrong as ever.
  void reserve(std::uint64_t bytes);
  // Closes the file and gives it the target's name (synchronised first when
  // setOutputSync asked for it); throws FileFailure when that fails.
  void commit();

 private:
  std::string target_;
  std::string replaced_;            // the file the temporary replaces: the target, or where its link leads
  std::string temporary_;           // a named temporary file; empty when unnamed, written in place or once renamed
  bool unnamed_ = false;            // an O_TMPFILE file, not yet linked
  bool linksByDescriptor_ = false;  // linkat(AT_EMPTY_PATH) may link it; else /proc/self/fd
  int lock_ = -1;                   // a named temporary file's flock, held until it is renamed
  int slot_ = -1;                   // in the table of pending named temporary files
  int fd_ = -1;
  std::thread reserving_;  // reserve()'s fallocate, joined before the next write
  bool reserved_ = false;
  std::vector<std::uint8_t> gathered_;  // a batch of small pieces, written as one

  void awaitReserve();
  bool linkUnnamed(const std::string& name) const;
};

// When set, every commit that follows synchronises the file and its folder
// with the disk (fsync) before it returns. Off by default, as in cjpeg,
// djpeg and ImageMagick.
void setOutputSync(bool sync);

// From the call on, every named temporary file installs the handlers of
// the terminating signals listed above (where not installed yet), which
// remove the pending temporary files and end the process by the signal as it
// would have ended. Off by default.
void removeTemporaryFilesOnSignals(bool remove = true);

// For tests: make the output files that follow as on a file system that
// refuses unnamed files, that is with a named temporary file.
void setNamedTemporaryFiles(bool named);

// Removes from `folder` ("" is the current folder) the temporary files that
// writers which are gone left there: files named ".NAME.tmp-PID-SUFFIX" (a
// regular file, not a link), PID a number that names no live process, on
// which no process holds a lock. Anything else (another program's files, a
// live writer's, a folder or a link of that name) stays. OutputFile calls it
// for the folder it writes into, the first time in the process.
void removeStaleTemporaryFiles(const std::string& folder);

// Writes a whole file through an OutputFile.
void writeWholeFile(const std::string& target, const std::vector<std::uint8_t>& bytes);

// Throws FileFailure (`error`: overwritesInput, or outputsInOneFile when
// `inputs` are the other outputs) when `output` names one of `inputs`: the
// same name (after making both absolute and plain, so "./a" is "a"), or the
// same file (device and inode) through another path or a link.
void refuseOverwritingInputs(const std::string& output, const std::vector<std::string>& inputs,
                             FileError error = FileError::overwritesInput);

}  // namespace brenvik
