#include <brenvik/kernel_path.h>

#include <immintrin.h>

namespace brenvik {

namespace {

bool cpuHasFastKernels() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

// Decided once, from the CPU alone.
const bool fastSupported = cpuHasFastKernels();
KernelPath selectedPath = fastSupported ? KernelPath::fast : KernelPath::plain;

}  // namespace

void selectKernelPath(KernelPath path) { selectedPath = fastSupported ? path : KernelPath::plain; }

KernelPath kernelPath() { return selectedPath; }

bool fastKernelsSupported() { return fastSupported; }

bool fastKernelsUsable() {
  if (selectedPath != KernelPath::fast) return false;
  // MXCSR: exception masks (bits 7..12) all set, rounding control (13, 14)
  // round to nearest, FTZ (15) and DAZ (6) clear. The status flags (0..5)
  // may be anything.
  const unsigned mxcsr = _mm_getcsr();
  if ((mxcsr & 0xFFC0u) != 0x1F80u) return false;
  // x87 control word: precision control (bits 8, 9) 64-bit significand,
  // rounding control (10, 11) to nearest. The plain fallbacks run on x87.
  unsigned short x87;
  __asm__ volatile("fnstcw %0" : "=m"(x87));
  return (x87 & 0x0F00u) == 0x0300u;
}

}  // namespace brenvik
