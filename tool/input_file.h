// Inputs of brenvik-tool: a path, or "-" for standard input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace brenvik {

// The name that stands for standard input or output.
inline bool isStandardStream(const std::string& path) { return path == "-"; }

// How a path is named in messages ("-" is "standard input").
std::string inputName(const std::string& path);

// An open input. A path is opened blocking, as cat opens it: a named pipe
// waits for its writer, which may come later; standard input is taken as it
// is.
// `regular` tells whether it is a regular file (then `size` is its length).
struct InputFile {
  explicit InputFile(const std::string& path);  // throws ToolError naming the input
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  std::string name;
  int fd = -1;
  bool regular = false;
  std::uint64_t size = 0;
  bool owned = true;  // false for standard input
};

// An anonymous file in memory, gone when the object goes: a code that must
// be measured or read back before it goes anywhere, or the bytes of a
// stream that the engine must read from a file.
struct AnonymousFile {
  AnonymousFile();  // throws ToolError when no such file can be made
  ~AnonymousFile();
  AnonymousFile(const AnonymousFile&) = delete;
  AnonymousFile& operator=(const AnonymousFile&) = delete;
  int fd;
};

// Copies the stream on `from` into `to`, to its end or until `most` bytes
// are copied; returns the bytes copied.
std::uint64_t copyStream(int from, const std::string& fromName, int to, std::uint64_t most = UINT64_MAX);

// Reads from the stream on `fd` until `bytes` holds `size` bytes or the
// stream ends; returns false when it ended first.
bool readStreamTo(int fd, const std::string& name, std::vector<std::uint8_t>& bytes, std::uint64_t size);

// The headers a stream's picture or coded file can have within this many
// bytes (a BMP's largest info header and palette, a PNG's header chunk, the
// container's 556 bytes): what info reads of a stream, and what a picture's
// reading looks at before it knows the picture's size.
inline constexpr std::uint64_t streamHeaderBytes = 64 * 1024;

// Writes all bytes to standard output (for the output "-"); throws
// ToolError "standard output: write failed: ...".
void writeStandardOutput(const void* bytes, std::size_t count);

}  // namespace brenvik
