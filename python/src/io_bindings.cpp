// Picture files through brenvik::io: BMP (every variant of the BMP Suite's
// good set) and PNG, read as the tool reads them, and written as the tool
// writes them (a canonical 24-bit BMP, or an 8-bit RGB PNG).
#include "bindings.h"
#include "support.h"

#include <brenvik/io/output_file.h>
#include <brenvik/io/picture_file.h>

namespace brenvik::python {

namespace {

// The keys depend on the format: three size and order fields are common, then only the header
// struct of the format found is read, so a caller looking up `bit_count` on a PNG gets a KeyError
// and not a meaningless number.
py::dict infoDict(const PictureInfo& info) {
  py::dict d;
  d["format"] = info.format == PictureFormat::png ? "png" : "bmp";
  d["width"] = info.width;
  d["height"] = info.height;
  // The Python side speaks of bottom_up throughout and the C++ structs of topDown, hence the
  // negation here, in `read` and in `_picture_file_bytes`. A missed one would turn pictures upside
  // down.
  d["bottom_up"] = !info.topDown;
  if (info.format == PictureFormat::bmp) {
    d["bit_count"] = info.bmp.biBitCount;
    d["compression"] = info.bmp.biCompression;
    d["header_size"] = info.bmp.biSize;
  } else {
    d["bit_depth"] = info.png.bitDepth;
    d["colour_type"] = pngColourTypeName(info.png.colourType);
    d["interlaced"] = info.png.interlaced;
  }
  return d;
}

// Runs a reader without the GIL; its refusal becomes brenvik.Error with the
// source's name in front, as the tool reports it.
template <class F>
auto readerCall(const std::string& source, F&& f) {
  // Only PictureFailure gets the prefix: source "x.bmp" and reason "not a BMP or PNG file" become
  // "x.bmp: not a BMP or PNG file". An exception of another type passes through as it is, for the
  // translators in module.cpp.
  try {
    return withoutGil(f);
  } catch (const PictureFailure& error) {
    throw Failure(source + ": " + error.what());
  }
}

// Holds either a path or a file's content: isPath says which of the two fields is filled, and the
// other stays empty. name() is what error and warning texts put in front.
struct Source {
  bool isPath = false;
  std::string path;
  std::vector<std::uint8_t> bytes;
  std::string name() const { return isPath ? path : "<bytes>"; }
};

Source sourceOf(py::object source) {
  Source s;
  // str has no `__fspath__`, so it needs its own test. A bytes object matches neither and is taken
  // as file content, never as a path, although os.fspath would accept it.
  if (py::isinstance<py::str>(source) || py::hasattr(source, "__fspath__")) {
    s.isPath = true;
    s.path = py::str(py::module_::import("os").attr("fspath")(source)).cast<std::string>();
  } else {
    s.bytes = codeBytes(source, "source");
  }
  return s;
}

}  // namespace

// `read` and `read_info` stand alone; the three underscore functions are steps for the Python-side
// `write`. They pass plain strings and bytes between them, and only `_write_file` opens the
// target.
void bindIo(py::module_& m) {
  m.def(
      "read",
      [](py::object source) {
        const Source s = sourceOf(source);
        PictureInfo info;
        // The lambda touches C++ data alone, because sourceOf has already taken everything it
        // needs out of the Python object. That is the condition for running it without the GIL.
        const BmpPicture picture = readerCall(s.name(), [&] {
          return s.isPath ? readPictureFile(s.path, &info) : readPicture(std::span<const std::uint8_t>(s.bytes), &info);
        });
        // As brenvik-tool notes it on standard error.
        if (info.format == PictureFormat::png && info.png.hasAlpha)
          py::module_::import("warnings")
              .attr("warn")(s.name() + ": alpha channel dropped (only the colours are read)",
                            py::module_::import("builtins").attr("UserWarning"), 1);
        return pictureOf(picture.pixels.data(), picture.width, picture.height, !picture.topDown);
      },
      py::arg("source"),
      R"doc(Reads a BMP or PNG picture: a new (height, width, 3) uint8 array, R, G, B, top row first.

source: a path (str or os.PathLike) or the file's bytes. The format is told
by the signature. BMP: 1, 2, 4, 8, 16, 24 and 32 bits, palettes, RLE4/RLE8,
bit fields, bottom-up and top-down (the BMP Suite's good set); PNG: every
colour type and depth, read as 8-bit RGB; alpha (a channel or a tRNS chunk)
is dropped with a UserWarning (warnings.warn), as brenvik-tool notes it.
A refused or unreadable file raises
brenvik.Error with the path and the reader's reason. Runs without the GIL.)doc");

  m.def(
      "read_info",
      [](py::object source) {
        const Source s = sourceOf(source);
        // Opening the file happens inside the lambda as well, so slow storage does not hold up
        // other Python threads.
        const PictureInfo info = readerCall(s.name(), [&] {
          if (!s.isPath) return readPictureInfo(s.bytes);
          const InputBytes bytes = InputBytes::fromPath(s.path);
          return readPictureInfo(bytes.bytes());
        });
        return infoDict(info);
      },
      py::arg("source"),
      R"doc(The header fields of a BMP or PNG file, without decoding it: a dict.

Keys: format ("bmp" or "png"), width, height, bottom_up (the row order the
engine codes the picture in: a BMP's own, a PNG as a bottom-up BMP), and for
a BMP bit_count, compression and header_size, for a PNG bit_depth (bits per
sample), colour_type ("grey", "RGB", "palette", "grey + alpha" or
"RGB + alpha", as brenvik-tool info names it) and interlaced. Pass bottom_up on to encode
to get the code the tool writes for the file.)doc");

  m.def(
      "_picture_file_bytes",
      [](py::object picture, const std::string& format, bool bottomUp) {
        const PictureView view = checkedPicture(picture, "picture");
        // Needed because the choice further down treats whatever is not "png" as BMP: without this
        // test "jpg" would quietly give a BMP.
        if (format != "bmp" && format != "png")
          throw ArgumentFailure("format: expected \"bmp\" or \"png\", got \"" + format + "\"");
        BmpPicture bmp;
        bmp.width = view.width;
        bmp.height = view.height;
        // The flag in the struct and the row order made by pixelArrayOf must come from the same
        // bottomUp, or the file would show the picture upside down.
        bmp.topDown = !bottomUp;
        bmp.pixels = pixelArrayOf(view, bottomUp);
        const std::vector<std::uint8_t> bytes = readerCall(
            "picture", [&] { return writePicture(bmp, format == "png" ? PictureFormat::png : PictureFormat::bmp); });
        return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      },
      py::arg("picture"), py::arg("format"), py::arg("bottom_up") = true,
      "The bytes of a picture file (used by write).");

  m.def(
      "_picture_format_for_name",
      [](const std::string& path, py::object format) {
        if (!format.is_none()) {
          const std::string given = py::str(format).cast<std::string>();
          // `given` is the str() of whatever object came in, so the type is tested too: an object
          // that merely prints as "png" is refused.
          if (!py::isinstance<py::str>(format) || (given != "bmp" && given != "png"))
            throw ArgumentFailure("format: expected None, \"bmp\" or \"png\", got " +
                                  py::repr(format).cast<std::string>());
          return given;
        }
        const std::optional<PictureFormat> chosen = pictureFormatForName(path);
        if (!chosen)
          throw ArgumentFailure(path + ": the extension '" + pictureNameExtension(path) +
                                "' names no picture format brenvik writes (.bmp or .png); name the file so, or say "
                                "what to write with format=\"bmp\" or \"png\"");
        return std::string(*chosen == PictureFormat::png ? "png" : "bmp");
      },
      py::arg("path"), py::arg("format"),
      "The format write uses for a path: the one given, else by the name's extension (used by write).");

  m.def(
      "_write_file",
      [](py::bytes path, py::bytes data) {
        // The path comes as os.fsencode'd bytes, so file names that are not valid UTF-8 survive
        // the way from Python.
        const std::string target = path;
        char* bytes = nullptr;
        Py_ssize_t size = 0;
        // Gives a pointer into the bytes object, not a copy. Because a size pointer is passed,
        // zero bytes inside the data are accepted.
        PyBytes_AsStringAndSize(data.ptr(), &bytes, &size);
        // `data` stays alive and unchanged (bytes are immutable) while the
        // GIL is released.
        withoutGil([&] {
          // commit comes last: when write throws, the lambda is left before it and the output is
          // never committed.
          OutputFile out(target);
          out.write(bytes, static_cast<std::size_t>(size));
          out.commit();
        });
      },
      py::arg("path"), py::arg("data"),
      "Writes `data` to the file `path` (its bytes, os.fsencode'd) through brenvik::io's output files, as "
      "brenvik-tool writes its outputs (used by write and encode_file).");
}

}  // namespace brenvik::python
