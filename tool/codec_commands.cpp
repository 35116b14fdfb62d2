// encode and decode: a picture to a coded file and back.
#include "coding_options.h"
#include "command_line.h"
#include "engine_calls.h"
#include "input_file.h"
#include "memory_coding.h"
#include "picture_files.h"
#include "settings_codec.h"
#include "tool_error.h"

#include <brenvik/codec/picture_codec.h>
#include <brenvik/io/bmp_writer.h>
#include <brenvik/io/coded_file.h>
#include <brenvik/io/crc32c.h>
#include <brenvik/io/output_file.h>
#include <brenvik/transform/rdct_matrix.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace brenvik {

namespace {

struct EncodeOptions {
  std::string input;
  std::string output;
  bool raw = false;                                 // the bare code stream, without the container header
  int containerVersion = settingsCodedFileVersion;  // 1: the old header without settings or checksum
  std::uint64_t maxPixels = defaultMaxPixels;
  int threads = 0;       // 0: the memory entries' default
  CodingOptions coding;  // given: the memory coder's settings, in the container's version 2
};

struct DecodeOptions {
  std::string input;
  std::string output;
  bool raw = false;  // input is a bare code stream of width x height
  int width = 0;
  int height = 0;  // negative: the rows were stored top-down
  std::string format;
  std::uint64_t maxPixels = defaultMaxPixels;
  int threads = 0;
  CodingOptions coding;  // the settings of a bare stream
};

const char* rowOrderName(bool topDown) { return topDown ? "top-down" : "bottom-up"; }

// "o.bmp: 6 x 5 bottom-up" after a decode: a BMP's rows keep the coded
// picture's order; a PNG has no row order to tell.
void printDecodeSummary(const std::string& output, const BmpPicture& picture, PictureFormat format) {
  if (quietRun()) return;
  std::fprintf(stderr, "%s: %d x %d %s\n", outputName(output).c_str(), picture.width, picture.height,
               format == PictureFormat::png ? "PNG" : rowOrderName(picture.topDown));
}

double bitsPerPixel(std::uint64_t codeBytes, int width, int height) {
  return static_cast<double>(codeBytes) * 8.0 / (static_cast<double>(width) * height);
}

// The pixels of an uncompressed 24-bit BMP as they lie in the mapped file
// (rows of bgrRowStride bytes from bfOffBits), or null for any other
// picture, which is then read the general way.
const std::uint8_t* bgrPixelsInPlace(const InputBytes& file, BmpInfo& info) {
  if (!file.data() || readBmpHeaders(file.data(), file.size(), info) != BmpError::none) return nullptr;
  if (info.biBitCount != 24 || info.biCompression != 0 || info.biWidth <= 0 || info.biHeight == 0) return nullptr;
  const std::uint64_t stride = bgrRowStride(static_cast<std::uint64_t>(info.biWidth));
  const std::uint64_t rows = info.biHeight < 0 ? 0 - static_cast<std::int64_t>(info.biHeight) : info.biHeight;
  if (info.rowStride != stride || info.bfOffBits + stride * rows > file.size()) return nullptr;
  return file.data() + info.bfOffBits;
}

// encode with coding settings: the container's version 2 (or the bare
// stream) from the memory coder.
int encodeWithSettings(const std::uint8_t* pixels, const BmpPicture& picture, const EncodeOptions& options,
                       OutputFile* out) {
  const std::string output = outputName(options.output);
  const SettingsCode code = encodeWithSettings(pixels, picture.width, picture.height, picture.topDown, options.coding,
                                               options.raw, inputName(options.input));
  if (out) {
    out->write(code.file.data(), code.file.size());
    out->commit();
  } else {
    writeStandardOutput(code.file.data(), code.file.size());
  }
  std::string stored;
  if (options.coding.zstd) stored = ", " + std::to_string(code.storedBytes) + " after zstd";
  if (options.coding.ac) stored = ", " + std::to_string(code.storedBytes) + " after the coefficient stage";
  if (!quietRun())
    std::fprintf(stderr, "%s: %d x %d %s, %s step %g filter %s, %" PRIu64 " code bytes%s, %.3f bits per pixel\n",
                 output.c_str(), picture.width, picture.height, rowOrderName(picture.topDown),
                 options.coding.transform.c_str(), static_cast<double>(options.coding.step),
                 options.coding.filter.c_str(), code.streamBytes, stored.c_str(),
                 bitsPerPixel(code.storedBytes, picture.width, picture.height));
  return 0;
}

// A bare stream of width x height, with or without settings: refused
// before anything is allocated when the picture is over the limits or the
// stream shorter than one byte a coefficient.
void checkRawStream(const std::string& name, int width, int height, std::uint64_t maxPixels,
                    std::uint64_t streamBytes) {
  const auto w = static_cast<std::uint64_t>(width);
  const auto rows = static_cast<std::uint64_t>(height < 0 ? -std::int64_t{height} : height);
  checkPictureLimits(name, w, rows, {maxPixels, false});
  if (w > maxPictureWidth || rows > maxPixelArrayBytes / bgrRowStride(w))
    failFile(name, "picture too large (over 67108863 pixels wide, or 24-bit pixel array over 2^31 bytes)");
  const std::uint64_t fewest = coefficientCount(w, rows);
  if (streamBytes < fewest)
    failFile(name, "stream too short for a " + std::to_string(w) + " x " + std::to_string(rows) + " picture (" +
                       std::to_string(streamBytes) + " bytes, at least " + std::to_string(fewest) + " needed)");
}

// decode of a container's version 2, or of a bare stream with settings:
// the picture from the memory coder, then written as decode writes it.
int decodeWithSettings(const DecodeOptions& options, PictureFormat format, const std::string& name,
                       std::span<const std::uint8_t> file) {
  BmpPicture picture;
  if (options.raw) {
    picture = pictureShaped(options.width, options.height);
    checkRawStream(name, options.width, options.height, options.maxPixels, file.size());
    decodeRawWithSettings(file, options.coding, name, picture);
  } else {
    decodeSettingsFile(file, name, options.maxPixels, picture);
  }
  savePicture(options.output, picture, format);
  printDecodeSummary(options.output, picture, format);
  return 0;
}

// The version 2 header of the engine's own coding: the RDCT matrix as the
// engine builds it, forward and inverse, step 1, the block-edge filter, no
// entropy stage.
CodedFileHeader engineSettingsHeader(const BmpPicture& picture, std::uint64_t codeBytes) {
  CodedFileHeader fields;
  fields.version = settingsCodedFileVersion;
  fields.width = picture.width;
  fields.height = picture.topDown ? -picture.height : picture.height;
  fields.codeBytes = fields.streamBytes = codeBytes;
  computeRdctMatrix(fields.forward);
  fields.inverse = fields.forward;
  return fields;
}

// True when a version 2 header holds the engine's own settings, which the
// engine's streaming decoder then decodes as it does version 1.
bool hasEngineSettings(const CodedFileHeader& header) {
  BlockMatrix rdct;
  computeRdctMatrix(rdct);
  const auto sameBits = [](const BlockMatrix& a, const BlockMatrix& b) {
    return std::memcmp(a.data(), b.data(), sizeof(float) * 64) == 0;
  };
  return header.stage == 0 && header.filter == 0 && header.step == 1.0f && sameBits(header.forward, rdct) &&
         sameBits(header.inverse, rdct);
}

int runEncode(const EncodeOptions& options) {
  if (options.containerVersion == codedFileVersion && options.coding.given)
    throw UsageError("--container-version 1 holds no coding settings (they need version 2)");
  useCodingThreads(options.threads);
  // A 24-bit BMP is coded from the mapped file, without a copy; anything
  // else is read into a picture first.
  std::optional<InputFile> in;
  std::optional<InputBytes> mapped;
  if (!isStandardStream(options.input)) {
    in.emplace(options.input);
    // Only the pixel array is read in: the file may be far larger.
    if (in->regular) mapped.emplace(inputBytesOf(in->fd, in->name));
  }
  BmpInfo info;
  // With coding settings the picture is read the general way.
  const std::uint8_t* inPlace = mapped && !options.coding.given ? bgrPixelsInPlace(*mapped, info) : nullptr;
  BmpPicture picture;
  if (inPlace) {
    picture = checkedPictureShape(inputName(options.input), info.biWidth, info.biHeight, {options.maxPixels, true});
    // Read in at once, once the picture is known to be within the limits.
    mapped->readIn(mapped->bytes().subspan(
        info.bfOffBits, static_cast<std::size_t>(bgrRowStride(static_cast<std::uint64_t>(picture.width)) *
                                                 static_cast<std::uint64_t>(picture.height))));
  } else {
    picture = in ? loadPicture(*in, {options.maxPixels, true}) : loadPicture(options.input, {options.maxPixels, true});
  }
  const std::uint8_t* pixels = inPlace ? inPlace : picture.pixels.data();
  const std::string name = inputName(options.input);
  const std::string output = outputName(options.output);
  // The output is opened before the engine runs, so that an output that
  // cannot be written costs no coding.
  std::optional<OutputFile> out;
  if (!isStandardStream(options.output)) out.emplace(options.output);
  if (options.coding.given) return encodeWithSettings(pixels, picture, options, out ? &*out : nullptr);
  buildRdctMatrixOnStderr();
  // Only a regular file takes the header after the code (a pipe cannot
  // seek; /dev/null stays at 0): for anything else the code is kept in
  // memory until its length is known.
  struct stat target {};
  const bool seekable = out && ::fstat(out->fd(), &target) == 0 && S_ISREG(target.st_mode);
  // Version 2's checksum covers the stream, taken as it is written, and
  // the header, known last (crc32cCombine).
  const bool version2 = !options.raw && options.containerVersion == settingsCodedFileVersion;
  const std::size_t headerSize = options.raw ? 0 : version2 ? settingsCodedFileHeaderSize : codedFileHeaderSize;
  std::uint8_t header[settingsCodedFileHeaderSize] = {};
  std::uint32_t streamChecksum = 0;
  std::vector<std::uint8_t> kept;
  const auto write = [&](std::span<const std::span<const std::uint8_t>> pieces) {
    if (version2)
      for (const auto& piece : pieces) streamChecksum = crc32c(streamChecksum, piece.data(), piece.size());
    if (seekable)
      out->write(pieces);
    else
      for (const auto& piece : pieces) kept.insert(kept.end(), piece.begin(), piece.end());
  };
  if (seekable && headerSize > 0) out->write(header, headerSize);  // filled in once the code length is known
  // Room for about a byte a sample, the code's usual length (more is
  // found as it is written, less is given back).
  if (seekable)
    out->reserve(headerSize +
                 3 * static_cast<std::uint64_t>(picture.width) * static_cast<std::uint64_t>(picture.height));
  // The mapped picture's rows leave the process's memory once coded, so
  // that the input and the code are not both resident whole.
  const std::size_t stride = bgrRowStride(static_cast<std::uint64_t>(picture.width));
  const RowsReadSink letRowsGo = [&](int first, int count) {
    mapped->letGo(std::span<const std::uint8_t>(inPlace + static_cast<std::size_t>(first) * stride,
                                                static_cast<std::size_t>(count) * stride));
  };
  const std::uint64_t codeBytes =
      writePictureCode(name, pixels, picture.width, picture.height, write, inPlace ? letRowsGo : RowsReadSink{});
  if (headerSize + codeBytes > largestCodeBytes)
    failFile(output, "code file over 2^31 - 1 bytes, too large for the decoder");
  if (!options.raw) {
    if (version2) {
      storeSettingsCodedFileHeader(engineSettingsHeader(picture, codeBytes), streamChecksum, header);
    } else {
      CodedFileHeader fields;
      fields.width = picture.width;
      fields.height = picture.topDown ? -picture.height : picture.height;
      fields.codeBytes = codeBytes;
      storeCodedFileHeader(fields, header);
    }
    if (seekable) {
      if (::pwrite(out->fd(), header, headerSize, 0) != static_cast<ssize_t>(headerSize))
        failFileStep(FileError::writeFailed, output, errno);
    } else if (out) {
      out->write(header, headerSize);
    } else {
      writeStandardOutput(header, headerSize);
    }
  }
  if (!seekable) {
    if (out)
      out->write(kept.data(), kept.size());
    else
      writeStandardOutput(kept.data(), kept.size());
  }
  if (out) out->commit();
  if (!quietRun())
    std::fprintf(stderr, "%s: %d x %d %s, %" PRIu64 " code bytes, %.3f bits per pixel\n", output.c_str(), picture.width,
                 picture.height, rowOrderName(picture.topDown), codeBytes,
                 bitsPerPixel(codeBytes, picture.width, picture.height));
  return 0;
}

// The most bytes a coded stream on standard input or a pipe is read to:
// what its header (or --width and --height) says the file holds, the
// picture first checked against the limits, and one byte more to tell a
// longer file. A header that is refused stops the reading where it is.
std::uint64_t streamReadLimit(const DecodeOptions& options, const std::string& name, int fd, int keptFd,
                              std::uint64_t& got) {
  if (options.raw) {
    const auto w = static_cast<std::uint64_t>(options.width);
    const auto rows = static_cast<std::uint64_t>(options.height < 0 ? -std::int64_t{options.height} : options.height);
    checkRawStream(name, options.width, options.height, options.maxPixels, 0 - std::uint64_t{1});
    return 5 * coefficientCount(w, rows) + 1;
  }
  got = copyStream(fd, name, keptFd, settingsCodedFileHeaderSize);
  std::uint8_t header[settingsCodedFileHeaderSize] = {};
  if (::pread(keptFd, header, static_cast<std::size_t>(got), 0) != static_cast<ssize_t>(got)) return got;
  if (got < codedFileHeaderSize || !hasCodedFileMagic(header, static_cast<std::size_t>(got))) return got;
  const std::uint64_t headerSize =
      isSettingsCodedFile(header, static_cast<std::size_t>(got)) ? settingsCodedFileHeaderSize : codedFileHeaderSize;
  const std::uint64_t stated = statedCodeBytes(header);
  CodedFileHeader fields;
  if (stated > largestCodeBytes ||
      parseCodedFileHeader(header, static_cast<std::size_t>(got), headerSize + stated, fields) != CodedFileError::none)
    return got;
  checkPictureLimits(name, static_cast<std::uint64_t>(fields.width),
                     static_cast<std::uint64_t>(fields.height < 0 ? -std::int64_t{fields.height} : fields.height),
                     {options.maxPixels, false});
  return headerSize + stated + 1;
}

int runDecode(const DecodeOptions& options) {
  const PictureFormat format = outputFormat(options.output, options.format);
  useCodingThreads(options.threads);
  const InputFile in(options.input);
  // The engine reads the code from a file: a stream is kept in memory
  // first, as far as its header says it goes.
  std::optional<AnonymousFile> kept;
  int codeFd = in.fd;
  std::uint64_t fileSize = in.size;
  if (!in.regular) {
    kept.emplace();
    std::uint64_t got = 0;
    const std::uint64_t limit = streamReadLimit(options, in.name, in.fd, kept->fd, got);
    fileSize = got + (limit > got ? copyStream(in.fd, in.name, kept->fd, limit - got) : 0);
    codeFd = kept->fd;
  }
  // Settings (a bare stream's, or a version 2 container's) go to the memory
  // coder with the whole file.
  std::uint8_t version[6] = {};
  const bool settingsFile =
      !options.raw && ::pread(codeFd, version, sizeof version, 0) == 6 && isSettingsCodedFile(version, sizeof version);
  BmpPicture picture;
  std::uint64_t codeStart = 0, codeBytes = 0;
  std::optional<InputBytes> checked;  // a version 2 file, its checksum checked
  if (settingsFile || (options.raw && options.coding.given)) {
    if (fileSize > largestCodeBytes + settingsCodedFileHeaderSize) failFile(in.name, "code file over 2^31 - 1 bytes");
    checked.emplace(inputBytesOf(codeFd, in.name));
    const std::span<const std::uint8_t> file = checked->bytes().first(std::min<std::size_t>(checked->size(), fileSize));
    CodedFileHeader fields;
    // The engine's own settings (encode's default) go to the engine's
    // streaming decoder, as version 1 does; any other to the memory coder.
    if (options.raw || parseSettingsCodedFile(file, fields) != CodedFileError::none || !hasEngineSettings(fields))
      return decodeWithSettings(options, format, in.name, file);
    picture = checkedPictureShape(in.name, fields.width, fields.height, {options.maxPixels, false});
    codeStart = settingsCodedFileHeaderSize;
    codeBytes = fields.codeBytes;
  } else if (options.raw) {
    picture = pictureShaped(options.width, options.height);
    checkRawStream(in.name, options.width, options.height, options.maxPixels, fileSize);
    codeBytes = fileSize;
  } else {
    std::uint8_t header[codedFileHeaderSize];
    const ssize_t got = ::pread(codeFd, header, sizeof header, 0);
    if (got < 0) failFileStep(FileError::readFailed, in.name, errno);
    CodedFileHeader fields;
    const CodedFileError error = parseCodedFileHeader(header, static_cast<std::size_t>(got), fileSize, fields);
    if (error != CodedFileError::none) failFile(in.name, codedFileErrorMessage(error));
    picture = checkedPictureShape(in.name, fields.width, fields.height, {options.maxPixels, false});
    codeStart = codedFileHeaderSize;
    codeBytes = fields.codeBytes;
  }
  if (codeStart + codeBytes > largestCodeBytes) failFile(in.name, "code file over 2^31 - 1 bytes");
  buildRdctMatrixOnStderr();
  const InputBytes mapped = inputBytesOf(codeFd, in.name);
  if (mapped.size() < codeStart + codeBytes) failFile(in.name, "code file ends inside a picture");
  // The code's pages come in as the threads that scan it first read them.
  const std::span<const std::uint8_t> code =
      mapped.bytes().subspan(static_cast<std::size_t>(codeStart), static_cast<std::size_t>(codeBytes));
  const std::size_t stride = bgrRowStride(static_cast<std::uint64_t>(picture.width));
  const auto checkEnd = [&](std::size_t used) {
    if (used == codeBytes) return;
    const std::string size = std::to_string(picture.width) + " x " + std::to_string(picture.height);
    if (options.raw)
      failFile(in.name, "stream is not the code of a " + size + " picture (" +
                            std::to_string(static_cast<std::int64_t>(codeBytes - used)) +
                            " bytes left over; wrong --width or --height?)");
    failFile(in.name, "code stream does not end where the header says: the file is damaged (" +
                          std::to_string(codeBytes - used) + " bytes left over)");
  };
  if (format == PictureFormat::bmp && !isStandardStream(options.output)) {
    // The rows go to the file as they are decoded, after the BMP header; a
    // failure leaves no file (output_file.h).
    OutputFile out(options.output);
    std::uint8_t header[bmpHeaderSize];
    storeBmpHeader(header, picture.width, picture.height, picture.topDown);
    out.write(header, sizeof header);
    out.reserve(sizeof header + stride * static_cast<std::uint64_t>(picture.height));
    checkEnd(readPictureCode(
        in.name, code, picture.width, picture.height,
        [&](int, int rows, const std::uint8_t* bytes) { out.write(bytes, static_cast<std::size_t>(rows) * stride); }));
    out.commit();
  } else {
    picture.pixels.resize(stride * static_cast<std::uint64_t>(picture.height));
    checkEnd(readPictureCode(in.name, code, picture.width, picture.height,
                             [&](int first, int rows, const std::uint8_t* bytes) {
                               std::memcpy(picture.pixels.data() + static_cast<std::size_t>(first) * stride, bytes,
                                           static_cast<std::size_t>(rows) * stride);
                             }));
    savePicture(options.output, picture, format);
  }
  printDecodeSummary(options.output, picture, format);
  return 0;
}

}  // namespace

void addEncodeCommand(CLI::App& app) {
  const auto options = std::make_shared<EncodeOptions>();
  CLI::App* command = addCommand(app, "encode", "Code a BMP or PNG picture", [options] { return runEncode(*options); });
  addInput(command, "input", options->input, "BMP or PNG file to code");
  addOutput(command, "output", options->output, "coded file to write")->required();
  auto* raw = command->add_flag("--raw", options->raw, "Write the bare code stream, without the container header");
  command
      ->add_option("--container-version", options->containerVersion,
                   "The container's version: 2 (the default: settings and a CRC-32C of the whole file) or 1 (the "
                   "old 24-byte header, no checksum; the engine's own settings only)")
      ->type_name("1|2")
      ->check(oneOfWords({"1", "2"}, "version"))
      ->excludes(raw);
  addCodingOptions(command, options->coding, true);
  command->get_option("--zstd")->excludes(raw);
  command->get_option("--checksum")->excludes(raw);
  command->get_option("--entropy")->excludes(raw);
  addMaxPixels(command, options->maxPixels);
  addThreadsOption(command, options->threads);
}

void addDecodeCommand(CLI::App& app) {
  const auto options = std::make_shared<DecodeOptions>();
  CLI::App* command = addCommand(app, "decode", "Decode a coded file to a 24-bit BMP or a PNG",
                                 [options] { return runDecode(*options); });
  addInput(command, "input", options->input, "coded file");
  addOutput(command, "output", options->output, "BMP or PNG file to write (by its extension)")->required();
  auto* raw = command->add_flag("--raw", options->raw, "The input is a bare code stream (needs --width, --height)");
  auto* width = addIntOption(command, "--width", options->width, "Width of a bare stream's picture", 1, INT32_MAX,
                             "a positive whole number");
  auto* height = addIntOption(command, "--height", options->height,
                              "Height of a bare stream's picture (negative: rows stored top-down)", -INT32_MAX,
                              INT32_MAX, "a whole number other than 0");
  height->check(CLI::Validator(
      [](std::string& text) {
        return text == "0" ? std::string("must be a whole number other than 0 (got '0')") : std::string();
      },
      "", "nonzero"));
  width->needs(raw);
  height->needs(raw);
  raw->needs(width);
  raw->needs(height);
  // A container carries its settings; a bare stream's are given.
  addCodingOptions(command, options->coding, false);
  for (const char* name : {"--transform", "--step", "--filter"}) command->get_option(name)->needs(raw);
  addPictureFormat(command, options->format);
  addMaxPixels(command, options->maxPixels);
  addThreadsOption(command, options->threads);
}

}  // namespace brenvik
