// What every binding of the Python module shares: the checks of the arrays it
// is given, the conversion between pictures and the engine's pixel arrays,
// the engine's values as numpy scalars, and the way an engine call is made.
//
// Engine calls. Every call runs with the calling thread's failure mode set to
// throwFailure (brenvik::Failure becomes brenvik.Error), so a failure raises
// instead of ending the interpreter and prints nothing. Calls that touch no
// process-wide record run without the GIL (withoutGil); the descriptor
// coders, which use the process-wide code buffer, run one at a time and
// alone (exclusiveEngineCall). The failure path resets the process-wide
// code buffer on a failure in any entry but the memory coders (a refused
// plane in psnrValues, for instance), so the two kinds of call exclude each
// other through one reader-writer lock: shared for the first kind, exclusive
// for the second.
//
// Ctrl-C during a long call. The calls made through withoutGil on the
// interpreter's main thread (the one thread Python runs signal handlers on)
// let the coder ask between strips whether a signal came
// (coder/interruption.h): pythonSignalArrived takes the GIL for a moment,
// at most every 20 ms, and runs PyErr_CheckSignals. When a handler raised
// (KeyboardInterrupt from SIGINT, say), the call stops, returns nothing and
// writes nothing, and the handler's exception is raised. Calls on other
// threads are not checked (no handler runs there) and never wait for the
// GIL. A signal handler that itself calls the module runs inside the call,
// under its engine lock: one that calls the descriptor coders would wait
// for that lock forever, so handlers should only raise.
//
// The process-wide header record. The picture entries read the depth from
// pictureHeaders; the module sets it to 24 once, at import, and never writes
// it again, so that concurrent calls only read it. Every picture the module
// hands to the engine is a 24-bit pixel array.
#pragma once

#include <brenvik/coder/interruption.h>
#include <brenvik/extended.h>
#include <brenvik/failure.h>
#include <brenvik/planes/plane_set.h>
#include <brenvik/transform/block_matrix.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace brenvik::python {

namespace py = pybind11;

// Bad arguments: raised as brenvik.ArgumentError (a ValueError) and
// brenvik.ArgumentTypeError (a TypeError), both brenvik.Error too, with the
// text, which names the argument. The OS failures of the file steps
// (brenvik::FileFailure) become brenvik.FileError (an OSError with errno and
// filename) or its subclasses NotFoundError, AccessError and DirectoryError
// (FileNotFoundError, PermissionError, IsADirectoryError); module.cpp
// translates them.
struct ArgumentFailure : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};
struct ArgumentTypeFailure : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

std::shared_mutex& engineStateLock();

// Notes which thread is the interpreter's main one (at import).
void rememberMainThread();
bool onMainThread();
// True when a signal handler raised (the Python error is then set).
bool pythonSignalArrived();

// Runs f() without the GIL, under the throwing failure mode and the shared
// engine lock, stopped by a signal's exception on the main thread (see
// above). f must not touch Python objects.
template <class F>
auto withoutGil(F&& f) {
  const ScopedInterruptionCheck signals(onMainThread() ? pythonSignalArrived : nullptr);
  try {
    py::gil_scoped_release release;
    std::shared_lock lock(engineStateLock());
    ScopedFailureMode guard(FailureMode::throwFailure);
    return f();
  } catch (const Interrupted&) {
    throw py::error_already_set();  // the GIL is held again here
  }
}

// The same for entries that use the process-wide code buffer: one at a time,
// with no other engine call running.
template <class F>
auto exclusiveEngineCall(F&& f) {
  py::gil_scoped_release release;
  std::unique_lock lock(engineStateLock());
  ScopedFailureMode guard(FailureMode::throwFailure);
  return f();
}

// Runs f() with the GIL held, under the throwing failure mode (for the quick
// entries that keep process-wide constants, such as ninePointTransform).
template <class F>
auto withGil(F&& f) {
  ScopedFailureMode guard(FailureMode::throwFailure);
  return f();
}

// Builds the RDCT matrices of forwardBlockMatrix/inverseBlockMatrix once, for
// the descriptor coders, with standard output quiet while buildRdctMatrix
// prints its report header. Call with the GIL held: no Python thread writes
// to standard output meanwhile, and the calls are serialised (the matrices
// are written once, before any coder reads them).
void ensureRdctMatrixBuilt();

// The widest picture the engine codes, and the most bytes of a pixel array
// the module makes (the engine's sizes are 32-bit).
inline constexpr std::int64_t widestPicture = 67108863;
inline constexpr std::int64_t largestPixelArray = 0x7FFFFFFF;

// An ndarray argument, checked: TypeError when `object` is not a
// numpy.ndarray or its dtype is not T, each message naming the argument.
template <class T>
py::array checkedArray(py::handle object, const char* name);

// "(2, 3, 4)".
std::string shapeText(const py::array& array);

// A picture argument: an ndarray of shape (height, width, 3) and dtype uint8,
// with any strides (read through them, never as if contiguous). TypeError for
// another type or dtype, ValueError for another shape or a size the engine
// cannot code.
struct PictureView {
  py::array array;
  int width = 0;
  int height = 0;
  std::uint8_t at(int row, int column, int channel) const;
};
PictureView checkedPicture(py::handle object, const char* name);

// The 24-bit BMP pixel array of a picture: rows of rowStride(width) bytes,
// B, G, R, row fill bytes zero; the picture's top row is the array's last row
// when bottomUp (the order a BMP of positive height stores), its first
// otherwise.
std::vector<std::uint8_t> pixelArrayOf(const PictureView& picture, bool bottomUp);
// The picture of a 24-bit pixel array (the inverse of pixelArrayOf).
py::array_t<std::uint8_t> pictureOf(const std::uint8_t* pixels, int width, int height, bool bottomUp);
int pixelRowStride(int width);
// The width and height arguments of a pixel array: ValueError naming the one
// outside 0..widestPicture, or that makes a pixel array of 2^31 bytes or more.
void checkPictureSize(std::int64_t width, std::int64_t height);

// An engine value in extended precision as a numpy.longdouble, which holds it
// exactly (the x87 format on this platform).
py::object longDouble(Extended value);
py::tuple longDoubleTriple(const std::array<Extended, 3>& values);

// Plane arrays: ndarray of float32 of shape (components, rows, columns).
// Planes made from them hold copies; arrays made from planes are new.
struct PlaneArrayShape {
  int components = 0;
  int rows = 0;
  int columns = 0;
};
PlaneArrayShape checkedPlanes(const py::array& planes, const char* name, int leastComponents, int mostComponents);
std::array<Plane, 3> planesOf(const py::array& planes, const PlaneArrayShape& shape);
py::array_t<float> arrayOf(const std::array<Plane, 3>& planes, const PlaneArrayShape& shape);

// An (rows, columns) matrix argument, converted from any real dtype to T
// (float: rounded as the engine stores it; long double: the extended values
// of the design entries); TypeError for another dtype, ValueError for another
// shape. Made for float and long double.
template <class T>
std::vector<T> realMatrix(py::handle object, const char* name, int rows, int columns);
// A block matrix as a new (8, 8) float32 array, row by row.
py::array_t<float> blockMatrixArray(const BlockMatrix& m);

// The code bytes of a bytes-like argument (bytes, bytearray, memoryview, a
// uint8 ndarray): a copy.
std::vector<std::uint8_t> codeBytes(py::handle object, const char* name);

}  // namespace brenvik::python
