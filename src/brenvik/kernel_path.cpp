#include <brenvik/kernel_path.h>

#if BRENVIK_FAST_KERNELS
#include <immintrin.h>
#endif

namespace brenvik {

namespace {

#if BRENVIK_FAST_KERNELS
bool cpuHasFastKernels() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
#else
bool cpuHasFastKernels() { return false; }
#endif

// Decided once, from the CPU alone.
const bool fastSupported = cpuHasFastKernels();
KernelPath selectedPath = fastSupported ? KernelPath::fast : KernelPath::plain;

}  // namespace

void selectKernelPath(KernelPath path) { selectedPath = fastSupported ? path : KernelPath::plain; }

KernelPath kernelPath() { return selectedPath; }

bool fastKernelsSupported() { return fastSupported; }

#if BRENVIK_FAST_KERNELS

// MXCSR: the exception masks (bits 7..12) all set, rounding control (13, 14)
// round to nearest, flush-to-zero (15) and denormals-are-zero (6) clear.
// The status flags (bits 0..5) are left out of the mask: they only record
// what happened before.
constexpr unsigned mxcsrControlMask = 0xFFC0u;
constexpr unsigned mxcsrExpected = 0x1F80u;
// x87 control word: precision control (bits 8, 9) 64-bit significand and
// rounding control (10, 11) to nearest, both checked; the plain fallbacks
// run on x87.
constexpr unsigned x87PrecisionAndRounding = 0x0F00u;
constexpr unsigned x87Expected = 0x0300u;

bool fastKernelsUsable() {
  if (selectedPath != KernelPath::fast) return false;
  if ((_mm_getcsr() & mxcsrControlMask) != mxcsrExpected) return false;
  unsigned short x87;
  __asm__ volatile("fnstcw %0" : "=m"(x87));
  return (x87 & x87PrecisionAndRounding) == x87Expected;
}

#endif

}  // namespace brenvik
