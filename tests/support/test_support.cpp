/*
 * Starts programs and captures what they print, keeps scratch folders from outliving the process,
 * and builds small BMP and PNG files in memory. runProgram sends the child's output to files in a
 * ScratchDir and reads them back once the child has ended. Each ScratchDir enters itself in a list
 * guarded by a mutex and leaves it on destruction; an exit handler clears the folders still listed
 * for a process that ends early. The PNG builder nests its layers: rows go into deflate blocks,
 * those into a zlib stream, and that into a chunk with its checksum.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// A read error ends the loop just as end of file does, so a descriptor that could not be opened
// gives an empty string.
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
  // Output goes to files, not pipes: the parent reads only after the wait, and a child that filled
  // a pipe would block forever.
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
  // The caller's entries come before the inherited ones, so a lookup that scans from the front
  // meets the caller's value first when a name occurs twice.
  for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  envp.push_back(nullptr);
  // posix_spawn returns its error number instead of setting errno, and does not search PATH, so
  // program must be a path.
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  int status = 0;
  struct rusage usage {};
  // wait4 reports the usage of this one child; RUSAGE_CHILDREN would mix in earlier children. A
  // signal can interrupt the wait, hence the retry.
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
  // A forked child inherits a copy of the list and the handler, so the owner's process id tells
  // its own folders from its parent's.
  for (const LiveScratch& s : liveScratch())
    if (s.owner == self) {
      std::error_code ignored;
      std::filesystem::remove_all(s.path, ignored);
    }
}

}  // namespace

ScratchDir::ScratchDir() {
  // mkdtemp overwrites the six X characters in place, so it needs a writable string, and path is
  // taken only afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "brenvik-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = pattern;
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
  // Erasing invalidates the iterator, so the loop must stop right after it.
  for (auto it = live.begin(); it != live.end(); ++it)
    if (it->path == path) {
      live.erase(it);
      break;
    }
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<std::uint8_t> readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> bmpHeaderBytes(std::int32_t width, std::int32_t height, std::uint16_t bitCount,
                                         std::uint32_t fileSize) {
  std::vector<std::uint8_t> bytes(54, 0);
  // Writes the low byte first: put(10, 54, 4) stores 54, 0, 0, 0 at bytes 10 to 13.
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
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

namespace {

void appendBig32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (24 - 8 * i)));
}

void appendPngChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  appendBig32(out, static_cast<std::uint32_t>(data.size()));
  // Taken after the length field, because the checksum covers the type and data but not the
  // length.
  const std::size_t from = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  std::uint32_t crc = 0xffffffffu;  // CRC-32 (ISO 3309) of type and data
  for (std::size_t i = from; i < out.size(); ++i) {
    crc ^= out[i];
    // The subtraction gives all ones when the low bit is set and zero otherwise, which applies the
    // polynomial without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
  }
  appendBig32(out, ~crc);
}

}  // namespace

std::vector<std::uint8_t> palettePngBytes(std::uint32_t width, std::uint32_t height,
                                          const std::vector<std::uint8_t>& palette,
                                          const std::vector<std::uint8_t>& indices) {
  std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> header;
  appendBig32(header, width);
  appendBig32(header, height);
  header.insert(header.end(), {8, 3, 0, 0, 0});  // 8 bits, palette, no interlace
  appendPngChunk(file, "IHDR", header);
  appendPngChunk(file, "PLTE", palette);
  // The rows, each with filter type 0, in stored (uncompressed) deflate blocks.
  std::vector<std::uint8_t> raw;
  // Takes width bytes per row, so indices must hold at least width * height entries.
  for (std::uint32_t r = 0; r < height; ++r) {
    raw.push_back(0);
    raw.insert(raw.end(), indices.begin() + std::ptrdiff_t{r} * width, indices.begin() + std::ptrdiff_t{r + 1} * width);
  }
  std::vector<std::uint8_t> zlib = {0x78, 0x01};
  // A stored block's length has 16 bits, hence the 65535 limit: 70000 raw bytes become blocks of
  // 65535 and 4465, and only the second carries the final flag 1. With no rows, the at == 0 test
  // still lets one empty final block through, and the break then ends the loop.
  for (std::size_t at = 0; at < raw.size() || at == 0;) {
    const std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
    zlib.push_back(at + n == raw.size() ? 1 : 0);
    // The length, low byte first, then its complement: n = 5 gives 05 00 fa ff.
    zlib.insert(zlib.end(), {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                             static_cast<std::uint8_t>(~n), static_cast<std::uint8_t>(~n >> 8)});
    zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
    if (n == 0) break;
  }
  // The sum runs over the raw rows with their filter bytes, not over the block headers.
  std::uint32_t a = 1, b = 0;  // Adler-32 of the rows
  for (const std::uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  appendBig32(zlib, b << 16 | a);
  appendPngChunk(file, "IDAT", zlib);
  appendPngChunk(file, "IEND", {});
  return file;
}

}  // namespace brenvik::testing
