// The engine against pictures that claim more than the input or the memory
// holds: a code file too short for the claimed picture fails before the
// planes are made, an empty picture of any claimed extent returns at once,
// and an allocation that fails is the engine's clean failure. Each case runs
// in a child process under a limit on its address space (and, where a fault
// would spin, on its processor time); the child's peak memory is the
// system's count (getrusage).
#include "reliability/child_run.h"
#include "support/both_kernel_paths.h"
#include "support/test_support.h"

#include <brenvik/codec/picture_codec.h>
#include <brenvik/codestream/code_buffer.h>
#include <brenvik/failure.h>
#include <brenvik/frontend/picture_headers.h>
#include <brenvik/quality/picture_smoothing.h>
#include <brenvik/transform/rdct_matrix.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace brenvik::testing {
namespace {

// Pages of this process (/proc/self/statm: total, resident), in KiB.
long statmKiB(int field) {
  std::ifstream in("/proc/self/statm");
  long values[2] = {0, 0};
  in >> values[0] >> values[1];
  return values[field] * (::sysconf(_SC_PAGESIZE) / 1024);
}

constexpr long mib = 1024;  // KiB

// Limits the calling process's address space to what it has now plus
// `extraMiB` (not in a sanitized build, whose shadow memory does not fit such
// a limit), and its processor time to `seconds`.
void limitChild(long extraMiB, rlim_t seconds = 30) {
  const rlim_t bytes = static_cast<rlim_t>(statmKiB(0) + extraMiB * mib) * 1024;
  const rlimit space{bytes, bytes};
  const rlimit time{seconds, seconds + 5};  // SIGXCPU, then SIGKILL
  if ((!sanitizedBuild && ::setrlimit(RLIMIT_AS, &space) != 0) || ::setrlimit(RLIMIT_CPU, &time) != 0) std::_Exit(125);
}

class EngineLimits : public BothKernelPaths {
 protected:
  void SetUp() override {
    pictureHeaders = PictureHeaders{};
    pictureHeaders.infoHeader.biBitCount = 24;
    captureStdout([] { buildRdctMatrix(); });
    codeBuffer = CodeBuffer{};
  }

  // A code file of `size` zero bytes (sparse): `size` code words of value 0.
  int codeFile(const std::string& name, off_t size) {
    const int f = ::open(scratch.file(name).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(f, 0);
    EXPECT_EQ(::ftruncate(f, size), 0);
    return f;
  }

  ScratchDir scratch;
};
BRENVIK_ON_BOTH_KERNEL_PATHS(EngineLimits);

TEST_P(EngineLimits, ACodeTooShortForTheClaimedPictureFailsBeforeThePlanesAreMade) {
  struct Claim {
    int width, height;
    off_t codeBytes;
  };
  // Each would need gigabytes of planes; a 10-byte file cannot hold them.
  for (const Claim claim :
       {Claim{67108863, 1, 10}, Claim{1, 100000000, 10}, Claim{26000, 26000, 1000}, Claim{8, 2147483640, 100}}) {
    SCOPED_TRACE(std::to_string(claim.width) + " x " + std::to_string(claim.height));
    const int f = codeFile("short", claim.codeBytes);
    const long before = statmKiB(1);
    const ChildResult r = runInChild([&] {
      limitChild(256);
      std::uint8_t pixel[4] = {};  // never reached: nothing is decoded
      decodePicture(f, pixel, claim.width, claim.height);
    });
    EXPECT_TRUE(r.exited && r.exitStatus == 1) << r.describe();
    EXPECT_EQ(r.out, "Error: code file ends inside a picture\n");
    if (!sanitizedBuild) {
      EXPECT_LT(r.peakKiB, before + 32 * mib) << "peak memory of the child";
    }
    ::close(f);
  }
}

TEST_P(EngineLimits, TheBoundIsOneBytePerCoefficientAndComesBeforeAnyRead) {
  // An 8x8 picture has 192 coefficients: 192 one-byte words decode, 191
  // bytes fail without a byte read (the file stays where it stood).
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(rowStride(8)) * 8, 7);
  const int enough = codeFile("enough", 3 + 192);
  ::lseek(enough, 3, SEEK_SET);
  EXPECT_EQ(decodePicture(enough, pixels.data(), 8, 8), 3 + 192);
  const int tooShort = codeFile("too-short", 3 + 191);
  ::lseek(tooShort, 3, SEEK_SET);
  ScopedFailureMode guard(FailureMode::throwFailure);
  try {
    decodePicture(tooShort, pixels.data(), 8, 8);
    ADD_FAILURE() << "decoded 192 coefficients from 191 bytes";
  } catch (const Failure& failure) {
    EXPECT_STREQ(failure.what(), "code file ends inside a picture");
  }
  EXPECT_EQ(::lseek(tooShort, 0, SEEK_CUR), 3);
  ::close(enough);
  ::close(tooShort);
}

TEST_P(EngineLimits, AnEmptyPictureOfAnyExtentReturnsAtOnce) {
  struct Claim {
    int width, height;
  };
  for (const Claim claim : {Claim{0, 2147483640}, Claim{67108863, 0}}) {
    SCOPED_TRACE(std::to_string(claim.width) + " x " + std::to_string(claim.height));
    const int f = codeFile("empty", 5);
    ::lseek(f, 2, SEEK_SET);
    const ChildResult r = runInChild([&] {
      limitChild(256, 10);
      std::uint8_t pixel[4] = {};
      encodePicture(f, pixel, claim.width, claim.height);
      if (::lseek(f, 0, SEEK_CUR) != 2 || codeBuffer.codePos != 0) std::_Exit(3);
      if (decodePicture(f, pixel, claim.width, claim.height) != 2) std::_Exit(4);
      if (codeBuffer.codePos != codeBufferSize) std::_Exit(5);
    });
    EXPECT_TRUE(r.exited && r.exitStatus == 0) << r.describe();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readFileBytes(scratch.file("empty")), std::vector<std::uint8_t>(5, 0));
    ::close(f);
  }
}

TEST_P(EngineLimits, AFailedAllocationIsTheEnginesCleanFailure) {
  if (sanitizedBuild) GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
  // A 4096 x 4096 picture whose code (50 MB of zero bytes, sparse) is long
  // enough: its planes need 200 MB, and the child may take 64 MB more.
  constexpr int side = 4096;
  const int f = codeFile("long-enough", off_t{3} * side * side);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(rowStride(side)) * side, 9);
  const auto underLimit = [&](auto&& body) {
    return runInChild([&] {
      limitChild(64);
      body();
    });
  };
  const ChildResult decoded = underLimit([&] { decodePicture(f, pixels.data(), side, side); });
  EXPECT_TRUE(decoded.exited && decoded.exitStatus == 1) << decoded.describe();
  EXPECT_EQ(decoded.out, "Error: out of memory\n");
  const ChildResult smoothed = underLimit([&] { smoothPicture(pixels.data(), side, side); });
  EXPECT_TRUE(smoothed.exited && smoothed.exitStatus == 1) << smoothed.describe();
  EXPECT_EQ(smoothed.out, "Error: out of memory\n");
  const ChildResult thrown = underLimit([&] {
    ScopedFailureMode guard(FailureMode::throwFailure);
    try {
      decodePicture(f, pixels.data(), side, side);
    } catch (const Failure& failure) {
      std::printf("caught: %s\n", failure.what());
    }
  });
  EXPECT_TRUE(thrown.exited && thrown.exitStatus == 0) << thrown.describe();
  EXPECT_EQ(thrown.out, "caught: out of memory\n");
  ::close(f);
}

}  // namespace
}  // namespace brenvik::testing
