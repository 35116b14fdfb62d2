// Output files that appear complete or not at all. The bytes go to a
// temporary file in the target's folder, which is renamed over the target
// when it is complete. A failure removes the temporary file: an exception
// unwinding past the object, an end of the process through exit() (the
// engine ends the process that way when a code stream fails) and a
// terminating signal (SIGHUP, SIGINT, SIGQUIT, SIGTERM): every pending
// temporary file is known to an atexit handler and to handlers of those
// signals, which the first OutputFile installs.
// A target that exists and is not a regular file (/dev/null, /dev/full, a
// pipe, a link to one of them) is written in place instead; for a link to a
// regular file, the file it leads to is replaced and the link stays.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace brenvik {

class OutputFile {
 public:
  // Creates the temporary file; throws ToolError when that fails.
  explicit OutputFile(std::string target);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  int fd() const { return fd_; }
  const std::string& target() const { return target_; }
  void write(const void* bytes, std::size_t count);
  // Flushes, closes and renames the file over the target.
  void commit();

 private:
  std::string target_;
  std::string replaced_;   // the file the temporary replaces: the target, or where its link leads
  std::string temporary_;  // empty when written in place or once renamed
  int slot_ = -1;          // in the table of pending temporary files
  int fd_ = -1;
};

// Writes a whole file through an OutputFile.
void writeWholeFile(const std::string& target, const std::vector<std::uint8_t>& bytes);

// Throws ToolError when `output` names one of `inputs` (the same file, also
// through another path or a link).
void refuseOverwritingInputs(const std::string& output, const std::vector<std::string>& inputs);

}  // namespace brenvik
