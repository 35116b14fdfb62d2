/*
 * Turns files or streams into checked pictures and pictures back into files. A load gathers the
 * bytes, reads the headers, applies the limits and only then decodes the pixels, so an oversized
 * picture is refused before its pixel array is allocated. A save takes the opposite path: it
 * encodes the whole picture in memory first and then hands the bytes to standard output or to a
 * temporary file. Reader and writer failures, running out of memory included, are reported under
 * the name of the input or output. The functions share no state, and the row and difference
 * helpers return new pictures.
 */
#include "picture_files.h"

#include "input_file.h"
#include "tool_error.h"

#include <brenvik/io/coded_file.h>
#include <brenvik/io/output_file.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace brenvik {

void checkPictureLimits(const std::string& name, std::uint64_t width, std::uint64_t rows, const PictureLimits& limits) {
  // Sides that come from int values stay below 2^31, so their product stays below 2^62 and cannot
  // wrap. A limit of 0 skips the test.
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

// A height of -480 gives height 480 with topDown set; 480 gives the same height with topDown
// clear. The pixel array is left empty.
BmpPicture pictureShaped(int width, int height) {
  BmpPicture picture;
  picture.width = width;
  picture.height = height < 0 ? -height : height;
  picture.topDown = height < 0;
  return picture;
}

BmpPicture checkedPictureShape(const std::string& name, int width, int height, const PictureLimits& limits) {
  BmpPicture picture = pictureShaped(width, height);
  // Uses the height already stripped of its sign: casting -480 to unsigned would give an enormous
  // row count and refuse the picture.
  checkPictureLimits(name, static_cast<std::uint64_t>(picture.width), static_cast<std::uint64_t>(picture.height),
                     limits);
  return picture;
}

BmpPicture loadPicture(const std::string& path, const PictureLimits& limits) {
  const InputFile input(path);
  return loadPicture(input, limits);
}

PictureInfo streamPictureInfo(const std::vector<std::uint8_t>& head, bool ended) {
  // Only a BMP stream that goes on past these bytes takes this branch; anything else is left to
  // readPictureInfo.
  if (!ended && head.size() >= 2 && head[0] == 'B' && head[1] == 'M') {
    PictureInfo info;
    const BmpError e = readBmpHeaders(head.data(), head.size(), info.bmp);
    // truncatedPixels is expected here, since only the start of the stream has been read. Other
    // errors are real.
    if (e != BmpError::none && e != BmpError::truncatedPixels) throw PictureFailure(e);
    info.width = info.bmp.biWidth;
    // A top-down BMP stores its height negative, so biHeight -480 becomes 480 here and topDown
    // keeps the order.
    info.height = static_cast<int>(info.bmp.topDown ? -std::int64_t{info.bmp.biHeight} : info.bmp.biHeight);
    info.topDown = info.bmp.topDown;
    return info;
  }
  return readPictureInfo(head);
}

namespace {

// The bytes of a picture: a mapped regular file, or a stream read as far as
// its headers say the picture goes, once the picture is within the limits
// (a BMP's pixel array, the rest of it ignored as a file's tail is; a PNG up
// to what its pixels can take deflated with room for its other chunks, and
// refused past that). /dev/zero and the like end at their first bytes.
InputBytes pictureBytes(const InputFile& input, const PictureLimits& limits) {
  // No limit is checked on this path; loadPicture does that from the headers before it decodes.
  if (input.regular) return InputBytes::fromDescriptor(input.fd);
  std::vector<std::uint8_t> bytes;
  // False means the stream ended within the header bytes, so what was read is already the whole
  // input.
  if (!readStreamTo(input.fd, input.name, bytes, streamHeaderBytes)) return InputBytes(std::move(bytes));
  const PictureInfo header = streamPictureInfo(bytes, false);
  const auto width = static_cast<std::uint64_t>(header.width), rows = static_cast<std::uint64_t>(header.height);
  // Must precede the sums below, which decide from the header's width and height how much of the
  // stream is buffered.
  checkPictureLimits(input.name, width, rows, limits);
  const std::uint64_t slack = std::uint64_t{16} << 20;
  const std::uint64_t raw = (8 * width + 1) * rows;  // the most a PNG row of 16-bit RGBA takes, filter byte included
  const bool uncompressedBmp =
      header.format == PictureFormat::bmp && (header.bmp.biCompression == 0 || header.bmp.biCompression == 3);
  // A 100 x 100 BMP with offset 54 and stride 300 ends at 54 + 30000 = 30054 bytes. For a PNG of
  // that size raw is 801 * 100 = 80100, and the bound is 16777216 + 80100 + 1251 + 5 * 2 =
  // 16858577. The last term allows 5 bytes for each block of up to 65535 bytes that deflate stores
  // uncompressed.
  const std::uint64_t most = uncompressedBmp ? header.bmp.bfOffBits + header.bmp.rowStride * rows
                                             : slack + raw + raw / 64 + 5 * (raw / 65535 + 1);
  // The one extra byte tells a stream that exactly reaches the bound from one that passes it,
  // which is refused. A BMP needs no such byte, as whatever follows its pixels is ignored. The
  // maximum keeps the target from falling below the header bytes already read.
  if (readStreamTo(input.fd, input.name, bytes, std::max(most, streamHeaderBytes) + (uncompressedBmp ? 0 : 1)) &&
      !uncompressedBmp)
    failFile(input.name,
             "stream longer than a " + std::to_string(width) + " x " + std::to_string(rows) + " picture's file can be");
  return InputBytes(std::move(bytes));
}

}  // namespace

BmpPicture loadPicture(const InputFile& input, const PictureLimits& limits) {
  try {
    // Has to outlive both readers below, which work on a view of these bytes.
    const InputBytes bytes = pictureBytes(input, limits);
    const PictureInfo header = readPictureInfo(bytes.bytes());
    // For a mapped file this is the first check; for a longer stream it repeats the one in
    // pictureBytes.
    checkPictureLimits(input.name, static_cast<std::uint64_t>(header.width), static_cast<std::uint64_t>(header.height),
                       limits);
    PictureInfo info;
    BmpPicture picture = readPicture(bytes.bytes(), &info);
    if (info.format == PictureFormat::png && info.png.hasAlpha)
      printToolNote(input.name + ": alpha channel dropped (only the colours are coded)");
    return picture;
  } catch (const PictureFailure& e) {
    // failFile throws, so neither handler runs on to the end of the function without a picture.
    failFile(input.name, e.what());
  } catch (const std::bad_alloc&) {
    failFile(input.name, "out of memory while reading the picture");
  }
}

PictureFormat outputFormat(const std::string& path, const std::string& option) {
  // An explicit format wins over both the path and its extension: "-" with png writes PNG to
  // standard output, and a name ending in .bmp with png holds PNG data.
  if (option == "png") return PictureFormat::png;
  if (option == "bmp" || isStandardStream(path)) return PictureFormat::bmp;
  if (const std::optional<PictureFormat> format = pictureFormatForName(path)) return *format;
  throw UsageError(path + ": the extension '" + pictureNameExtension(path) +
                   "' names no picture format brenvik-tool writes (.bmp or .png); name the file so, or say what to "
                   "write with --format bmp|png");
}

std::string outputName(const std::string& path) { return isStandardStream(path) ? "standard output" : path; }

void saveBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // Standard output has no target to rename over, so it bypasses the temporary file.
  if (isStandardStream(path))
    writeStandardOutput(bytes.data(), bytes.size());
  else
    writeWholeFile(path, bytes);
}

void savePicture(const std::string& path, const BmpPicture& picture, PictureFormat format) {
  std::vector<std::uint8_t> bytes;
  try {
    // Encoding finishes before the output is opened, so a failure here leaves an existing target
    // untouched.
    bytes = writePicture(picture, format);
  } catch (const PictureFailure& e) {
    failFile(outputName(path), e.what());
  } catch (const std::bad_alloc&) {
    failFile(outputName(path), "out of memory while writing the picture");
  }
  saveBytes(path, bytes);
}

BmpPicture flipRows(const BmpPicture& picture) {
  BmpPicture flipped = picture;
  // Flag and rows change together, so the picture looks the same when shown.
  flipped.topDown = !picture.topDown;
  const std::size_t stride = bgrRowStride(static_cast<std::uint64_t>(picture.width));
  // With 3 rows, row 0 takes row 2, row 1 stays and row 2 takes row 0. Whole strides are copied,
  // fill bytes included.
  for (int r = 0; r < picture.height; ++r)
    std::memcpy(flipped.pixels.data() + static_cast<std::size_t>(r) * stride,
                picture.pixels.data() + static_cast<std::size_t>(picture.height - 1 - r) * stride, stride);
  return flipped;
}

BmpPicture differencePicture(const BmpPicture& a, const BmpPicture& b, int gain) {
  BmpPicture diff = a;
  for (std::size_t i = 0; i < diff.pixels.size(); ++i) {
    // Widened to long so that the difference can be negative and the product does not wrap in a
    // byte. With gain 8, bytes 10 and 12 give 16, while 10 and 50 give 320, stored as 255.
    const long d = std::labs(long{a.pixels[i]} - long{b.pixels[i]}) * gain;
    diff.pixels[i] = static_cast<std::uint8_t>(std::min(d, 255L));
  }
  return diff;
}

}  // namespace brenvik
