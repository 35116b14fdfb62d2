// Coding with explicit settings: encode and decode through the memory
// entries of the experiments (any transform, step and edge filter), which
// keep no process-wide state and so run without the GIL.
#include "bindings.h"
#include "coding_settings.h"
#include "support.h"

#include <brenvik/coder/coding.h>
#include <brenvik/coefficient_coding/coefficient_stage.h>
#include <brenvik/experiment/zstd_stage.h>
#include <brenvik/io/coded_file.h>

#include <zstd.h>

#include <cmath>

namespace brenvik::python {

namespace {

// The code stream of a zstd frame, refused unless the frame records a content
// size that a width x height code can have (1 to 5 bytes a coefficient).
std::vector<std::uint8_t> unpackedStream(const std::vector<std::uint8_t>& frame, int width, int height) {
  // Reads the size from the frame's header alone, so a false claim is refused before anything is
  // expanded.
  const unsigned long long size = ZSTD_getFrameContentSize(frame.data(), frame.size());
  // Starting with 3ull makes the whole product 64 bits wide. An 8 x 8 picture has 3 * 8 * 8 = 192
  // coefficients, so a recorded size of 192 to 960 bytes passes.
  const std::uint64_t coefficients = 3ull * paddedSize(width) * paddedSize(height);
  if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN || size < coefficients ||
      size > 5 * coefficients)
    throw Failure("compressed code stream is damaged");
  // The size handed on is the frame's own record, by now at most five bytes a coefficient, which
  // bounds what the expansion is asked for.
  return decompressCodeStream(frame, size);
}

}  // namespace

// Both coding functions keep one order: read and check the Python arguments while holding the GIL,
// work on plain C++ values inside withoutGil, and build the Python result once the GIL is back. A
// new argument must therefore be converted before the withoutGil block, never inside it.
// Transform, zstd and entropy come in as py::object because each accepts several Python types,
// which the helpers tell apart.
void bindCoding(py::module_& m) {
  m.def(
      "encode",
      [](py::object picture, py::object transform, double step, const std::string& filter, py::object zstd,
         bool bottomUp, py::object entropy) {
        const PictureView view = checkedPicture(picture, "picture");
        const CodingSettings settings = codingSettings(transform, step, filter);
        // Not const, because entropyStageOf may fill it in: entropy="zstd" without a level leaves
        // 19 here. The level must not be read before that call.
        std::optional<int> level = zstdLevelOf(zstd);
        const bool ac = entropyStageOf(entropy, level);
        // This vector belongs to the call, so the coding below reads no Python memory after the
        // GIL is released.
        const std::vector<std::uint8_t> pixels = pixelArrayOf(view, bottomUp);
        const std::vector<std::uint8_t> code = withoutGil([&] {
          // The plain code stream is made first in every case; the coefficient stage or the zstd
          // frame is then built from it. With neither asked for, the stream itself is the result.
          std::vector<std::uint8_t> stream = encodeToMemory(settings, pixels.data(), view.width, view.height, 24);
          if (ac) return encodeCoefficientStage(stream, view.width, view.height);
          // Tests whether a level is present, not its value: level 0 still compresses.
          return level ? compressCodeStream(stream, *level) : stream;
        });
        // Creating a bytes object needs the GIL, which is why this stands outside the block above.
        // The constructor copies the data, so the vector may go when the call returns.
        return py::bytes(reinterpret_cast<const char*>(code.data()), code.size());
      },
      py::arg("picture"), py::arg("transform") = "rdct", py::arg("step") = 1.0, py::arg("filter") = "edges",
      py::arg("zstd") = py::none(), py::kw_only(), py::arg("bottom_up") = true, py::arg("entropy") = py::none(),
      R"doc(Codes a picture into the engine's code stream: bytes.

picture: ndarray of uint8, shape (height, width, 3), R, G, B, top row first.
transform: the block transform: a name of transform_names() ("rdct", the
  engine's, "chebyshev", "walsh", "haar", "cospacket", "binomial",
  "identity"; see transform_matrix), an (8, 8) array M
  (rounded to float32; the decoder's inverse is M's inverse, by bordering in
  extended precision), or a pair (forward, inverse) of (8, 8) arrays.
step: the quantizer step, finite and positive (rounded to float32):
  coefficients are multiplied by 1/step before their rounding to integers.
filter: the decoder's edge filter ("edges", "inner" or "none"), checked here
  so that encode and decode take the same settings (encode_file records it);
  the code stream does not depend on it.
zstd: None (default), or a zstd level (-131072 .. 22; 19 is a good one): the
  code stream is compressed with zstd into one frame, which decode with
  zstd= (any level) takes back to the identical stream.
bottom_up: True (default) codes the rows bottom row first, as a BMP of
  positive height stores them (the code depends on the row order).
entropy: None (default), "ac" or "zstd": "ac" gives the coefficient stage
  (the coefficients coded with adaptive arithmetic coding, far smaller than
  zstd's frame and faster to make), which decode with entropy="ac" takes
  back to the identical stream; "zstd" is zstd= at level 19 (or at zstd's).

The code stream holds no header: decode needs the width, the height and the
same transform and step. A picture without pixels codes to no bytes. With the defaults the bytes are encodePicture's
(encode_picture) exactly. Runs without the GIL, so threads code in parallel.)doc");

  m.def(
      "decode",
      [](py::object data, std::int64_t width, std::int64_t height, py::object transform, double step,
         const std::string& filter, py::object zstd, bool bottomUp, py::object entropy) {
        // Checked while the sizes are still 64 bits wide, ahead of the casts to int below.
        checkPictureSize(width, height);
        const CodingSettings settings = codingSettings(transform, step, filter);
        std::optional<int> level = zstdLevelOf(zstd);
        const bool ac = entropyStageOf(entropy, level);
        // Only the presence of a level counts when decoding, so a frame made at level 19 also
        // decodes with zstd=1. It is taken after entropyStageOf so that entropy="zstd" alone also
        // counts as packed.
        const bool packed = level.has_value();
        std::vector<std::uint8_t> code = codeBytes(data, "data");
        const int w = static_cast<int>(width), h = static_cast<int>(height);
        // The stream first: a code shorter than a byte a coefficient ends
        // inside the picture, found before the picture is allocated.
        withoutGil([&] {
          // At most one of these two steps runs, since entropyStageOf refuses "ac" together with a
          // level. Either one replaces the code by the plain stream, so that everything below is
          // the same for all three forms.
          if (packed) code = unpackedStream(code, w, h);
          if (ac) code = decodeCoefficientStage(code, w, h);
        });
        // The test matters for plain codes too, which pass the block above unexamined. Ten bytes
        // given as a 1024 x 1024 picture fall far short of its 3 * 1024 * 1024 = 3145728
        // coefficients, and no pixel array is made for them.
        const std::uint64_t fewest = coefficientCount(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h));
        if (code.size() < fewest) throw Failure("code file ends inside a picture");
        // The stride is widened to size_t before it is multiplied by the height, so the product is
        // not taken in int.
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(pixelRowStride(w)) * h, 0);
        const std::size_t used = withoutGil([&] { return decodeFromMemory(settings, code, pixels.data(), w, h, 24); });
        // The stream does not record its own size, so bytes left over are the sign that the width
        // or height may be wrong. If the picture's code ends after 192 bytes and 200 were given,
        // the message reports 8 bytes that follow.
        if (used != code.size())
          throw ArgumentFailure("data: " + std::to_string(code.size() - used) + " bytes follow the code of a " +
                                std::to_string(w) + " x " + std::to_string(h) + " picture (" + std::to_string(used) +
                                " bytes); wrong width or height? decode_picture reads codes that follow each other");
        // Makes a Python object from the decoded rows, so it too waits until the GIL is held
        // again.
        return pictureOf(pixels.data(), w, h, bottomUp);
      },
      py::arg("data"), py::arg("width"), py::arg("height"), py::arg("transform") = "rdct", py::arg("step") = 1.0,
      py::arg("filter") = "edges", py::arg("zstd") = py::none(), py::kw_only(), py::arg("bottom_up") = true,
      py::arg("entropy") = py::none(),
      R"doc(Decodes the code stream of a width x height picture: a new (height, width, 3) uint8 picture.

data: bytes-like, exactly one picture's code, as encode made it with the same
  transform and step (bytes after the code raise ValueError).
transform, step: as given to encode.
zstd: None, or any level when encode compressed the stream (a damaged frame
  raises brenvik.Error "compressed code stream is damaged").
filter: the edge filter after the inverse transform: "edges" (the engine's
  smoothBlockEdges, as decodePicture does), "inner" (the same at inner block
  boundaries only, no outer frame) or "none".
bottom_up: as given to encode.
entropy: None, "ac" or "zstd", as given to encode (a damaged coefficient
  stage raises brenvik.Error "coefficient stage damaged").

A damaged or short code raises brenvik.Error with the engine's message
("code file ends inside a picture", "code word longer than five bytes",
"code word out of range"). Runs without the GIL.)doc");

  m.def(
      "set_coding_threads",
      [](py::object threads) {
        // Python's bool is a subclass of int, so it is ruled out by name; otherwise True would
        // pass as a count of 1.
        if (py::isinstance<py::bool_>(threads) || !py::isinstance<py::int_>(threads))
          throw ArgumentTypeFailure("threads: expected an int");
        int overflow = 0;
        // An int too large for 64 bits sets overflow instead of raising a Python error, so 2**70
        // ends in the same ValueError as 5000.
        const long long count = PyLong_AsLongLongAndOverflow(threads.ptr(), &overflow);
        if (overflow != 0 || count < 1 || count > 4096)
          throw ArgumentFailure("threads: must be 1 to 4096 (got " + py::str(threads).cast<std::string>() + ")");
        // Reached only with 1 to 4096, so the cast to int loses nothing.
        withGil([&] { setCodingThreads(static_cast<int>(count)); });
      },
      py::arg("threads"),
      R"doc(The worker threads encode and decode may use for one picture (the results are the same for every count).

1 codes on the calling thread only; the default is min(hardware threads, 8).
0, a negative count or one over 4096 raises ValueError (and changes nothing).)doc");
  m.def(
      "coding_threads", [] { return codingThreads(); },
      "The worker threads encode and decode may use for one picture (see set_coding_threads).");
}

}  // namespace brenvik::python
