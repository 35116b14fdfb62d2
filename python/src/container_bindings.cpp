// The coded-file container (brenvik/io/coded_file.h): version 1 for the
// engine's own coding, version 2 with the coding settings and a CRC-32C
// otherwise, as brenvik-tool writes them.
#include "bindings.h"
#include "coding_settings.h"
#include "support.h"

#include <brenvik/coder/coding.h>
#include <brenvik/coefficient_coding/coefficient_stage.h>
#include <brenvik/experiment/zstd_stage.h>
#include <brenvik/io/coded_file.h>

#include <cstring>

namespace brenvik::python {

namespace {

std::uint8_t filterCode(EdgeFilter filter) {
  return filter == EdgeFilter::innerBlockEdges ? 1 : filter == EdgeFilter::none ? 2 : 0;
}

EdgeFilter filterOfCode(std::uint8_t code) {
  return code == 1 ? EdgeFilter::innerBlockEdges : code == 2 ? EdgeFilter::none : EdgeFilter::blockEdges;
}

py::array_t<float> matrixArray(const BlockMatrix& m) {
  py::array_t<float> a({8, 8});
  std::copy(m.begin(), m.end(), a.mutable_data());
  return a;
}

struct Container {
  CodedFileHeader header;
  CodingSettings settings;
  std::size_t streamOffset = 0;
};

// Parses and checks a whole container; failures as brenvik.Error with the
// tool's message, prefixed by `name`.
Container parsedContainer(const std::vector<std::uint8_t>& file, const std::string& name) {
  Container c;
  // As the tool decides: a version 2 file has its checksum checked before
  // anything else.
  const bool settings = hasCodedFileMagic(file.data(), file.size()) && file.size() >= 6 &&
                        (file[4] | file[5] << 8) == settingsCodedFileVersion;
  const CodedFileError error = settings ? parseSettingsCodedFile(file, c.header)
                                        : parseCodedFileHeader(file.data(), file.size(), file.size(), c.header);
  if (error != CodedFileError::none) throw Failure(name + ": " + codedFileErrorMessage(error));
  if (c.header.version == settingsCodedFileVersion) {
    c.settings.forward = c.header.forward;
    c.settings.inverse = c.header.inverse;
    c.settings.step = c.header.step;
    c.settings.filter = filterOfCode(c.header.filter);
    c.streamOffset = settingsCodedFileHeaderSize;
  } else {
    c.settings = rdctCodingSettings();
    c.streamOffset = codedFileHeaderSize;
  }
  return c;
}

std::vector<std::uint8_t> containerSource(py::object source, std::string& name) {
  if (py::isinstance<py::str>(source) || py::hasattr(source, "__fspath__")) {
    name = py::str(py::module_::import("os").attr("fspath")(source)).cast<std::string>();
    py::object file = py::module_::import("builtins").attr("open")(source, "rb");
    py::bytes data = file.attr("read")();
    file.attr("close")();
    const std::string text = data;
    return std::vector<std::uint8_t>(text.begin(), text.end());
  }
  name = "<bytes>";
  return codeBytes(source, "source");
}

}  // namespace

void bindContainer(py::module_& m) {
  m.def(
      "_container_bytes",
      [](py::object picture, py::object transform, double step, const std::string& filter, py::object zstd,
         bool bottomUp, int version) {
        const PictureView view = checkedPicture(picture, "picture");
        const CodingSettings settings = codingSettings(transform, step, filter);
        const std::optional<int> level = zstdLevelOf(zstd);
        const bool engineCoding = py::isinstance<py::str>(transform) && transform.cast<std::string>() == "rdct" &&
                                  settings.step == 1.0f && settings.filter == EdgeFilter::blockEdges && !level;
        if (version != codedFileVersion && version != settingsCodedFileVersion)
          throw py::value_error("version: the container's version is 1 or 2, got " + std::to_string(version));
        if (version == codedFileVersion && !engineCoding)
          throw py::value_error("version: version 1 holds no coding settings (they need version 2)");
        if (view.width == 0 || view.height == 0)
          throw py::value_error("picture: the container holds pictures of at least one pixel, got " +
                                shapeText(view.array));
        const std::vector<std::uint8_t> pixels = pixelArrayOf(view, bottomUp);
        const std::vector<std::uint8_t> file = withoutGil([&] {
          const std::vector<std::uint8_t> stream = encodeToMemory(settings, pixels.data(), view.width, view.height, 24);
          CodedFileHeader header;
          header.width = view.width;
          header.height = bottomUp ? view.height : -view.height;
          std::vector<std::uint8_t> out;
          if (version == codedFileVersion) {
            header.codeBytes = stream.size();
            out.resize(codedFileHeaderSize + stream.size());
            storeCodedFileHeader(header, out.data());
            std::copy(stream.begin(), stream.end(), out.begin() + codedFileHeaderSize);
          } else {
            const std::vector<std::uint8_t> stored = level ? compressCodeStream(stream, *level) : stream;
            header.version = settingsCodedFileVersion;
            header.codeBytes = stored.size();
            header.streamBytes = stream.size();
            header.step = settings.step;
            header.filter = filterCode(settings.filter);
            header.stage = level ? 1 : 0;
            header.forward = settings.forward;
            header.inverse = settings.inverse;
            out.resize(settingsCodedFileHeaderSize + stored.size());
            storeSettingsCodedFileHeader(header, stored, out.data());
            std::copy(stored.begin(), stored.end(), out.begin() + settingsCodedFileHeaderSize);
          }
          if (out.size() > largestCodeBytes) throw Failure("code file over 2^31 - 1 bytes, too large for the decoder");
          return out;
        });
        return py::bytes(reinterpret_cast<const char*>(file.data()), file.size());
      },
      py::arg("picture"), py::arg("transform"), py::arg("step"), py::arg("filter"), py::arg("zstd"),
      py::arg("bottom_up"), py::arg("version") = settingsCodedFileVersion,
      "The bytes of a container (used by encode_file).");

  m.def(
      "decode_file",
      [](py::object source) {
        std::string name;
        const std::vector<std::uint8_t> file = containerSource(source, name);
        const Container c = parsedContainer(file, name);
        const int width = c.header.width;
        const int height = c.header.height < 0 ? -c.header.height : c.header.height;
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(pixelRowStride(width)) * height, 0);
        withoutGil([&] {
          std::span<const std::uint8_t> stored(file.data() + c.streamOffset, file.size() - c.streamOffset);
          std::vector<std::uint8_t> expanded;
          if (c.header.version == settingsCodedFileVersion && c.header.stage == zstdEntropyStage) {
            // Expanded only as far as the picture's code goes.
            expanded = decompressCodeStream(
                stored, c.header.streamBytes,
                coefficientCount(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)));
            stored = expanded;
          }
          if (c.header.version == settingsCodedFileVersion && c.header.stage == coefficientEntropyStage) {
            expanded = decodeCoefficientStage(stored, width, height);
            if (expanded.size() != c.header.streamBytes) throw Failure(coefficientStageDamaged);
            stored = expanded;
          }
          const std::size_t used = decodeFromMemory(c.settings, stored, pixels.data(), width, height, 24);
          if (used != stored.size())
            throw Failure(name + ": code stream does not end where the header says: the file is damaged (" +
                          std::to_string(stored.size() - used) + " bytes left over)");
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
        const std::vector<std::uint8_t> file = containerSource(source, name);
        const Container c = parsedContainer(file, name);
        py::dict d;
        d["version"] = c.header.version;
        d["width"] = c.header.width;
        d["height"] = c.header.height < 0 ? -c.header.height : c.header.height;
        d["bottom_up"] = c.header.height > 0;
        d["stored_bytes"] = c.header.codeBytes;
        d["stream_bytes"] = c.header.version == settingsCodedFileVersion ? c.header.streamBytes : c.header.codeBytes;
        d["step"] = c.settings.step;
        d["filter"] = edgeFilterName(c.settings.filter);
        d["zstd"] = c.header.version == settingsCodedFileVersion && c.header.stage == zstdEntropyStage;
        d["entropy"] = entropyStageName(c.header.version == settingsCodedFileVersion ? c.header.stage : noEntropyStage);
        d["forward"] = matrixArray(c.settings.forward);
        d["inverse"] = matrixArray(c.settings.inverse);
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
