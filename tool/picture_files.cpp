#include "picture_files.h"

#include "input_file.h"
#include "tool_error.h"

#include <brenvik/io/coded_file.h>
#include <brenvik/io/output_file.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace brenvik {

void checkPictureLimits(const std::string& name, std::uint64_t width, std::uint64_t rows, const PictureLimits& limits) {
  if (limits.maxPixels != 0 && width * rows > limits.maxPixels)
    failFile(name, "picture of " + std::to_string(width) + " x " + std::to_string(rows) +
                       " pixels is over the limit of " + std::to_string(limits.maxPixels) +
                       " pixels (--max-pixels N raises it, 0 lifts it)");
  // Every coefficient takes at least one byte of code, and the engine keeps
  // the code's length in 32 signed bits.
  if (limits.mustFitCode && coefficientCount(width, rows) > largestCodeBytes)
    failFile(name, "picture of " + std::to_string(width) + " x " + std::to_string(rows) +
                       " pixels too large to code: its " + std::to_string(coefficientCount(width, rows)) +
                       " coefficients take more than the code's limit of 2^31 - 1 bytes");
}

BmpPicture loadPicture(const std::string& path, const PictureLimits& limits) {
  const InputFile input(path);
  return loadPicture(input, limits);
}

BmpPicture loadPicture(const InputFile& input, const PictureLimits& limits) {
  try {
    const InputBytes bytes = InputBytes::fromDescriptor(input.fd);
    const PictureInfo header = readPictureInfo(bytes.bytes());
    checkPictureLimits(input.name, static_cast<std::uint64_t>(header.width), static_cast<std::uint64_t>(header.height),
                       limits);
    PictureInfo info;
    BmpPicture picture = readPicture(bytes.bytes(), &info);
    if (info.format == PictureFormat::png && info.png.hasAlpha)
      printToolNote(input.name + ": alpha channel dropped (only the colours are coded)");
    return picture;
  } catch (const PictureError& e) {
    failFile(input.name, e.what());
  }
}

PictureFormat outputFormat(const std::string& path, const std::string& option) {
  if (option == "png") return PictureFormat::png;
  if (option == "bmp" || isStandardStream(path)) return PictureFormat::bmp;
  if (const std::optional<PictureFormat> format = pictureFormatForName(path)) return *format;
  throw UsageError(path + ": the extension '" + pictureNameExtension(path) +
                   "' names no picture format brenvik-tool writes (.bmp or .png); name the file so, or say what to "
                   "write with --format bmp|png");
}

std::string outputName(const std::string& path) { return isStandardStream(path) ? "standard output" : path; }

void saveBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  if (isStandardStream(path))
    writeStandardOutput(bytes.data(), bytes.size());
  else
    writeWholeFile(path, bytes);
}

void savePicture(const std::string& path, const BmpPicture& picture, PictureFormat format) {
  std::vector<std::uint8_t> bytes;
  try {
    bytes = writePicture(picture, format);
  } catch (const PictureError& e) {
    failFile(outputName(path), e.what());
  }
  saveBytes(path, bytes);
}

BmpPicture flipRows(const BmpPicture& picture) {
  BmpPicture flipped = picture;
  flipped.topDown = !picture.topDown;
  const std::size_t stride = bgrRowStride(static_cast<std::uint64_t>(picture.width));
  for (int r = 0; r < picture.height; ++r)
    std::memcpy(flipped.pixels.data() + static_cast<std::size_t>(r) * stride,
                picture.pixels.data() + static_cast<std::size_t>(picture.height - 1 - r) * stride, stride);
  return flipped;
}

BmpPicture differencePicture(const BmpPicture& a, const BmpPicture& b, int gain) {
  BmpPicture diff = a;
  for (std::size_t i = 0; i < diff.pixels.size(); ++i) {
    const long d = std::labs(long{a.pixels[i]} - long{b.pixels[i]}) * gain;
    diff.pixels[i] = static_cast<std::uint8_t>(std::min(d, 255L));
  }
  return diff;
}

}  // namespace brenvik
