// The bytes of an input file: a regular file mapped (and its pages read in
// or let go without changing what the bytes are), a stream read to its end,
// a folder refused.
#include "support/test_support.h"

#include <brenvik/io/picture_file.h>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

namespace brenvik::testing {
namespace {

std::vector<std::uint8_t> patternBytes(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
  return bytes;
}

TEST(InputBytes, AMappedFileKeepsItsBytesWhenPagesAreReadInOrLetGo) {
  ScratchDir dir;
  const std::vector<std::uint8_t> expected = patternBytes(5 * 4096 + 123);
  writeFileBytes(dir.file("in.bmp"), expected);
  const InputBytes input = InputBytes::fromPath(dir.file("in.bmp"));
  ASSERT_EQ(input.size(), expected.size());
  input.readIn(input.bytes().subspan(100, 3 * 4096));
  // Pages wholly inside the part leave; the partial pages at its ends stay.
  input.letGo(input.bytes().subspan(1000, 3 * 4096));
  input.letGo(input.bytes());
  EXPECT_EQ(std::vector<std::uint8_t>(input.bytes().begin(), input.bytes().end()), expected);
}

TEST(InputBytes, AStreamIsReadToItsEnd) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::vector<std::uint8_t> expected = patternBytes(300000);  // more than a pipe holds
  std::thread writer([&] {
    for (std::size_t at = 0; at < expected.size();) {
      const ssize_t n = ::write(fds[1], expected.data() + at, std::min<std::size_t>(70000, expected.size() - at));
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ::close(fds[1]);
  });
  const InputBytes input = InputBytes::fromDescriptor(fds[0]);
  writer.join();
  ::close(fds[0]);
  // Letting go of bytes held in memory changes nothing.
  input.letGo(input.bytes());
  EXPECT_EQ(std::vector<std::uint8_t>(input.bytes().begin(), input.bytes().end()), expected);
}

TEST(InputBytes, AFolderIsRefused) {
  ScratchDir dir;
  try {
    InputBytes::fromPath(dir.path);
    FAIL() << "a folder was read";
  } catch (const FileFailure& e) {
    EXPECT_EQ(std::string(e.what()), dir.path + ": is a directory");
    EXPECT_EQ(e.error, FileError::isADirectory);
    EXPECT_EQ(e.osError, EISDIR);
  }
}

TEST(InputBytes, AMissingFileIsNamedWithTheSystemsReason) {
  ScratchDir dir;
  try {
    InputBytes::fromPath(dir.file("missing.bmp"));
    FAIL() << "a missing file was read";
  } catch (const FileFailure& e) {
    EXPECT_EQ(std::string(e.what()), dir.file("missing.bmp") + ": cannot open: No such file or directory");
    EXPECT_EQ(e.osError, ENOENT);
  }
}

}  // namespace
}  // namespace brenvik::testing
