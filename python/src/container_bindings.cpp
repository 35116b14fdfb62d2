// The coded-file container (brenvik/io/coded_file.h): version 1 for the
// engine's own coding, version 2 with the coding settings and a CRC-32C
// otherwise, as brenvik-tool writes them.
#include "bindings.h"
#include "coding_settings.h"
#include "support.h"

#include <brenvik/coder/coding.h>
#include <brenvik/experiment/container_coding.h>
#include <brenvik/io/coded_file.h>
#include <brenvik/io/picture_file.h>

#include <cstring>

namespace brenvik::python {

namespace {

// Converts between Python objects and container bytes in both directions. The writer checks the
// picture and settings while it holds the GIL, copies the pixels, then codes the stream, builds
// its header and joins the two without the GIL. The two readers share one path: containerSource
// yields the bytes and a name for messages, and parsedContainer turns them into a header and
// coding settings, after which decode_file decodes and read_container only reports. The sign of
// the header's height carries the row order throughout, positive for bottom-up and negative for
// top-down, so sizes use its absolute value.
struct Container {
  CodedFileHeader header;
  CodingSettings settings;
};

// Parses and checks a whole container; failures as brenvik.Error with the
// tool's message, prefixed by `name`.
Container parsedContainer(std::span<const std::uint8_t> file, const std::string& name) {
  Container c;
  // As the tool decides: a version 2 file has its checksum checked before
  // anything else.
  const bool settings = isSettingsCodedFile(file.data(), file.size());
  const CodedFileError error = settings ? parseSettingsCodedFile(file, c.header)
                                        : parseCodedFileHeader(file.data(), file.size(), file.size(), c.header);
  if (error != CodedFileError::none) throw Failure(name + ": " + codedFileErrorMessage(error));
  // Derived only once the error is known to be none, so a refused header never reaches
  // codingSettingsOf.
  c.settings = codingSettingsOf(c.header);
  return c;
}

// The file at a path (mapped, FileFailure when it cannot be opened) or the
// bytes given.
InputBytes containerSource(py::object source, std::string& name) {
  // Objects with __fspath__, such as pathlib.Path, count as paths. A Python bytes object is
  // neither a str nor path-like, so it falls through to codeBytes and is taken as the file's
  // content.
  if (py::isinstance<py::str>(source) || py::hasattr(source, "__fspath__")) {
    name = py::str(py::module_::import("os").attr("fspath")(source)).cast<std::string>();
    return InputBytes::fromPath(name);
  }
  // Stands in for the path in messages, so a failure on bytes input starts with "<bytes>: ".
  name = "<bytes>";
  return InputBytes(codeBytes(source, "source"));
}

}  // namespace

void bindContainer(py::module_& m) {
  m.def(
      "_container_bytes",
      [](py::object picture, py::object transform, double step, const std::string& filter, py::object zstd,
         bool bottomUp, int version, py::object entropy) {
        const PictureView view = checkedPicture(picture, "picture");
        const CodingSettings settings = codingSettings(transform, step, filter);
        // Must run before entropyStageOf, which can fill in the level: entropy "zstd" with zstd
        // None leaves level at 19. The engineCoding test and the stage choice below read the
        // completed value.
        std::optional<int> level = zstdLevelOf(zstd);
        const bool ac = entropyStageOf(entropy, level);
        // Only the name "rdct" qualifies; the same matrix passed as an array needs version 2. The
        // isinstance test comes first because the string cast throws on a matrix or a pair. The
        // step is compared after rounding to float, so 1.00000001 still counts as 1.
        const bool engineCoding = py::isinstance<py::str>(transform) && transform.cast<std::string>() == "rdct" &&
                                  settings.step == 1.0f && settings.filter == EdgeFilter::blockEdges && !level && !ac;
        if (version != codedFileVersion && version != settingsCodedFileVersion)
          throw ArgumentFailure("version: the container's version is 1 or 2, got " + std::to_string(version));
        if (version == codedFileVersion && !engineCoding)
          throw ArgumentFailure("version: version 1 holds no coding settings (they need version 2)");
        if (view.width == 0 || view.height == 0)
          throw ArgumentFailure("picture: the container holds pictures of at least one pixel, got " +
                                shapeText(view.array));
        // The pixels are held in a C++ vector, so the coding below needs no Python object while
        // the GIL is released.
        const std::vector<std::uint8_t> pixels = pixelArrayOf(view, bottomUp);
        const std::vector<std::uint8_t> file = withoutGil([&] {
          CodedFileHeader header;
          StoredStream stored;
          if (version == codedFileVersion) {
            header.width = view.width;
            // A picture of 480 rows is recorded as 480 when bottom-up and as -480 when top-down;
            // decode_file reads the order back from this sign.
            header.height = bottomUp ? view.height : -view.height;
            stored = encodeStoredStream(settings, pixels.data(), view.width, view.height, noEntropyStage, 0);
          } else {
            // The optional is tested for presence, not value, so an explicit zstd level of 0 still
            // selects the zstd stage.
            const std::uint8_t stage = ac ? coefficientEntropyStage : level ? zstdEntropyStage : noEntropyStage;
            stored = encodeStoredStream(settings, pixels.data(), view.width, view.height, stage, level.value_or(0));
            // Built after the encoding because the header records streamBytes, which is known only
            // then.
            header = settingsCodedFileHeader(settings, view.width, view.height, !bottomUp, stored.streamBytes, stage);
          }
          std::vector<std::uint8_t> out;
          if (const CodedFileError error = buildCodedFile(header, stored.bytes, out); error != CodedFileError::none)
            throw Failure(codedFileErrorMessage(error));
          return out;
        });
        return py::bytes(reinterpret_cast<const char*>(file.data()), file.size());
      },
      py::arg("picture"), py::arg("transform"), py::arg("step"), py::arg("filter"), py::arg("zstd"),
      py::arg("bottom_up"), py::arg("version") = settingsCodedFileVersion, py::arg("entropy") = py::none(),
      "The bytes of a container (used by encode_file).");

  m.def(
      "decode_file",
      [](py::object source) {
        std::string name;
        // The span taken from input does not own its bytes, so input has to stay alive until the
        // decoding is done.
        const InputBytes input = containerSource(source, name);
        const std::span<const std::uint8_t> file = input.bytes();
        const Container c = parsedContainer(file, name);
        const int width = c.header.width;
        const int height = c.header.height < 0 ? -c.header.height : c.header.height;
        // The cast applies to the stride before the multiplication, so the product is formed in
        // size_t and not in int.
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(pixelRowStride(width)) * height, 0);
        withoutGil([&] {
          try {
            decodeContainer(file, c.header, pixels.data());
          } catch (const Failure& failure) {
            // Parse failures already carry the name from parsedContainer; this adds it to failures
            // of the decoding itself, so both kinds read alike.
            throw Failure(name + ": " + failure.what());
          }
        });
        return pictureOf(pixels.data(), width, height, c.header.height > 0);
      },
      py::arg("source"),
      R"doc(Decodes a brenvik-tool container (what encode_file and `brenvik-tool encode` write): the picture.

source: a path or the file's bytes. The size, the row order and (version 2)
the transform, step, edge filter and zstd stage come from the header; a
version 2 file's CRC-32C is checked first. A damaged or refused file raises
brenvik.Error with the tool's message ("checksum mismatch", "file ends before
the end of the code stream", ...). Returns a new (height, width, 3) uint8
picture.)doc");

  m.def(
      "read_container",
      [](py::object source) {
        std::string name;
        const InputBytes input = containerSource(source, name);
        const std::span<const std::uint8_t> file = input.bytes();
        const Container c = parsedContainer(file, name);
        py::dict d;
        d["version"] = c.header.version;
        d["width"] = c.header.width;
        d["height"] = c.header.height < 0 ? -c.header.height : c.header.height;
        d["bottom_up"] = c.header.height > 0;
        d["stored_bytes"] = c.header.codeBytes;
        // Version 1 has no entropy stage, so its stored bytes are the code stream and the two
        // sizes agree.
        d["stream_bytes"] = c.header.version == settingsCodedFileVersion ? c.header.streamBytes : c.header.codeBytes;
        d["step"] = c.settings.step;
        d["filter"] = edgeFilterName(c.settings.filter);
        // The stage field is consulted only for version 2; a version 1 file is reported as having
        // no stage here and under "entropy".
        d["zstd"] = c.header.version == settingsCodedFileVersion && c.header.stage == zstdEntropyStage;
        d["entropy"] = entropyStageName(c.header.version == settingsCodedFileVersion ? c.header.stage : noEntropyStage);
        d["forward"] = blockMatrixArray(c.settings.forward);
        d["inverse"] = blockMatrixArray(c.settings.inverse);
        return d;
      },
      py::arg("source"),
      R"doc(The header and coding settings of a brenvik-tool container: a dict.

Keys: version (1: the engine's coding; 2: with settings and a checksum),
width, height, bottom_up, stored_bytes (the stored stream), stream_bytes (the
code stream, after undoing zstd), step, filter ("edges", "inner", "none"),
zstd (bool), entropy (the stage: "none", "zstd" or "ac"), forward and inverse
((8, 8) float32; version 1: the RDCT). The
checks are decode_file's; a version 2 file's checksum is checked.)doc");
}

}  // namespace brenvik::python
