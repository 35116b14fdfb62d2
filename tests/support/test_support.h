// Helpers shared by the tests: running a program and capturing what it
// prints, scratch files, float bits.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define BRENVIK_TESTS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRENVIK_TESTS_SANITIZED 1
#endif
#endif

namespace brenvik::testing {

// True in a build with AddressSanitizer (the programs are built alike): its
// shadow memory does not fit an address-space limit, and it reports the
// faults SIGSEGV, SIGBUS, SIGFPE and SIGILL itself instead of letting them
// end the process.
#if defined(BRENVIK_TESTS_SANITIZED)
inline constexpr bool sanitizedBuild = true;
#else
inline constexpr bool sanitizedBuild = false;
#endif

// A signal that AddressSanitizer takes over in a sanitized build.
inline bool sanitizerTakesSignal(int signal) {
  return sanitizedBuild && (signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL);
}

struct ProgramResult {
  int exitStatus = -1;  // -1 when the program did not end normally
  std::string out;
  std::string err;
  long peakKiB = 0;  // the peak resident memory of its process (getrusage of the child)
};

// Runs `program` with `arguments` (no shell), standard input from `stdinPath`,
// in this process's environment with `environment` ("NAME=value") put first.
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment = {}, const std::string& stdinPath = "/dev/null");

// A fresh empty directory under the system's temporary folder, removed with
// everything in it when the object goes.
struct ScratchDir {
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string path;
  std::string file(const std::string& name) const { return path + "/" + name; }
};

std::vector<std::uint8_t> readFileBytes(const std::string& path);

// The 54 header bytes of a BMP file (file header and 40-byte info header,
// little-endian) with the given width, height and bit depth and bfSize
// fileSize; one plane, pixels at byte 54, every other field 0.
std::vector<std::uint8_t> bmpHeaderBytes(std::int32_t width, std::int32_t height, std::uint16_t bitCount = 24,
                                         std::uint32_t fileSize = 54);
void writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
// A non-interlaced 8-bit palette PNG file: `palette` holds R,G,B triples, and
// `indices` one byte per pixel, rows top first. The indices are stored as
// they are, so a file can name entries its palette does not have.
std::vector<std::uint8_t> palettePngBytes(std::uint32_t width, std::uint32_t height,
                                          const std::vector<std::uint8_t>& palette,
                                          const std::vector<std::uint8_t>& indices);

inline std::uint32_t floatBits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// The message of a test that needs a file of the corpus (support/corpus.h)
// and cannot read it.
inline std::string missingCorpusMessage(const std::string& path) {
  return "cannot read " + path + " (the corpus folder is set by the CMake variable BRENVIK_CORPUS_DIR)";
}

// The text a function prints on standard output while it runs.
template <typename F>
std::string captureStdout(F&& f);

}  // namespace brenvik::testing

#include <gtest/gtest.h>

template <typename F>
std::string brenvik::testing::captureStdout(F&& f) {
  ::testing::internal::CaptureStdout();
  try {
    f();
  } catch (...) {
    // The capture ends before the test reports the exception, so that the
    // next capture can begin.
    std::fflush(stdout);
    ::testing::internal::GetCapturedStdout();
    throw;
  }
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

namespace brenvik::testing {

// Reads the corpus file at `path` into `bytes`: a failure naming the path
// when it holds fewer than `atLeast` bytes (a missing file holds none). Use
// as ASSERT_TRUE(readCorpusFile(...)).
inline ::testing::AssertionResult readCorpusFile(const std::string& path, std::vector<std::uint8_t>& bytes,
                                                 std::size_t atLeast = 1) {
  bytes = readFileBytes(path);
  if (bytes.size() < atLeast) return ::testing::AssertionFailure() << missingCorpusMessage(path);
  return ::testing::AssertionSuccess();
}

}  // namespace brenvik::testing
