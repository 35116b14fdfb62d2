// Pictures in and out of brenvik-tool's commands: BMP or PNG files, or "-"
// for standard input and output, with the size limits every command applies
// before it allocates a picture.
#pragma once

#include <brenvik/io/picture_file.h>

#include <cstdint>
#include <string>

namespace brenvik {

// Refused before any allocation: a picture of more pixels than `maxPixels`
// (0: no limit beyond the readers'), and, for the commands that code it, a
// picture whose code can never fit the engine's 2^31 - 1 bytes.
struct PictureLimits {
  std::uint64_t maxPixels = defaultMaxPixels;
  bool mustFitCode = false;
};

// Throws ToolError "name: picture of W x H pixels is over the limit ..."
// (with how to raise the limit) or "... too large to code ...".
void checkPictureLimits(const std::string& name, std::uint64_t width, std::uint64_t rows, const PictureLimits& limits);

// An empty picture of width x |height|, its rows stored top first when
// height < 0 (as BMP and container headers sign it).
BmpPicture pictureShaped(int width, int height);
// The same, checked by checkPictureLimits first.
BmpPicture checkedPictureShape(const std::string& name, int width, int height, const PictureLimits& limits);

// Reads the picture at `path` ("-": standard input), format by its
// signature: the headers first, then the limits, then the pixels. A PNG's
// alpha is dropped with a note on standard error. Throws ToolError naming
// the file and the reason.
BmpPicture loadPicture(const std::string& path, const PictureLimits& limits = {});
// The header fields of the first bytes of a stream (streamHeaderBytes of
// them, or all of it when it ended first): a BMP whose pixel array lies
// past them is not cut short for that. Throws PictureFailure.
PictureInfo streamPictureInfo(const std::vector<std::uint8_t>& head, bool ended);

// The same from an input already open (a named pipe is opened once).
struct InputFile;
BmpPicture loadPicture(const InputFile& input, const PictureLimits& limits = {});

// The format an output is written in: `option` when given ("bmp" or "png"),
// else by the name's extension (.bmp, .png; BMP for a name without one);
// standard output is BMP. Throws UsageError for any other extension.
PictureFormat outputFormat(const std::string& path, const std::string& option = "");

// Writes the picture to `path` ("-": standard output) through a temporary
// file (output_file.h).
void savePicture(const std::string& path, const BmpPicture& picture, PictureFormat format);
inline void savePicture(const std::string& path, const BmpPicture& picture) {
  savePicture(path, picture, outputFormat(path));
}

// Writes bytes to `path` ("-": standard output) through a temporary file.
void saveBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// The name of an output in messages ("-" is "standard output").
std::string outputName(const std::string& path);

// The picture with its rows in the opposite storage order.
BmpPicture flipRows(const BmpPicture& picture);

// |a - b| * gain per byte, clamped to 255, in a's row order; a and b have the
// same size and row order.
BmpPicture differencePicture(const BmpPicture& a, const BmpPicture& b, int gain);

}  // namespace brenvik
