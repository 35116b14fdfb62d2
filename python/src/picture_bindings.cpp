// Pictures and pixel arrays: the conversions, PSNR, the two picture
// smoothings, and the descriptor coders encodePicture/decodePicture as they
// stand (through an in-memory file).
#include "bindings.h"
#include "support.h"

#include <brenvik/codec/picture_codec.h>
#include <brenvik/codestream/code_buffer.h>
#include <brenvik/failure.h>
#include <brenvik/filters/pixel_smoothing.h>
#include <brenvik/frontend/picture_headers.h>
#include <brenvik/quality/picture_comparison.h>
#include <brenvik/quality/picture_smoothing.h>

#include <pybind11/stl.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace brenvik::python {

namespace {

// An anonymous in-memory file for the descriptor coders.
class MemoryFile {
 public:
  // The engine's coders read and write file descriptors; a memfd gives them one without a name on
  // disk, and it starts empty at offset 0. MFD_CLOEXEC keeps it from passing to programs the
  // process executes. When creation fails the constructor throws, so the destructor never sees a
  // negative descriptor.
  MemoryFile() : fd_(::memfd_create("brenvik-code", MFD_CLOEXEC)) {
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "memfd_create");
  }
  ~MemoryFile() { ::close(fd_); }
  // A copy would hold the same descriptor and close it a second time, by then perhaps another
  // file's.
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  int fd() const { return fd_; }

  // Puts the whole code into the file and then rewinds, so that a decoder reading from the current
  // position starts at the first byte. One write may take less than asked: of 10 bytes with 4
  // taken, the next round starts at byte 4 and offers the other 6.
  void writeAll(const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      // An interrupted call has moved nothing, so it is repeated with `done` unchanged. A result
      // of 0 ends in the exception below, or the loop would never finish.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::system_error(errno, std::generic_category(), "writing the code to memory");
      done += static_cast<std::size_t>(n);
    }
    ::lseek(fd_, 0, SEEK_SET);
  }
  // Returns everything written so far, wherever the writer left the file position: the size comes
  // from seeking to the end, and the reads name their own offsets. An empty file gives an empty
  // vector without a read.
  std::vector<std::uint8_t> readAll() {
    const off_t size = ::lseek(fd_, 0, SEEK_END);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < bytes.size()) {
      // pread leaves the file position alone, so no rewind is needed between the encoder's writes
      // and this loop.
      const ssize_t n = ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::system_error(errno, std::generic_category(), "reading the code from memory");
      done += static_cast<std::size_t>(n);
    }
    return bytes;
  }

 private:
  int fd_;
};

// Despite its name it owns a copy of the bytes, so engine work can go on without the GIL while
// Python code changes or drops the array. Rows follow one another at pixelRowStride(width) bytes
// each.
struct PixelArrayView {
  std::vector<std::uint8_t> bytes;
  int width = 0;
  int height = 0;
};

// A pixel-array argument: ndarray of uint8 of shape (height, rowStride(width)).
PixelArrayView checkedPixelArray(py::object object, const char* name, std::int64_t width) {
  py::array array = checkedArray<std::uint8_t>(object, name);
  // Tested on the 64-bit value, before the cast to int below, which could otherwise turn a huge
  // width into a small one that passes.
  if (width < 0 || width > widestPicture)
    throw ArgumentFailure("width: " + std::to_string(width) + " is outside 0.." + std::to_string(widestPicture));
  // Rows are padded to a multiple of 4 bytes: for width 3, (24 * 3 + 31) / 32 is 3, so the stride
  // is 12, with 9 colour bytes and 3 fill bytes.
  const int stride = pixelRowStride(static_cast<int>(width));
  // The number of dimensions is tested first, because shape(1) throws pybind11's own index error
  // on a one-dimensional array.
  if (array.ndim() != 2 || array.shape(1) != stride)
    throw ArgumentFailure(std::string(name) + ": expected shape (height, " + std::to_string(stride) +
                          ") for a 24-bit pixel array " + std::to_string(width) + " pixels wide, got " +
                          shapeText(array));
  // Dividing the limit by the height asks the same as stride * height > limit, without a product
  // that could overflow. The first test keeps a height of 0 out of the division.
  if (array.shape(0) > 0 && stride > largestPixelArray / array.shape(0))
    throw ArgumentFailure(std::string(name) + ": pixel array larger than 2^31 bytes");
  // A slice such as `a[::2]` has gaps between its rows. ensure makes a packed copy of such an
  // array and hands a packed one back as it is, so the pointer range below covers exactly the
  // rows.
  auto contiguous = py::array_t<std::uint8_t, py::array::c_style>::ensure(array);
  PixelArrayView view;
  view.bytes.assign(contiguous.data(), contiguous.data() + contiguous.size());
  view.width = static_cast<int>(width);
  view.height = static_cast<int>(array.shape(0));
  return view;
}

// `pixels` must hold exactly height * stride bytes: the array is allocated from width and height,
// but the copy takes its length from the vector. An empty vector may have a null data(), which
// memcpy must not be given, hence the test.
py::array_t<std::uint8_t> pixelArrayObject(const std::vector<std::uint8_t>& pixels, int width, int height) {
  const int stride = pixelRowStride(width);
  py::array_t<std::uint8_t> array({static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(stride)});
  if (!pixels.empty()) std::memcpy(array.mutable_data(), pixels.data(), pixels.size());
  return array;
}

// comparePicturePsnr takes one width and height for both buffers, so with different shapes it
// would read beyond the smaller one.
void checkSameShape(const PictureView& a, const PictureView& b) {
  if (a.width != b.width || a.height != b.height)
    throw ArgumentFailure("a and b: pictures of different shapes, " + shapeText(a.array) + " and " +
                          shapeText(b.array));
}

}  // namespace

// Two kinds of function share this binder. Those taking an R, G, B picture go through
// checkedPicture and pixelArrayOf, and back through pictureOf; the coders take pixel arrays or
// code bytes directly. In both, arguments are checked and copied into C++ buffers first, then the
// engine runs, and Python objects are made from the result last.
void bindPictures(py::module_& m) {
  m.def(
      "to_pixel_array",
      [](py::object picture, bool bottomUp) {
        const PictureView view = checkedPicture(picture, "picture");
        return pixelArrayObject(pixelArrayOf(view, bottomUp), view.width, view.height);
      },
      py::arg("picture"), py::kw_only(), py::arg("bottom_up") = true,
      R"doc(The engine's 24-bit BMP pixel array of a picture.

picture: ndarray of uint8, shape (height, width, 3), R, G, B, top row first.
bottom_up: True (default) puts the picture's top row last, as a BMP of
  positive height stores it; False keeps the top row first (a top-down BMP).

Returns a new ndarray of uint8 of shape (height, stride), stride =
((24 * width + 31) // 32) * 4: each row holds B, G, R of every pixel and
zero fill bytes up to a multiple of 4. This is the array encodePicture,
decodePicture and the other picture entries of the engine take.)doc");

  m.def(
      "from_pixel_array",
      [](py::object pixels, std::int64_t width, bool bottomUp) {
        // The width has to be given because the stride does not settle it: widths 3 and 4 both
        // have a stride of 12.
        const PixelArrayView view = checkedPixelArray(pixels, "pixels", width);
        return pictureOf(view.bytes.data(), view.width, view.height, bottomUp);
      },
      py::arg("pixels"), py::arg("width"), py::kw_only(), py::arg("bottom_up") = true,
      R"doc(The picture of a 24-bit pixel array: the inverse of to_pixel_array.

pixels: ndarray of uint8 of shape (height, stride) with stride =
  ((24 * width + 31) // 32) * 4; the fill bytes are ignored.
width: the picture's width in pixels.
bottom_up: True (default) when the array's first row is the picture's bottom
  row, as in a BMP of positive height.

Returns a new ndarray of uint8 of shape (height, width, 3), R, G, B.)doc");

  m.def(
      "psnr",
      [](py::object a, py::object b, bool bottomUp) {
        const PictureView first = checkedPicture(a, "a");
        const PictureView second = checkedPicture(b, "b");
        checkSameShape(first, second);
        // Both pictures are laid out with the same flag, so equal offsets in x and y are the same
        // pixel.
        const std::vector<std::uint8_t> x = pixelArrayOf(first, bottomUp);
        const std::vector<std::uint8_t> y = pixelArrayOf(second, bottomUp);
        const auto values =
            withoutGil([&] { return comparePicturePsnr(x.data(), y.data(), first.width, first.height); });
        // Makes Python objects, so it has to wait until withoutGil has returned.
        return longDoubleTriple(values);
      },
      py::arg("a"), py::arg("b"), py::kw_only(), py::arg("bottom_up") = true,
      R"doc(PSNR of Y, Cb and Cr of two pictures of the same shape, in dB.

The engine's comparePicturePsnr on the pictures' 24-bit pixel arrays (rows in
the order bottom_up gives, as to_pixel_array makes them): the JFIF Y, Cb + 128
and Cr + 128 of both, and 10 * log10(255^2 / mse) per component, all in
extended precision. Returns a tuple (y, cb, cr) of numpy.longdouble, the
engine's values to the last bit (float() rounds them to double). Identical
components, and pictures without pixels, give inf.

Raises TypeError or ValueError for pictures that are not uint8 arrays of
shape (height, width, 3) or whose shapes differ. Runs without the GIL.)doc");

  m.def(
      "smooth_picture",
      [](py::object picture, bool bottomUp) {
        const PictureView view = checkedPicture(picture, "picture");
        // The filter works in place, on this private array; that is why the caller's picture stays
        // as it was. The same bottomUp must go to pictureOf afterwards to put the rows back in
        // order.
        std::vector<std::uint8_t> pixels = pixelArrayOf(view, bottomUp);
        withoutGil([&] { smoothPicture(pixels.data(), view.width, view.height); });
        return pictureOf(pixels.data(), view.width, view.height, bottomUp);
      },
      py::arg("picture"), py::kw_only(), py::arg("bottom_up") = true,
      R"doc(The engine's smoothPicture: a new picture, smoothed in Y, Cb + 128, Cr + 128.

The limited five-point filter (-3, 12, 17, 12, -3) / 35 over rows, then
columns, which leaves every sample whose change would be 20 or more as it
was; then back to R, G, B, rounded and clamped to 0..255. The input is not
changed. Runs without the GIL.)doc");

  m.def(
      "smooth_pixels",
      [](py::object picture, bool bottomUp) {
        const PictureView view = checkedPicture(picture, "picture");
        // The same path as in smooth_picture, with a private array filtered in place; only the
        // engine function differs.
        std::vector<std::uint8_t> pixels = pixelArrayOf(view, bottomUp);
        withoutGil([&] { smoothPixelArray(pixels.data(), view.width, view.height); });
        return pictureOf(pixels.data(), view.width, view.height, bottomUp);
      },
      py::arg("picture"), py::kw_only(), py::arg("bottom_up") = true,
      R"doc(The engine's smoothPixelArray: a new picture, smoothed byte by byte.

Integer smoothing of each colour byte with (-6, 24, 34, 24, -6) / 70, rows
then columns, rounded (halves up) and clamped to 0..255, samples beyond a
line counting as 0. The input is not changed. Runs without the GIL.)doc");

  m.def(
      "encode_picture",
      [](py::object pixels, std::int64_t width) {
        const PixelArrayView view = checkedPixelArray(pixels, "pixels", width);
        // The matrix has to be there before the coder runs, so this comes ahead of the exclusive
        // call, here and in decode_picture.
        withGil([] { ensureRdctMatrixBuilt(); });
        // encodePicture uses the process-wide code buffer, so two calls at once would mix their
        // codes. The file lives inside the lambda and is closed on every way out, also when the
        // encoder throws; only the vector leaves.
        const std::vector<std::uint8_t> code = exclusiveEngineCall([&] {
          MemoryFile file;
          encodePicture(file.fd(), view.bytes.data(), view.width, view.height);
          return file.readAll();
        });
        return py::bytes(reinterpret_cast<const char*>(code.data()), code.size());
      },
      py::arg("pixels"), py::arg("width"),
      R"doc(The engine's encodePicture on a 24-bit pixel array: its code stream.

pixels: ndarray of uint8 of shape (height, stride), as to_pixel_array makes it.
width: the picture's width in pixels.

Runs encodePicture (the RDCT, quantizer step 1) into an in-memory file and
returns the bytes it wrote. It uses the engine's process-wide code buffer, so
calls of it and of decode_picture run one at a time. encode() with its
defaults gives the same bytes.)doc");

  m.def(
      "decode_picture",
      [](py::object code, std::int64_t width, std::int64_t height) {
        // Comes before the casts to int and before the pixel buffer is allocated, since both rely
        // on sizes within range.
        checkPictureSize(width, height);
        const std::vector<std::uint8_t> bytes = codeBytes(code, "code");
        const int w = static_cast<int>(width), h = static_cast<int>(height);
        // The stride is widened to size_t before the multiplication, so the product is not formed
        // in int. A 3 x 2 picture takes 12 * 2 = 24 bytes. Bytes the decoder does not write stay
        // 0.
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(pixelRowStride(w)) * h, 0);
        withGil([] { ensureRdctMatrixBuilt(); });
        // decodePicture's return value becomes `used`, the second item of the tuple; with several
        // codes in a row, a caller can slice the input there for the next one.
        const std::int32_t end = exclusiveEngineCall([&] {
          MemoryFile file;
          file.writeAll(bytes);
          return decodePicture(file.fd(), pixels.data(), w, h);
        });
        return py::make_tuple(pixelArrayObject(pixels, w, h), end);
      },
      py::arg("code"), py::arg("width"), py::arg("height"),
      R"doc(The engine's decodePicture: (pixels, used) from a code stream.

code: bytes-like, the code of a width x height picture at its start.
Returns a new 24-bit pixel array (ndarray of uint8 of shape (height, stride),
fill bytes zero) and the number of code bytes the picture used (the offset
where a following code starts). Raises brenvik.Error with the engine's
message for a damaged or short code ("code file ends inside a picture",
"code word longer than five bytes", ...). Runs one at a time with
encode_picture.)doc");

  // pybind11/stl.h converts the sequence to 64-bit integers before the lambda runs, so an item
  // that is no integer, or needs more than 64 bits, already fails there with a TypeError.
  m.def(
      "write_code_words",
      [](const std::vector<std::int64_t>& values) {
        // All values are checked before the first is coded. The limit keeps u within 31 bits and
        // the cast to int32 exact: the lowest value allowed, -(2^30 - 1), gives u = 2 * (2^30 - 1)
        // + 1 = 2^31 - 1.
        for (const std::int64_t v : values)
          if (v <= -(std::int64_t{1} << 30) || v >= (std::int64_t{1} << 30))
            throw ArgumentFailure("values: " + std::to_string(v) + " is outside the code's range |v| < 2^30");
        const std::vector<std::uint8_t> code = exclusiveEngineCall([&] {
          MemoryFile file;
          // Starts with an empty buffer, whatever an earlier call left in the shared one.
          codeBuffer.codePos = 0;
          // For example, -65 gives u = 131: the low seven bits are 3, and with bit 7 set that is
          // 83, followed by 01 for the rest.
          for (const std::int64_t v : values) writeSignedCode(file.fd(), static_cast<std::int32_t>(v), "Write Code");
          // Words still waiting in the buffer reach the file only here; without the flush readAll
          // would miss them.
          flushCodeBuffer(file.fd(), "Write Code");
          return file.readAll();
        });
        return py::bytes(reinterpret_cast<const char*>(code.data()), code.size());
      },
      py::arg("values"),
      R"doc(The engine's writeSignedCode on each value, then flushCodeBuffer: the code words.

Each integer v (|v| < 2^30) is one code word of 1 to 5 bytes: u = 2v for
v >= 0 and 2|v| + 1 for v < 0, in 7-bit groups, least significant first, bit
7 set in every byte but the last (0 is 00, -1 is 03, 64 is 80 01). ValueError
for a value outside the range. Uses the process-wide code buffer.)doc");

  m.def(
      "read_code_words",
      [](py::object code, std::int64_t count) {
        const std::vector<std::uint8_t> bytes = codeBytes(code, "code");
        // Must come before the cast to unsigned below, where a negative count would turn into a
        // huge one.
        if (count < 0) throw ArgumentFailure("count: must not be negative");
        // codeFileEnd is a 32-bit signed number; 0x7FFFFFFF is the largest size it can hold.
        if (bytes.size() > 0x7FFFFFFF) throw ArgumentFailure("code: 2 GiB or more");
        // Every word takes a byte: more words than bytes end inside one,
        // found before the list is allocated.
        if (static_cast<std::uint64_t>(count) > bytes.size()) throw Failure("code file ends inside a picture");
        // The count is at most the number of code bytes by now, so this takes no more than four
        // bytes per byte of input. A count of 0 gives an empty list.
        std::vector<std::int32_t> values(static_cast<std::size_t>(count));
        exclusiveEngineCall([&] {
          MemoryFile file;
          file.writeAll(bytes);
          // Sets the shared buffer up for reading: a position at its very end means nothing in it
          // is left to use, so the first word has to be fetched from the file. Bytes of an earlier
          // call are not taken for code.
          codeBuffer.codePos = codeBufferSize;
          codeBuffer.codeFileEnd = static_cast<std::int32_t>(bytes.size());
          codeBuffer.lastReadCount = 0;
          for (std::int32_t& v : values) readSignedCode(file.fd(), &v, "Read Code");
          codeBuffer = CodeBuffer{};
        });
        // Becomes a Python list through pybind11/stl.h, after the exclusive call has ended.
        return values;
      },
      py::arg("code"), py::arg("count"),
      R"doc(The engine's readSignedCode, count times from the start of code: a list of ints.

Raises brenvik.Error for a code that ends inside a word ("code file ends
inside a picture"), a word of more than five bytes ("code word longer than
five bytes") or one above 31 bits ("code word out of range"). Uses the
process-wide code buffer.)doc");
}

// Sets the depth in the process-wide headers once, from the module's init; the pixel arrays made
// and taken by these bindings are 24-bit ones.
void setPictureDepth() { pictureHeaders.infoHeader.biBitCount = 24; }

}  // namespace brenvik::python
