// Run-time choice between the engine's two kernel paths.
//
// The plain path is the definition of every result: scalar code that forms
// each step in x87 extended precision exactly as described. The fast path
// computes the same operations with AVX2 and FMA and gives the same bits; it
// falls back to the plain steps (lane by lane or run by run) wherever it
// cannot prove that its result is identical.
//
// Every public operation that has a fast kernel has one shape: it checks its
// arguments (and reports what it refuses) first, then
//
//   if (fastKernelsUsable() && fooFast(...)) return;
//
// then runs the plain code. So a fast kernel only ever sees valid input, and
// its false means one thing: the data lies outside the range its exactness
// argument covers, and it has changed nothing. The kernels' headers and the
// per-element steps that a kernel redoes the plain way (colour_steps.h,
// plane_smoothing_steps.h, code_word.h, ...) live in each subsystem's
// detail/ folder, internal to the engine and not installed.
//
// Built with BRENVIK_FAST_KERNELS=OFF (CMake) the fast kernels are not
// compiled at all: fastKernelsUsable() is then a constant false and every
// operation runs its plain code.
//
// The default is the fast path when the CPU has AVX2 and FMA, decided once
// from the CPU's feature bits; no environment variable or file changes it.
// Tests and benchmarks select a path with selectKernelPath.
#pragma once

#ifndef BRENVIK_FAST_KERNELS
#define BRENVIK_FAST_KERNELS 1
#endif

namespace brenvik {

enum class KernelPath { plain, fast };

// Selects the path for the operations that follow (process-wide). Selecting
// the fast path on a CPU without AVX2 and FMA keeps the plain path.
void selectKernelPath(KernelPath path);

// The selected path: fast only when selected and the CPU supports it.
KernelPath kernelPath();

// True when the fast kernels are built in and the CPU has AVX2 and FMA.
bool fastKernelsSupported();

// True when a fast kernel may run now: the fast path is selected and the
// floating-point environment is the one its exactness arguments assume:
// SSE rounding to nearest, no flush-to-zero, no denormals-are-zero, all SSE
// exceptions masked, and the x87 unit at 64-bit precision rounding to
// nearest. Otherwise the caller takes the plain path; the environment is
// only read, never changed. The status flags of either unit (an inexact
// result earlier in the process, say) do not matter.
#if BRENVIK_FAST_KERNELS
bool fastKernelsUsable();
#else
constexpr bool fastKernelsUsable() { return false; }
#endif

}  // namespace brenvik
