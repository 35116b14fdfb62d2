// The code file from the writer's side: when the disk fills up or the file
// cannot be written, encodePicture ends with the engine's error and status
// 1, and never leaves a code file that ends as if it were complete. A full
// disk is simulated by /dev/full (every write fails) and by a file-size
// limit (the write that crosses it comes back short, the next one fails),
// and, where the machine lets a test mount one, by a tiny tmpfs.
#include "reliability/child_run.h"
#include "support/test_support.h"

#include <brenvik/codec/picture_codec.h>
#include <brenvik/frontend/picture_headers.h>
#include <brenvik/transform/rdct_matrix.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace brenvik::testing {
namespace {

namespace fs = std::filesystem;

// A 24-bit picture with some texture, so that code words of several
// lengths occur.
std::vector<std::uint8_t> texturedPicture(int width, int height) {
  pictureHeaders = {};
  pictureHeaders.infoHeader.biBitCount = 24;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(rowStride(width)) * height, 0);
  std::uint32_t state = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width * 3; ++x) {
      state = state * 1103515245u + 12345u;
      pixels[static_cast<std::size_t>(y) * rowStride(width) + x] =
          static_cast<std::uint8_t>((x * 7 + y * 3) + (state >> 27));
    }
  return pixels;
}

void buildMatrixOnce() {
  static const bool built = [] {
    captureStdout([] { buildRdctMatrix(); });
    return true;
  }();
  (void)built;
}

std::vector<std::uint8_t> encodeToMemory(const std::vector<std::uint8_t>& pixels, int width, int height) {
  const int fd = ::memfd_create("code", MFD_CLOEXEC);
  encodePicture(fd, pixels.data(), width, height);
  std::vector<std::uint8_t> code(static_cast<std::size_t>(::lseek(fd, 0, SEEK_CUR)));
  EXPECT_EQ(::pread(fd, code.data(), code.size(), 0), static_cast<ssize_t>(code.size()));
  ::close(fd);
  return code;
}

// In a child: encodes the picture into `path` (created) with the file size
// limited to `limit` bytes when given.
ChildResult encodeInChild(const std::string& path, const std::vector<std::uint8_t>& pixels, int width, int height,
                          std::optional<rlim_t> limit) {
  return runInChild([&] {
    if (limit) {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit l{*limit, *limit};
      if (::setrlimit(RLIMIT_FSIZE, &l) != 0) std::_Exit(125);
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::_Exit(126);
    encodePicture(fd, pixels.data(), width, height);
    ::close(fd);
  });
}

TEST(WriteFailure, FullDeviceEndsWithTheEngineError) {
  buildMatrixOnce();
  struct Case {
    int width, height;
    const char* message;
  };
  // 10x5: each plane's code fits the buffer, so the first write is the
  // write-out after plane 0. 64x64: plane 0 alone overflows the buffer.
  for (const Case c : {Case{10, 5, "Error: Write Code\n"}, Case{64, 64, "Error: Write error\n\n"}}) {
    const auto pixels = texturedPicture(c.width, c.height);
    const ChildResult r = encodeInChild("/dev/full", pixels, c.width, c.height, std::nullopt);
    EXPECT_TRUE(r.exited && r.exitStatus == 1) << c.width << "x" << c.height << ": " << r.describe();
    EXPECT_EQ(r.out, c.message) << c.width << "x" << c.height;
  }
}

TEST(WriteFailure, DiskFillingUpMidStreamIsAnErrorNeverAShortFile) {
  buildMatrixOnce();
  const int width = 64, height = 64;
  const auto pixels = texturedPicture(width, height);
  const std::vector<std::uint8_t> code = encodeToMemory(pixels, width, height);
  const rlim_t size = code.size();
  ASSERT_GT(size, 3000u);
  struct Case {
    rlim_t limit;
    int exitStatus;
    const char* message;
  };
  const Case cases[] = {
      {0, 1, "Error: Write error\n\n"},      // the first buffer write-out fails
      {1000, 1, "Error: Write error\n\n"},   // the first write-out comes back short
      {1024, 1, "Error: Write error\n\n"},   // the second write-out fails
      {size - 1, 1, "Error: Write Code\n"},  // the last write-out, after plane 2, comes back short
      {size, 0, ""},                         // just enough room
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit) + " of " + std::to_string(size) + " bytes");
    const ScratchDir scratch;
    const std::string path = scratch.file("picture.code");
    const ChildResult r = encodeInChild(path, pixels, width, height, c.limit);
    EXPECT_TRUE(r.exited && r.exitStatus == c.exitStatus) << r.describe();
    EXPECT_EQ(r.out, c.message);
    const std::vector<std::uint8_t> written = readFileBytes(path);
    if (c.exitStatus == 0) {
      EXPECT_EQ(written, code);
    } else {
      EXPECT_LE(written.size(), c.limit);
      EXPECT_LT(written.size(), code.size());
    }
  }
}

TEST(WriteFailure, TinyTmpfsFillingUpIsAnError) {
  buildMatrixOnce();
  const int width = 64, height = 64;
  const auto pixels = texturedPicture(width, height);
  const ScratchDir scratch;
  const ChildResult r = runInChild([&] {
    // A mount namespace of its own, so that the mount goes with the child.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", scratch.path.c_str(), "tmpfs", 0, "size=8k") != 0)
      std::_Exit(77);
    const int fd = ::open(scratch.file("picture.code").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::_Exit(126);
    encodePicture(fd, pixels.data(), width, height);
  });
  if (r.exited && r.exitStatus == 77) GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_TRUE(r.exited && r.exitStatus == 1) << r.describe();
  EXPECT_EQ(r.out, "Error: Write error\n\n");
}

}  // namespace
}  // namespace brenvik::testing
