// Picture files of brenvik::io: BMP and PNG, told apart by their signature
// on input and by the file name's extension on output, read from memory or
// from a path, and written to bytes.
//
// Reading from a path maps a regular file (nothing is read that the picture
// does not need: a short picture followed by a long tail costs the picture);
// anything else (a pipe, standard input) is read to its end first.
#pragma once

#include <brenvik/io/bmp_reader.h>
#include <brenvik/io/file_error.h>
#include <brenvik/io/png_reader.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace brenvik {

// Why a picture file could not be read or made.
enum class PictureError : int {
  bmpRefused,            // bmp says why
  pngRefused,            // png says why
  notAPicture,           // neither a BMP's nor a PNG's signature
  fileTooShort,          // under the two bytes that tell the format
  readFailed,            // osError says why
  isADirectory,          // an input that is a folder
  cannotMakePngEncoder,  // png says why
  pngEncodingFailed,     // png says why
};

const char* pictureErrorMessage(PictureError error);

// Thrown by the picture file steps. what() is the reason without the file's
// name: the reader's message for a refused file ("PNG file cut short"), else
// the error's message, followed by ": " and the reason it names ("read
// failed: Input/output error").
struct PictureFailure : std::runtime_error {
  explicit PictureFailure(BmpError bmp);
  explicit PictureFailure(const PngFailure& png);
  explicit PictureFailure(PictureError error, int osError = 0, const PngFailure& png = {});
  PictureError error;
  BmpError bmp = BmpError::none;
  PngFailure png;
  int osError = 0;  // errno
};

enum class PictureFormat { bmp, png };

const char* pictureFormatName(PictureFormat format);

// The format an output's name chooses: BMP for ".bmp", PNG for ".png" (in
// any case), BMP for a name without an extension (a device, /dev/stdout, a
// pipe's /dev/fd/N); none for any other extension (".jpg", ".bmp.tmp"), which
// a writer refuses unless it is told the format.
std::optional<PictureFormat> pictureFormatForName(const std::string& path);

// The extension pictureFormatForName looked at (".jpg"), "" for none.
std::string pictureNameExtension(const std::string& path);

// The bytes of an input file: a read-only mapping of a regular file, or the
// whole of a stream read into memory. Move-only.
class InputBytes {
 public:
  InputBytes() = default;
  explicit InputBytes(std::vector<std::uint8_t> bytes);  // held in memory
  InputBytes(InputBytes&& other) noexcept;
  InputBytes& operator=(InputBytes&& other) noexcept;
  ~InputBytes();

  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  // A mapping is read only where it is touched, so a long tail after what
  // is needed costs nothing; this reads the pages of `part` (a part of
  // bytes()) in at once. Nothing to do for bytes held in memory.
  void readIn(std::span<const std::uint8_t> part) const;
  // Lets go of the mapped pages that lie wholly inside `part`: they leave
  // the process's memory (the file keeps them) and are read again if
  // touched. Nothing to do for bytes held in memory.
  void letGo(std::span<const std::uint8_t> part) const;

  // Maps the regular file open on `fd` (size from fstat), or reads the
  // stream on `fd` to its end; `fd` stays open. Throws PictureFailure.
  static InputBytes fromDescriptor(int fd);
  // Opens `path` (not blocking on a pipe without a writer) and takes it as
  // fromDescriptor does. Throws FileFailure (file_error.h) naming the path
  // when it cannot be opened or is a folder, PictureFailure when a read fails.
  static InputBytes fromPath(const std::string& path);

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  void* mapping_ = nullptr;  // munmap'ed when set
  std::vector<std::uint8_t> owned_;
};

// The header fields of a picture file, read without decoding a pixel.
struct PictureInfo {
  PictureFormat format = PictureFormat::bmp;
  int width = 0;
  int height = 0;        // rows, positive
  bool topDown = false;  // the rows as the picture is coded (a PNG as a bottom-up BMP)
  BmpInfo bmp;           // for a BMP
  PngInfo png;           // for a PNG
};

// The largest 24-bit pixel array the readers make, and the default limit on
// the pixel count of a picture (2^28, about 268 million pixels): a few bytes
// of a file can claim a huge picture, and this one is checked before any
// allocation. 0 means no limit beyond the readers' own.
inline constexpr std::uint64_t defaultMaxPixels = std::uint64_t{1} << 28;

// Reads the headers of a BMP or PNG file held in memory (the format by its
// signature). Throws PictureFailure: the reader's message for a refused
// header, "not a BMP or PNG file" for anything else.
PictureInfo readPictureInfo(std::span<const std::uint8_t> bytes);

// Decodes a BMP or PNG file held in memory. Throws PictureFailure.
BmpPicture readPicture(std::span<const std::uint8_t> bytes, PictureInfo* info = nullptr,
                       std::uint64_t pixelByteLimit = maxPixelArrayBytes);

// The same, from a path: FileFailure when it cannot be opened.
BmpPicture readPictureFile(const std::string& path, PictureInfo* info = nullptr);

// A picture as the bytes of a file of the given format (BMP: the canonical
// 24-bit form; PNG: 8-bit RGB).
std::vector<std::uint8_t> writePicture(const BmpPicture& picture, PictureFormat format);

}  // namespace brenvik
