// encode and decode: a BMP to a coded file and back.
#include "coded_file.h"
#include "commands.h"
#include "engine_calls.h"
#include "output_file.h"
#include "tool_error.h"

#include <brenvik/codec/picture_codec.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace brenvik {

namespace {

// The engine keeps file offsets and the code length in signed 32 bits.
constexpr std::uint64_t largestCodeFile = INT32_MAX;

const char* rowOrderName(bool topDown) { return topDown ? "top-down" : "bottom-up"; }

double bitsPerPixel(std::uint64_t codeBytes, int width, int height) {
  return static_cast<double>(codeBytes) * 8.0 / (static_cast<double>(width) * height);
}

// An open input file, closed when the object goes.
struct InputFd {
  // Non-blocking, so that a pipe with no writer is refused below instead of
  // waiting forever in open; reads of a regular file are not affected.
  explicit InputFd(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
    if (fd == -1) failFile(path, std::string("cannot open: ") + std::strerror(errno));
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
      ::close(fd);
      failFile(path, "not a regular file");
    }
    size = static_cast<std::uint64_t>(status.st_size);
  }
  ~InputFd() { ::close(fd); }
  InputFd(const InputFd&) = delete;
  InputFd& operator=(const InputFd&) = delete;
  int fd;
  std::uint64_t size = 0;
};

// Copies `count` bytes of code from the start of `from` to `out`.
void copyCode(int from, std::uint64_t count, OutputFile& out) {
  std::vector<std::uint8_t> buffer(std::size_t{1} << 16);
  for (off_t at = 0; count > 0;) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, buffer.size()));
    const ssize_t n = ::pread(from, buffer.data(), wanted, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw ToolError(std::string("cannot read back the code from memory: ") + std::strerror(n < 0 ? errno : EIO));
    out.write(buffer.data(), static_cast<std::size_t>(n));
    at += n;
    count -= static_cast<std::uint64_t>(n);
  }
}

}  // namespace

int runEncode(const EncodeOptions& options) {
  refuseOverwritingInputs(options.output, {options.input});
  const BmpPicture picture = loadBmp(options.input);
  describeBgrPicture(picture);
  buildRdctMatrixOnce();
  OutputFile out(options.output);
  // Only a regular file tells the code length by its position and takes the
  // header afterwards (a pipe cannot seek; /dev/null stays at 0): for
  // anything else the code goes to memory first.
  std::optional<MemoryFile> memory;
  struct stat output {};
  if (::fstat(out.fd(), &output) != 0 || !S_ISREG(output.st_mode)) memory.emplace();
  const int codeFd = memory ? memory->fd : out.fd();
  const std::size_t headerSize = options.raw ? 0 : codedFileHeaderSize;
  const std::size_t headerBefore = memory ? 0 : headerSize;  // header bytes in codeFd before the code
  std::uint8_t header[codedFileHeaderSize] = {};
  out.write(header, headerBefore);  // filled in once the code length is known
  {
    EngineCall call(options.input, "encoding");
    encodePicture(codeFd, picture.pixels.data(), picture.width, picture.height);
  }
  const off_t end = ::lseek(codeFd, 0, SEEK_CUR);
  if (end < 0) failFile(options.output, std::string("write failed: ") + std::strerror(errno));
  const std::uint64_t codeBytes = static_cast<std::uint64_t>(end) - headerBefore;
  if (headerSize + codeBytes > largestCodeFile)
    failFile(options.output, "code file over 2^31 - 1 bytes, too large for the decoder");
  if (!options.raw) {
    CodedFileHeader fields;
    fields.width = picture.width;
    fields.height = picture.topDown ? -picture.height : picture.height;
    fields.codeBytes = codeBytes;
    storeCodedFileHeader(fields, header);
    if (memory)
      out.write(header, headerSize);
    else if (::pwrite(out.fd(), header, headerSize, 0) != static_cast<ssize_t>(headerSize))
      failFile(options.output, std::string("write failed: ") + std::strerror(errno));
  }
  if (memory) copyCode(memory->fd, codeBytes, out);
  out.commit();
  std::printf("%s: %d x %d %s, %" PRIu64 " code bytes, %.3f bits per pixel\n", options.output.c_str(),
              picture.width, picture.height, rowOrderName(picture.topDown), codeBytes,
              bitsPerPixel(codeBytes, picture.width, picture.height));
  return 0;
}

int runDecode(const DecodeOptions& options) {
  refuseOverwritingInputs(options.output, {options.input});
  InputFd in(options.input);
  BmpPicture picture;
  std::uint64_t codeStart = 0, codeBytes = 0;
  if (options.raw) {
    if (options.width <= 0 || options.height == 0 || options.height == INT32_MIN)
      failFile(options.input, "--width and --height must give a picture of at least 1 x 1");
    picture.width = options.width;
    picture.height = options.height < 0 ? -options.height : options.height;
    picture.topDown = options.height < 0;
    const auto width = static_cast<std::uint64_t>(picture.width);
    if (width > maxPictureWidth || static_cast<std::uint64_t>(picture.height) > maxPixelArrayBytes / bgrRowStride(width))
      failFile(options.input, "picture too large (over 67108863 pixels wide, or 24-bit pixel array over 2^31 bytes)");
    codeBytes = in.size;
    const std::uint64_t fewest = coefficientCount(width, static_cast<std::uint64_t>(picture.height));
    if (codeBytes < fewest) {
      failFile(options.input, "stream too short for a " + std::to_string(picture.width) + " x " +
                                  std::to_string(picture.height) + " picture (" + std::to_string(codeBytes) +
                                  " bytes, at least " + std::to_string(fewest) + " needed)");
    }
  } else {
    std::uint8_t header[codedFileHeaderSize];
    const ssize_t got = ::pread(in.fd, header, sizeof header, 0);
    if (got < 0) failFile(options.input, std::string("read failed: ") + std::strerror(errno));
    CodedFileHeader fields;
    const CodedFileError error = parseCodedFileHeader(header, static_cast<std::size_t>(got), in.size, fields);
    if (error != CodedFileError::none) failFile(options.input, codedFileErrorMessage(error));
    picture.width = fields.width;
    picture.height = fields.height < 0 ? -fields.height : fields.height;
    picture.topDown = fields.height < 0;
    codeStart = codedFileHeaderSize;
    codeBytes = fields.codeBytes;
  }
  if (codeStart + codeBytes > largestCodeFile) failFile(options.input, "code file over 2^31 - 1 bytes");
  picture.pixels.assign(bgrRowStride(static_cast<std::uint64_t>(picture.width)) * static_cast<std::uint64_t>(picture.height), 0);
  describeBgrPicture(picture);
  buildRdctMatrixOnce();
  if (::lseek(in.fd, static_cast<off_t>(codeStart), SEEK_SET) < 0)
    failFile(options.input, std::string("read failed: ") + std::strerror(errno));
  std::int32_t end = 0;
  {
    EngineCall call(options.input, "decoding");
    end = decodePicture(in.fd, picture.pixels.data(), picture.width, picture.height);
  }
  if (end < 0 || static_cast<std::uint64_t>(end) != codeStart + codeBytes) {
    const std::string size = std::to_string(picture.width) + " x " + std::to_string(picture.height);
    if (options.raw)
      failFile(options.input, "stream is not the code of a " + size + " picture (" +
                                  std::to_string(static_cast<std::int64_t>(codeBytes) - end) +
                                  " bytes left over; wrong --width or --height?)");
    failFile(options.input, "code stream does not end where the header says: the file is damaged");
  }
  saveBmp(options.output, picture);
  std::printf("%s: %d x %d %s\n", options.output.c_str(), picture.width, picture.height,
              rowOrderName(picture.topDown));
  return 0;
}

}  // namespace brenvik
