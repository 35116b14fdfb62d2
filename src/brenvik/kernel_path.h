// Run-time choice between the engine's two kernel paths.
//
// The plain path is the definition of every result: scalar code that forms
// each step in x87 extended precision exactly as described. The fast path
// computes the same operations with AVX2 and FMA and gives the same bits; it
// falls back to the plain code (lane by lane or run by run) wherever it
// cannot prove that its result is identical. Each public operation that has
// a fast kernel chooses at its top, once per call, through fastKernelsUsable().
//
// The default is the fast path when the CPU has AVX2 and FMA, decided once
// from the CPU's feature bits; no environment variable or file changes it.
// Tests and benchmarks select a path with selectKernelPath.
#pragma once

namespace brenvik {

enum class KernelPath { plain, fast };

// Selects the path for the operations that follow (process-wide). Selecting
// the fast path on a CPU without AVX2 and FMA keeps the plain path.
void selectKernelPath(KernelPath path);

// The selected path: fast only when selected and the CPU supports it.
KernelPath kernelPath();

// True when the CPU has AVX2 and FMA.
bool fastKernelsSupported();

// True when a fast kernel may run now: the fast path is selected and the
// floating-point environment is the one its exactness arguments assume:
// SSE rounding to nearest, no flush-to-zero, no denormals-are-zero, all SSE
// exceptions masked, and the x87 unit at 64-bit precision rounding to
// nearest. Otherwise the caller takes the plain path; the environment is
// only read, never changed.
bool fastKernelsUsable();

}  // namespace brenvik
