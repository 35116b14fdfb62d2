#include "support.h"

#include <brenvik/frontend/picture_headers.h>
#include <brenvik/transform/rdct_matrix.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace brenvik::python {

// The function-local static is built on first use, and C++ makes that safe between threads, so
// every caller gets the same lock.
std::shared_mutex& engineStateLock() {
  static std::shared_mutex lock;
  return lock;
}

namespace {

unsigned long mainThreadIdent = 0;

}  // namespace

void rememberMainThread() {
  mainThreadIdent = py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
}

bool onMainThread() { return mainThreadIdent != 0 && PyThread_get_thread_ident() == mainThreadIdent; }

bool pythonSignalArrived() {
  // Taking the GIL costs the other Python threads a switch: often enough
  // that a Ctrl-C is seen at once, rarely enough to cost nothing.
  using Clock = std::chrono::steady_clock;
  thread_local Clock::time_point lastLook{};
  const Clock::time_point now = Clock::now();
  if (now - lastLook < std::chrono::milliseconds(20)) return false;
  lastLook = now;
  const py::gil_scoped_acquire gil;
  return PyErr_CheckSignals() != 0;
}

namespace {

// Standard output (the descriptor and stdio's buffer) sent to /dev/null for
// the object's lifetime. Output of other threads in that window is lost too,
// which is why it is used once, for the report header of buildRdctMatrix.
class QuietStandardOutput {
 public:
  QuietStandardOutput() {
    // Text already waiting in stdio's buffer must go out before the descriptor changes, or it
    // would end up in /dev/null.
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Redirects only when both descriptors were obtained: without a saved copy there would be no
    // way back, so output then simply stays visible.
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDOUT_FILENO);
    if (null >= 0) ::close(null);
  }
  ~QuietStandardOutput() {
    // Flushed while the descriptor still points at /dev/null; after the restore, the buffered
    // report text would appear on the real output.
    std::fflush(stdout);
    if (saved_ >= 0) {
      ::dup2(saved_, STDOUT_FILENO);
      ::close(saved_);
    }
  }
  // A copy would restore and close the same saved descriptor a second time.
  QuietStandardOutput(const QuietStandardOutput&) = delete;
  QuietStandardOutput& operator=(const QuietStandardOutput&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace

void ensureRdctMatrixBuilt() {
  if (rdctMatrixBuilt()) return;
  // The destructor restores standard output even when buildRdctMatrix leaves by an exception.
  QuietStandardOutput quiet;
  buildRdctMatrix();
}

template <class T>
py::array checkedArray(py::handle object, const char* name) {
  if (!py::isinstance<py::array>(object))
    throw ArgumentTypeFailure(std::string(name) + ": expected a numpy.ndarray, got " +
                              std::string(py::str(py::type::of(object).attr("__name__"))));
  py::array array = py::reinterpret_borrow<py::array>(object);
  if (!array.dtype().is(py::dtype::of<T>()))
    throw ArgumentTypeFailure(std::string(name) + ": expected dtype " + std::string(py::str(py::dtype::of<T>())) +
                              ", got " + std::string(py::str(array.dtype())));
  return array;
}
template py::array checkedArray<std::uint8_t>(py::handle, const char*);
template py::array checkedArray<float>(py::handle, const char*);

std::string shapeText(const py::array& array) {
  std::string text = "(";
  for (py::ssize_t i = 0; i < array.ndim(); ++i) {
    if (i) text += ", ";
    text += std::to_string(array.shape(i));
  }
  // One axis of length 5 gives "(5,)", as Python writes a one-element tuple; no axes give "()".
  if (array.ndim() == 1) text += ",";
  return text + ")";
}

PictureView checkedPicture(py::handle object, const char* name) {
  PictureView view;
  view.array = checkedArray<std::uint8_t>(object, name);
  const py::array& a = view.array;
  if (a.ndim() != 3 || a.shape(2) != 3)
    throw ArgumentFailure(std::string(name) + ": expected shape (height, width, 3) of R, G, B, got " + shapeText(a));
  if (a.shape(1) > widestPicture)
    throw ArgumentFailure(std::string(name) + ": " + std::to_string(a.shape(1)) +
                          " pixels wide, wider than the engine codes (" + std::to_string(widestPicture) + ")");
  const std::int64_t stride = (a.shape(1) * 24 + 31) / 32 * 4;
  if (a.shape(0) > 0 && stride > largestPixelArray / a.shape(0))
    throw ArgumentFailure(std::string(name) + ": picture of " + shapeText(a) +
                          " too large: its 24-bit pixel array would exceed 2^31 bytes");
  view.width = static_cast<int>(a.shape(1));
  view.height = static_cast<int>(a.shape(0));
  return view;
}

std::uint8_t PictureView::at(int row, int column, int channel) const {
  const auto* base = static_cast<const std::uint8_t*>(array.data());
  // Strides are byte distances and may be negative, as in a view flipped by [::-1], where data()
  // points at the view's first row. Indices are not checked.
  return base[row * array.strides(0) + column * array.strides(1) + channel * array.strides(2)];
}

// Computed in 64 bits, since width * 24 overflows an int well before the width limit
// checkedPicture sets.
int pixelRowStride(int width) { return static_cast<int>((static_cast<std::int64_t>(width) * 24 + 31) / 32 * 4); }

std::vector<std::uint8_t> pixelArrayOf(const PictureView& picture, bool bottomUp) {
  const int stride = pixelRowStride(picture.width);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride) * picture.height, 0);
  // Without the GIL (only the array's data and strides are read) and
  // stopped by Ctrl-C, as a coding is: a large picture takes a while.
  withoutGil([&] {
    for (int r = 0; r < picture.height; ++r) {
      if (r % 64 == 0) checkInterruption();
      std::uint8_t* row = pixels.data() + static_cast<std::size_t>(bottomUp ? picture.height - 1 - r : r) * stride;
      for (int c = 0; c < picture.width; ++c) {
        row[3 * c + 0] = picture.at(r, c, 2);
        row[3 * c + 1] = picture.at(r, c, 1);
        row[3 * c + 2] = picture.at(r, c, 0);
      }
    }
  });
  return pixels;
}

void checkPictureSize(std::int64_t width, std::int64_t height) {
  if (width < 0 || width > widestPicture)
    throw ArgumentFailure("width: " + std::to_string(width) + " is outside 0.." + std::to_string(widestPicture));
  if (height < 0 || (height > 0 && pixelRowStride(static_cast<int>(width)) > largestPixelArray / height))
    throw ArgumentFailure("height: " + std::to_string(height) + " is negative or makes a pixel array of 2^31 bytes");
}

py::array_t<std::uint8_t> pictureOf(const std::uint8_t* pixels, int width, int height, bool bottomUp) {
  py::array_t<std::uint8_t> picture(
      {static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(width), static_cast<py::ssize_t>(3)});
  std::uint8_t* out = picture.mutable_data();
  const int stride = pixelRowStride(width);
  // The new array is this call's alone: filled without the GIL, stopped by
  // Ctrl-C as a coding is.
  withoutGil([&] {
    for (int r = 0; r < height; ++r) {
      if (r % 64 == 0) checkInterruption();
      const std::uint8_t* row = pixels + static_cast<std::size_t>(bottomUp ? height - 1 - r : r) * stride;
      std::uint8_t* line = out + static_cast<std::size_t>(r) * width * 3;
      for (int c = 0; c < width; ++c) {
        line[3 * c + 0] = row[3 * c + 2];
        line[3 * c + 1] = row[3 * c + 1];
        line[3 * c + 2] = row[3 * c + 0];
      }
    }
  });
  return picture;
}

py::object longDouble(Extended value) {
  // An empty shape makes a zero-dimensional array, holding exactly one element.
  py::array_t<long double> scalar(std::vector<py::ssize_t>{});
  *scalar.mutable_data() = value;
  // Indexing with an empty tuple takes the element out as a numpy scalar instead of returning the
  // array.
  return scalar[py::tuple()];
}

py::tuple longDoubleTriple(const std::array<Extended, 3>& values) {
  return py::make_tuple(longDouble(values[0]), longDouble(values[1]), longDouble(values[2]));
}

PlaneArrayShape checkedPlanes(const py::array& planes, const char* name, int leastComponents, int mostComponents) {
  if (planes.ndim() != 3 || planes.shape(0) < leastComponents || planes.shape(0) > mostComponents) {
    const std::string count = leastComponents == mostComponents
                                  ? std::to_string(leastComponents)
                                  : std::to_string(leastComponents) + " to " + std::to_string(mostComponents);
    throw ArgumentFailure(std::string(name) + ": expected shape (components, rows, columns) with " + count +
                          " components, got " + shapeText(planes));
  }
  if (planes.shape(1) > 0x7FFFFFF8 || planes.shape(2) > 0x7FFFFFF8)
    throw ArgumentFailure(std::string(name) + ": planes of " + shapeText(planes) + " are too large");
  return {static_cast<int>(planes.shape(0)), static_cast<int>(planes.shape(1)), static_cast<int>(planes.shape(2))};
}

std::array<Plane, 3> planesOf(const py::array& planes, const PlaneArrayShape& shape) {
  std::array<Plane, 3> result;
  // A char pointer because strides count bytes; memcpy then reads each float, which in a strided
  // view need not be aligned.
  const auto* base = static_cast<const char*>(planes.data());
  // Planes past shape.components stay empty.
  for (int p = 0; p < shape.components; ++p) {
    result[p].assign(shape.rows, PlaneRow(shape.columns));
    for (int r = 0; r < shape.rows; ++r)
      for (int c = 0; c < shape.columns; ++c)
        std::memcpy(&result[p][r][c], base + p * planes.strides(0) + r * planes.strides(1) + c * planes.strides(2),
                    sizeof(float));
  }
  return result;
}

py::array_t<float> arrayOf(const std::array<Plane, 3>& planes, const PlaneArrayShape& shape) {
  py::array_t<float> result({static_cast<py::ssize_t>(shape.components), static_cast<py::ssize_t>(shape.rows),
                             static_cast<py::ssize_t>(shape.columns)});
  float* out = result.mutable_data();
  for (int p = 0; p < shape.components; ++p)
    for (int r = 0; r < shape.rows; ++r)
      std::memcpy(out + (static_cast<std::size_t>(p) * shape.rows + r) * shape.columns, planes[p][r].data(),
                  sizeof(float) * shape.columns);
  return result;
}

template <class T>
std::vector<T> realMatrix(py::handle object, const char* name, int rows, int columns) {
  py::array array;
  try {
    array = py::array::ensure(object);
  } catch (const py::error_already_set&) {
  }
  if (!array || !(array.dtype().kind() == 'f' || array.dtype().kind() == 'i' || array.dtype().kind() == 'u'))
    throw ArgumentTypeFailure(std::string(name) + ": expected a real (" + std::to_string(rows) + ", " +
                              std::to_string(columns) + ") array");
  if (array.ndim() != 2 || array.shape(0) != rows || array.shape(1) != columns)
    throw ArgumentFailure(std::string(name) + ": expected shape (" + std::to_string(rows) + ", " +
                          std::to_string(columns) + "), got " + shapeText(array));
  auto values = py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(array);
  return std::vector<T>(values.data(), values.data() + rows * columns);
}

template std::vector<float> realMatrix<float>(py::handle, const char*, int, int);
template std::vector<long double> realMatrix<long double>(py::handle, const char*, int, int);

py::array_t<float> blockMatrixArray(const BlockMatrix& m) {
  py::array_t<float> a({8, 8});
  std::copy(m.begin(), m.end(), a.mutable_data());
  return a;
}

std::vector<std::uint8_t> codeBytes(py::handle object, const char* name) {
  if (py::isinstance<py::str>(object)) throw ArgumentTypeFailure(std::string(name) + ": expected bytes, got str");
  if (py::isinstance<py::array>(object)) {
    py::array array = checkedArray<std::uint8_t>(object, name);
    auto contiguous = py::array_t<std::uint8_t, py::array::c_style>::ensure(array);
    return std::vector<std::uint8_t>(contiguous.data(), contiguous.data() + contiguous.size());
  }
  Py_buffer buffer;
  if (PyObject_GetBuffer(object.ptr(), &buffer, PyBUF_SIMPLE) != 0) {
    PyErr_Clear();
    throw ArgumentTypeFailure(std::string(name) + ": expected a bytes-like object, got " +
                              std::string(py::str(py::type::of(object).attr("__name__"))));
  }
  const auto* data = static_cast<const std::uint8_t*>(buffer.buf);
  std::vector<std::uint8_t> bytes(data, data + buffer.len);
  PyBuffer_Release(&buffer);
  return bytes;
}

}  // namespace brenvik::python
