// brenvik-tool's output files when the target is not a plain file: a device
// or a pipe, reached directly or through a link, is written in place and
// stays what it was; a full device gives the tool's write error; a link to a
// regular file stays a link and the file it leads to is replaced.
#include "support/test_support.h"

#include <brenvik/io/output_file.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace brenvik::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(OutputTarget, LinkToDeviceStaysALink) {
  const ScratchDir scratch;
  fs::create_symlink("/dev/null", scratch.file("out"));
  writeWholeFile(scratch.file("out"), {1, 2, 3});
  EXPECT_TRUE(fs::is_symlink(scratch.file("out")));
  EXPECT_TRUE(fs::is_character_file(scratch.file("out")));
  EXPECT_EQ(namesIn(scratch.path), std::vector<std::string>{"out"});
}

TEST(OutputTarget, FullDeviceGivesAWriteErrorAndLeavesNothing) {
  const ScratchDir scratch;
  fs::create_symlink("/dev/full", scratch.file("out"));
  try {
    writeWholeFile(scratch.file("out"), std::vector<std::uint8_t>(5000, 7));
    ADD_FAILURE() << "writing to /dev/full succeeded";
  } catch (const FileFailure& e) {
    EXPECT_EQ(std::string(e.what()), scratch.file("out") + ": write failed: No space left on device");
  }
  EXPECT_TRUE(fs::is_symlink(scratch.file("out")));
  EXPECT_EQ(namesIn(scratch.path), std::vector<std::string>{"out"});
}

TEST(OutputTarget, LinkToRegularFileReplacesTheFileAndKeepsTheLink) {
  const ScratchDir scratch;
  fs::create_directory(scratch.file("real"));
  writeFileBytes(scratch.file("real/picture.bmp"), {1, 1, 1, 1, 1, 1});
  fs::create_symlink("real/picture.bmp", scratch.file("link.bmp"));
  writeWholeFile(scratch.file("link.bmp"), {4, 5});
  EXPECT_TRUE(fs::is_symlink(scratch.file("link.bmp")));
  EXPECT_EQ(readFileBytes(scratch.file("real/picture.bmp")), (std::vector<std::uint8_t>{4, 5}));
  EXPECT_EQ(namesIn(scratch.path), (std::vector<std::string>{"link.bmp", "real"}));
  EXPECT_EQ(namesIn(scratch.file("real")), std::vector<std::string>{"picture.bmp"});
}

// /dev/stdout with standard output redirected to a file is such a link, by
// way of /proc/self/fd; replacing the link itself would replace /dev/stdout.
TEST(OutputTarget, LinkThroughProcFdReachesTheFile) {
  const ScratchDir scratch;
  writeFileBytes(scratch.file("redirected.bmp"), {});
  const int fd = ::open(scratch.file("redirected.bmp").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  fs::create_symlink("/proc/self/fd/" + std::to_string(fd), scratch.file("stdout"));
  writeWholeFile(scratch.file("stdout"), {7, 7, 7});
  ::close(fd);
  EXPECT_TRUE(fs::is_symlink(scratch.file("stdout")));
  EXPECT_EQ(readFileBytes(scratch.file("redirected.bmp")), (std::vector<std::uint8_t>{7, 7, 7}));
  EXPECT_EQ(namesIn(scratch.path), (std::vector<std::string>{"redirected.bmp", "stdout"}));
}

TEST(OutputTarget, PipeReceivesTheBytes) {
  const ScratchDir scratch;
  const std::string pipe = scratch.file("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  writeWholeFile(pipe, {9, 8, 7, 6});
  std::uint8_t got[8] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 4);
  EXPECT_EQ(got[0], 9);
  EXPECT_EQ(got[3], 6);
  ::close(reader);
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_EQ(namesIn(scratch.path), std::vector<std::string>{"pipe"});
}

}  // namespace
}  // namespace brenvik::testing
