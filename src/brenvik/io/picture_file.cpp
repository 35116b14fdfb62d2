/*
 * Turns an input path, descriptor or byte span into a decoded picture, and a picture back into
 * file bytes. The input class holds either a mapping or an owned buffer behind one pointer and
 * size, so the parsing below it sees a plain span and need not know which. Headers are parsed
 * first, which settles the format by signature, and that format then picks the decoder. Failures
 * of the readers, which come back as values, are turned into exceptions here; an input that cannot
 * be opened throws the path-naming kind instead.
 */
#include <brenvik/io/picture_file.h>

#include <brenvik/io/bmp_writer.h>
#include <brenvik/io/file_error.h>
#include <brenvik/io/png_writer.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

namespace brenvik {

const char* pictureErrorMessage(PictureError error) {
  switch (error) {
    case PictureError::bmpRefused: return "BMP file refused";
    case PictureError::pngRefused: return "PNG file refused";
    case PictureError::notAPicture: return "not a BMP or PNG file";
    case PictureError::fileTooShort: return "file too short for a BMP or PNG file";
    case PictureError::readFailed: return fileErrorMessage(FileError::readFailed);
    case PictureError::isADirectory: return fileErrorMessage(FileError::isADirectory);
    case PictureError::cannotMakePngEncoder: return "cannot make a PNG encoder";
    case PictureError::pngEncodingFailed: return "PNG encoding failed";
  }
  return "unknown error";
}

namespace {

// A refusal returns the reader's message alone. For the other errors the PNG reason comes first
// and the errno text last, each added only when it is set.
std::string failureText(PictureError error, BmpError bmp, const PngFailure& png, int osError) {
  if (error == PictureError::bmpRefused) return bmpErrorMessage(bmp);
  if (error == PictureError::pngRefused) return pngErrorMessage(png);
  std::string text = pictureErrorMessage(error);
  if (png.error != PngError::none) text += std::string(": ") + pngErrorMessage(png);
  if (osError != 0) text += std::string(": ") + std::strerror(osError);
  return text;
}

}  // namespace

PictureFailure::PictureFailure(BmpError bmp)
    : std::runtime_error(failureText(PictureError::bmpRefused, bmp, {}, 0)),
      error(PictureError::bmpRefused),
      bmp(bmp) {}

PictureFailure::PictureFailure(const PngFailure& png)
    : std::runtime_error(failureText(PictureError::pngRefused, BmpError::none, png, 0)),
      error(PictureError::pngRefused),
      png(png) {}

// The base is built before the members, so the text has to come from the parameters, which hide
// the members of the same names here.
PictureFailure::PictureFailure(PictureError error, int osError, const PngFailure& png)
    : std::runtime_error(failureText(error, BmpError::none, png, osError)), error(error), png(png), osError(osError) {}

const char* pictureFormatName(PictureFormat format) { return format == PictureFormat::png ? "PNG" : "BMP"; }

std::string pictureNameExtension(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  // A leading dot names a hidden file, not an extension (".bmp" alone has none).
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  // The comparison also rejects a dot in a folder's name: "a.b/c" has its last dot at 1 and its
  // name starting at 4, so it has no extension. "x/a.bmp.tmp" gives ".tmp".
  if (dot == std::string::npos || dot <= nameStart) return "";
  return path.substr(dot);
}

std::optional<PictureFormat> pictureFormatForName(const std::string& path) {
  std::string extension = pictureNameExtension(path);
  // tolower is undefined for negative values other than EOF, which a plain char above 127 can be,
  // hence the cast to unsigned char.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension.empty() || extension == ".bmp") return PictureFormat::bmp;
  if (extension == ".png") return PictureFormat::png;
  return std::nullopt;
}

InputBytes::InputBytes(std::vector<std::uint8_t> bytes) : owned_(std::move(bytes)) {
  data_ = owned_.data();
  size_ = owned_.size();
}

// The member defaults leave mapping_ null, so the assignment finds nothing of its own to unmap.
InputBytes::InputBytes(InputBytes&& other) noexcept { *this = std::move(other); }

InputBytes& InputBytes::operator=(InputBytes&& other) noexcept {
  if (this == &other) return *this;
  // Must come before size_ is replaced, as munmap needs the old mapping's length.
  if (mapping_ != nullptr) ::munmap(mapping_, size_);
  owned_ = std::move(other.owned_);
  mapping_ = std::exchange(other.mapping_, nullptr);
  size_ = std::exchange(other.size_, 0);
  // Exactly one source backs the bytes: the mapping when there is one, else the vector just taken
  // over.
  data_ = mapping_ != nullptr ? static_cast<const std::uint8_t*>(mapping_) : owned_.data();
  other.data_ = nullptr;
  return *this;
}

InputBytes::~InputBytes() {
  if (mapping_ != nullptr) ::munmap(mapping_, size_);
}

void InputBytes::readIn(std::span<const std::uint8_t> part) const {
  if (part.empty() || mapping_ == nullptr) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  // madvise wants a page-aligned start, so it is rounded down: with 4096-byte pages, 0x5123
  // becomes 0x5000. The end may stay unaligned.
  const auto from = reinterpret_cast<std::uintptr_t>(part.data()) & ~(page - 1);
  const auto to = reinterpret_cast<std::uintptr_t>(part.data() + part.size());
#ifdef MADV_POPULATE_READ
  // Returns once the pages are present. A kernel that does not know this advice refuses it, and
  // the call below then only starts the reading ahead.
  if (::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_READ) == 0) return;
#endif
  ::madvise(reinterpret_cast<void*>(from), to - from, MADV_WILLNEED);
}

void InputBytes::letGo(std::span<const std::uint8_t> part) const {
  if (part.empty() || mapping_ == nullptr) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  // Rounded inwards, unlike readIn, so that neighbouring bytes on a shared page stay: 0x5123 to
  // 0x8010 lets go of 0x6000 to 0x8000. A part within one page gives an end below the start, and
  // nothing is done.
  const auto from = (reinterpret_cast<std::uintptr_t>(part.data()) + page - 1) & ~(page - 1);
  const auto to = reinterpret_cast<std::uintptr_t>(part.data() + part.size()) & ~(page - 1);
  // A private mapping never written to: its pages come back from the file.
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

InputBytes InputBytes::fromDescriptor(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) throw PictureFailure(PictureError::readFailed, errno);
  if (S_ISDIR(status.st_mode)) throw PictureFailure(PictureError::isADirectory);
  if (S_ISREG(status.st_mode)) {
    InputBytes input;
    // mmap refuses a length of zero, so an empty file becomes an empty input without a mapping.
    if (status.st_size == 0) return input;
    void* mapping = ::mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapping == MAP_FAILED) throw PictureFailure(PictureError::readFailed, errno);
    // From here the destructor owns the mapping; it needs mapping_ and size_ set together.
    input.mapping_ = mapping;
    input.data_ = static_cast<const std::uint8_t*>(mapping);
    input.size_ = static_cast<std::size_t>(status.st_size);
    return input;
  }
  // A stream: read to its end. A descriptor opened without blocking (a pipe
  // without a writer yet) is waited on.
  const int flags = ::fcntl(fd, F_GETFL);
  // The flag belongs to the open file description, so the change also shows through duplicates of
  // fd and outlasts this call.
  if (flags != -1 && (flags & O_NONBLOCK) != 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::vector<std::uint8_t> bytes;
  std::size_t got = 0;
  for (;;) {
    // Keeps at least 65536 bytes free for each read: the buffer starts at 65536 and doubles to
    // 131072 after the first bytes arrive.
    if (bytes.size() - got < 65536) bytes.resize(std::max<std::size_t>(bytes.size() * 2, 65536));
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw PictureFailure(PictureError::readFailed, errno);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Drops the unused tail, so that size() counts only bytes that were read.
  bytes.resize(got);
  return InputBytes(std::move(bytes));
}

InputBytes InputBytes::fromPath(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd == -1) throw FileFailure(FileError::cannotOpen, path, errno);
  try {
    struct stat status {};
    if (::fstat(fd, &status) != 0) throw FileFailure(FileError::readFailed, path, errno);
    // Checked here as well as in fromDescriptor, because only this function can name the path.
    if (S_ISDIR(status.st_mode)) throw FileFailure(FileError::isADirectory, path, EISDIR);
    InputBytes input = fromDescriptor(fd);
    ::close(fd);
    // A mapping outlives its descriptor and a stream is already in memory, so the input stays
    // valid after the close.
    return input;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

PictureInfo readPictureInfo(std::span<const std::uint8_t> bytes) {
  PictureInfo info;
  if (hasPngSignature(bytes.data(), bytes.size())) {
    info.format = PictureFormat::png;
    if (const PngFailure f = readPngHeader(bytes.data(), bytes.size(), info.png); f.error != PngError::none)
      throw PictureFailure(f);
    info.width = static_cast<int>(info.png.width);
    info.height = static_cast<int>(info.png.height);
    return info;
  }
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
    if (const BmpError e = readBmpHeaders(bytes.data(), bytes.size(), info.bmp); e != BmpError::none)
      throw PictureFailure(e);
    info.width = info.bmp.biWidth;
    // A top-down BMP stores its height negated: -480 gives 480 rows. Negating in 64 bits cannot
    // overflow.
    info.height = static_cast<int>(info.bmp.topDown ? -std::int64_t{info.bmp.biHeight} : info.bmp.biHeight);
    info.topDown = info.bmp.topDown;
    return info;
  }
  throw PictureFailure(bytes.size() < 2 ? PictureError::fileTooShort : PictureError::notAPicture);
}

BmpPicture readPicture(std::span<const std::uint8_t> bytes, PictureInfo* info, std::uint64_t pixelByteLimit) {
  PictureInfo localInfo;
  PictureInfo& fields = info != nullptr ? *info : localInfo;
  // Assigned only when the headers pass, so a refused header leaves the caller's info as it was.
  // The caller's pixelByteLimit plays no part until the decoding below.
  fields = readPictureInfo(bytes);
  BmpPicture picture;
  if (fields.format == PictureFormat::png) {
    if (const PngFailure f = decodePng(bytes.data(), bytes.size(), picture, &fields.png, pixelByteLimit);
        f.error != PngError::none)
      throw PictureFailure(f);
  } else if (const BmpError e = decodeBmp(bytes.data(), bytes.size(), picture, &fields.bmp, pixelByteLimit);
             e != BmpError::none) {
    throw PictureFailure(e);
  }
  return picture;
}

BmpPicture readPictureFile(const std::string& path, PictureInfo* info) {
  // Must stay alive through the decoding, since bytes() only points into it.
  const InputBytes input = InputBytes::fromPath(path);
  return readPicture(input.bytes(), info);
}

std::vector<std::uint8_t> writePicture(const BmpPicture& picture, PictureFormat format) {
  return format == PictureFormat::png ? encodePng(picture) : encodeBmp(picture);
}

}  // namespace brenvik
