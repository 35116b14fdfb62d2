// The switch between the kernel paths: the fast path runs wherever it is
// selected and the floating-point environment is the one its exactness
// arguments assume, and nowhere else. Each foreign environment is set for
// the plain and the fast run alike, so the plain result is the reference
// under that environment.
#include "support/fast_path_support.h"

#include <brenvik/extended.h>
#include <brenvik/kernel_path.h>
#include <brenvik/transform/block_transform.h>
#include <brenvik/transform/rdct_matrix.h>

#include <xmmintrin.h>

#include <gtest/gtest.h>

namespace brenvik::testing {
namespace {

unsigned short x87ControlWord() {
  unsigned short word;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  return word;
}

void setX87ControlWord(unsigned short word) { __asm__ volatile("fldcw %0" : : "m"(word)); }

// Restores MXCSR and the x87 control word (and clears the status flags set
// meanwhile) when it goes.
struct FloatingPointScope {
  FloatingPointScope() : mxcsr(_mm_getcsr()), x87(x87ControlWord()) {}
  ~FloatingPointScope() {
    _mm_setcsr(mxcsr);
    __asm__ volatile("fnclex");
    setX87ControlWord(x87);
  }
  FloatingPointScope(const FloatingPointScope&) = delete;
  FloatingPointScope& operator=(const FloatingPointScope&) = delete;
  unsigned mxcsr;
  unsigned short x87;
};

class KernelPathSwitch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    captureStdout([] { buildRdctMatrix(); });
  }
  void SetUp() override { BRENVIK_REQUIRE_FAST_KERNELS(); }
};

TEST_F(KernelPathSwitch, TheFastPathRunsWhereSelectedAndOnlyThere) {
  {
    KernelPathScope fast(KernelPath::fast);
    EXPECT_EQ(kernelPath(), KernelPath::fast);
    EXPECT_TRUE(fastKernelsUsable()) << "the default environment of a process is the one the kernels assume";
  }
  {
    KernelPathScope plain(KernelPath::plain);
    EXPECT_EQ(kernelPath(), KernelPath::plain);
    EXPECT_FALSE(fastKernelsUsable());
  }
}

TEST_F(KernelPathSwitch, StatusFlagsOfEarlierOperationsLeaveTheFastPathOn) {
  KernelPathScope fast(KernelPath::fast);
  bool afterInexact = false;
  bool afterEveryFlag = false;
  unsigned flags = 0;
  {
    FloatingPointScope scope;
    // An inexact float division and an inexact x87 one.
    volatile float third = 1.0f;
    third = third / 3.0f;
    volatile Extended extendedThird = 1.0L;
    extendedThird = extendedThird / 3.0L;
    flags = _mm_getcsr() & 0x3Fu;
    afterInexact = fastKernelsUsable();
    _mm_setcsr(_mm_getcsr() | 0x3Fu);  // every status flag of MXCSR
    afterEveryFlag = fastKernelsUsable();
  }
  EXPECT_NE(flags & 0x20u, 0u) << "the division sets the precision flag";
  EXPECT_TRUE(afterInexact);
  EXPECT_TRUE(afterEveryFlag);
}

struct ForeignEnvironment {
  const char* name;
  unsigned mxcsrSet;  // bits set in MXCSR, after clearing mxcsrClear
  unsigned mxcsrClear;
  unsigned short x87Set;  // the same for the x87 control word
  unsigned short x87Clear;
};

// A photograph-like plane set of odd size and its forward block transform on
// the current path, computed under `environment`; whether the fast kernels
// were usable there.
PlaneSet transformedUnder(const ForeignEnvironment& environment, KernelPath path, bool& usable) {
  const TestPicture picture = makeTestPicture(37, 21, 11);
  KernelPathScope scope(path);
  PlaneSet set = loadedPlanes(picture);
  for (Plane& plane : set.planes)
    for (PlaneRow& row : plane)
      for (float& x : row) x = x * 0.7f - 81.3f;  // samples with fraction bits, as Y, Cb, Cr
  FloatingPointScope floatingPoint;
  _mm_setcsr((_mm_getcsr() & ~environment.mxcsrClear) | environment.mxcsrSet);
  setX87ControlWord(static_cast<unsigned short>((x87ControlWord() & ~environment.x87Clear) | environment.x87Set));
  usable = fastKernelsUsable();
  transformBlocks(set.planes, set.planeWidths, set.planeHeights, 3, forwardBlockMatrix);
  return set;
}

TEST_F(KernelPathSwitch, AForeignEnvironmentSendsEveryCallToThePlainPath) {
  const ForeignEnvironment environments[] = {
      {"SSE rounding down", 0x2000u, 0x6000u, 0, 0},
      {"SSE rounding up", 0x4000u, 0x6000u, 0, 0},
      {"SSE rounding toward zero", 0x6000u, 0, 0, 0},
      {"SSE flush to zero", 0x8000u, 0, 0, 0},
      {"SSE denormals are zero", 0x0040u, 0, 0, 0},
      {"an SSE exception unmasked (denormal operand)", 0, 0x0100u, 0, 0},
      {"x87 precision 53 bits", 0, 0, 0x0200u, 0x0300u},
      {"x87 precision 24 bits", 0, 0, 0, 0x0300u},
      {"x87 rounding down", 0, 0, 0x0400u, 0x0C00u},
      {"x87 rounding up", 0, 0, 0x0800u, 0x0C00u},
      {"x87 rounding toward zero", 0, 0, 0x0C00u, 0},
  };
  for (const ForeignEnvironment& environment : environments) {
    SCOPED_TRACE(environment.name);
    bool plainUsable = true;
    bool fastUsable = true;
    const PlaneSet plain = transformedUnder(environment, KernelPath::plain, plainUsable);
    const PlaneSet fast = transformedUnder(environment, KernelPath::fast, fastUsable);
    EXPECT_FALSE(plainUsable);
    EXPECT_FALSE(fastUsable);
    EXPECT_TRUE(planesBitEqual(plain.planes, fast.planes));
  }
}

TEST_F(KernelPathSwitch, TheFastAndThePlainTransformDifferUnderX87RoundingDown) {
  // What the check guards: the fast kernels' SSE arithmetic does not follow
  // the x87 rounding mode, so the two paths give different bits there.
  const ForeignEnvironment roundingDown{"x87 rounding down", 0, 0, 0x0400u, 0x0C00u};
  bool usable = false;
  const PlaneSet plain = transformedUnder(roundingDown, KernelPath::plain, usable);
  const PlaneSet nearest = transformedUnder({"default", 0, 0, 0, 0}, KernelPath::fast, usable);
  EXPECT_TRUE(usable);
  EXPECT_FALSE(planesBitEqual(plain.planes, nearest.planes));
}

}  // namespace
}  // namespace brenvik::testing
