// info: the header fields of BMP, PNG and coded files, read from the headers
// alone.
#include "command_line.h"
#include "input_file.h"
#include "picture_files.h"
#include "tool_error.h"

#include <brenvik/io/coded_file.h>
#include <brenvik/io/picture_file.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <memory>

namespace brenvik {

namespace {

struct InfoOptions {
  std::vector<std::string> files;
};

const char* compressionName(std::uint32_t compression) {
  switch (compression) {
    case 0: return "none";
    case 1: return "RLE8";
    case 2: return "RLE4";
    case 3: return "bit fields";
  }
  return "other";
}

// A stream's length is not known: only its headers are read.
void printFileSize(std::uint64_t size, bool stream) {
  if (stream)
    std::printf("file size: unknown (a stream, read only as far as its headers)\n");
  else
    std::printf("file size: %" PRIu64 " bytes\n", size);
}

void printBmpInfo(const std::string& path, const BmpInfo& info, bool stream) {
  std::printf("file: %s\n", path.c_str());
  std::printf("format: BMP, %" PRIu32 "-byte info header\n", info.biSize);
  // BMP marks top-down rows by a negative height, so -480 is shown as 480 and the row order line
  // tells the rest.
  std::printf("size: %d x %d\n", info.biWidth, info.topDown ? -info.biHeight : info.biHeight);
  std::printf("bits per pixel: %u\n", unsigned{info.biBitCount});
  std::printf("compression: %s\n", compressionName(info.biCompression));
  if (info.paletteEntries > 0) std::printf("palette entries: %" PRIu32 "\n", info.paletteEntries);
  if (info.biCompression == 3)
    std::printf("bit masks: red 0x%08" PRIx32 ", green 0x%08" PRIx32 ", blue 0x%08" PRIx32 "\n", info.redMask,
                info.greenMask, info.blueMask);
  std::printf("row order: %s\n", info.topDown ? "top-down" : "bottom-up");
  // Run-length coded rows differ in length, so a stride is given only for uncompressed and
  // bit-field pixels.
  if (info.biCompression == 0 || info.biCompression == 3)
    std::printf("row stride: %" PRIu64 " bytes\n", info.rowStride);
  std::printf("pixel array offset: %" PRIu32 "\n", info.bfOffBits);
  printFileSize(info.fileSize, stream);
}

// fileSize is the number of bytes in hand; for a stream that is just the part read, and
// printFileSize does not show it.
void printPngInfo(const std::string& path, const PngInfo& info, std::uint64_t fileSize, bool stream) {
  std::printf("file: %s\n", path.c_str());
  std::printf("format: PNG\n");
  std::printf("size: %" PRIu32 " x %" PRIu32 "\n", info.width, info.height);
  std::printf("bit depth: %u\n", info.bitDepth);
  std::printf("colour type: %s\n", pngColourTypeName(info.colourType));
  std::printf("interlaced: %s\n", info.interlaced ? "yes" : "no");
  printFileSize(fileSize, stream);
}

void printCodedInfo(const std::string& path, const CodedFileHeader& h) {
  std::printf("file: %s\n", path.c_str());
  std::printf("format: brenvik coded file, version %u\n", unsigned{h.version});
  // Widened to 64 bits before the sign changes, since -2^31 has no positive counterpart in 32
  // bits.
  std::printf("size: %d x %" PRId64 "\n", h.width, h.height < 0 ? -std::int64_t{h.height} : std::int64_t{h.height});
  std::printf("bits per pixel: %u\n", unsigned{h.bitCount});
  std::printf("row order: %s\n", h.height < 0 ? "top-down" : "bottom-up");
  std::printf("code bytes: %" PRIu64 "\n", h.codeBytes);
  if (h.version == settingsCodedFileVersion) {
    std::printf("code stream bytes: %" PRIu64 "%s\n", h.streamBytes,
                h.stage == zstdEntropyStage          ? " (stored through zstd)"
                : h.stage == coefficientEntropyStage ? " (stored through the coefficient stage, ac)"
                                                     : "");
    std::printf("quantizer step: %g\n", static_cast<double>(h.step));
    std::printf("edge filter: %s\n", edgeFilterName(codingSettingsOf(h).filter));
    std::printf("forward matrix row 0: %.8f %.8f ... %.8f\n", static_cast<double>(h.forward[0]),
                static_cast<double>(h.forward[1]), static_cast<double>(h.forward[7]));
    std::printf("checksum: 0x%08" PRIx32 " (CRC-32C; checked by decode)\n", h.checksum);
  }
}

// Reads the headers only (a mapped file is touched there alone) and checks
// them first, so that a refused file prints nothing on standard output.
void printInfo(const std::string& path, bool first) {
  const InputFile input(path);
  try {
    // A stream (a pipe, standard input, a device) is read as far as the
    // largest headers go, and no further.
    std::vector<std::uint8_t> head;
    const bool stream = !input.regular;
    // ended is true only when the stream closed before streamHeaderBytes had come, so that head
    // holds all of it; for a regular file it stays false and goes unused.
    const bool ended = stream && !readStreamTo(input.fd, input.name, head, streamHeaderBytes);
    const InputBytes bytes = stream ? InputBytes(head) : InputBytes::fromDescriptor(input.fd);
    // The order of tests decides the format: the coded file's magic first, then a refusal of what
    // starts as neither PNG nor BMP, then the picture headers. On both printing paths the blank
    // line between files waits until the header has been accepted.
    if (hasCodedFileMagic(bytes.data(), bytes.size())) {
      CodedFileHeader header;
      // A stream's length is taken as the header states it.
      std::uint64_t fileSize = bytes.size();
      if (stream && bytes.size() >= codedFileHeaderSize) {
        const std::uint64_t stated = statedCodeBytes(bytes.data());
        const bool settings = isSettingsCodedFile(bytes.data(), bytes.size());
        // The cap comes before the addition: a stated 2^64 - 1 plus the header size would wrap
        // round to a small number.
        fileSize = (settings ? settingsCodedFileHeaderSize : codedFileHeaderSize) + std::min(stated, largestCodeBytes);
        // The size is never below what has been read: if header and stated code come to 1500 bytes
        // but 2000 arrived, 2000 is used.
        fileSize = std::max<std::uint64_t>(fileSize, bytes.size());
      }
      const CodedFileError error = parseCodedFileHeader(bytes.data(), bytes.size(), fileSize, header);
      if (error != CodedFileError::none) failFile(input.name, codedFileErrorMessage(error));
      if (!first) std::printf("\n");
      printCodedInfo(input.name, header);
      return;
    }
    // A bare code stream (encode --raw) has no header to tell it by.
    if (bytes.size() >= 2 && !hasPngSignature(bytes.data(), bytes.size()) &&
        (bytes.data()[0] != 'B' || bytes.data()[1] != 'M'))
      failFile(input.name,
               "not a BMP, PNG or brenvik coded file; if it is a bare code stream (encode --raw), which has no header, "
               "decode it with 'decode --raw --width W --height H'");
    // An input of fewer than two bytes also comes here, since the test above looks at the first
    // two bytes and has to pass it by.
    const PictureInfo info = stream ? streamPictureInfo(head, ended) : readPictureInfo(bytes.bytes());
    if (!first) std::printf("\n");
    if (info.format == PictureFormat::png)
      printPngInfo(input.name, info.png, bytes.size(), stream);
    else
      printBmpInfo(input.name, info.bmp, stream);
  } catch (const PictureFailure& e) {
    // Turned into a ToolError with the input's name, the one type runInfo catches, so that the
    // next file still gets its turn.
    failFile(input.name, e.what());
  }
}

// A refused file sets the status to 1 but does not stop the rest. first changes only after a
// successful print: if the first of three files is refused, the second is printed without a blank
// line before it and the third with one.
int runInfo(const InfoOptions& options) {
  int status = 0;
  bool first = true;
  for (const std::string& path : options.files) {
    try {
      printInfo(path, first);
      first = false;
    } catch (const ToolError& e) {
      printToolMessage(e.what());
      status = 1;
    }
  }
  return status;
}

}  // namespace

void addInfoCommand(CLI::App& app) {
  // The parser writes into options->files after this function has returned, so the struct is on
  // the heap and the run's lambda, kept by the command, shares its ownership.
  const auto options = std::make_shared<InfoOptions>();
  CLI::App* command = addCommand(app, "info", "Show the header fields of BMP, PNG and coded files",
                                 [options] { return runInfo(*options); });
  // Not marked with readsFiles: that check keeps outputs off the inputs, and info has no output
  // file.
  command->add_option("files", options->files, "BMP, PNG or coded files (- for standard input)")
      ->required()
      ->type_name("FILE...");
}

}  // namespace brenvik
