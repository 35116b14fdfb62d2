#include <brenvik/codestream/code_buffer.h>

#include <brenvik/failure.h>

#include <unistd.h>

#include <cerrno>

namespace brenvik {

CodeBuffer codeBuffer{};

namespace {

constexpr std::int32_t valueLimit = std::int32_t{1} << 30;
constexpr const char* truncatedCode = "code file ends inside a picture";

// Refills codeBytes from the file's current position, at most 1024 bytes and
// never beyond codeFileEnd. The buffer is marked empty first, so that after a
// failure no byte of an earlier refill can be taken again.
void refill(int file, const char* context) {
  codeBuffer.lastReadCount = 0;
  codeBuffer.codePos = codeBufferSize;
  const off_t position = ::lseek(file, 0, SEEK_CUR);
  if (position < 0) reportFailure("cannot query the position in the code file");
  const off_t available = static_cast<off_t>(codeBuffer.codeFileEnd) - position;
  if (available <= 0) reportFailure(truncatedCode);
  const size_t wanted = available < codeBufferSize ? static_cast<size_t>(available) : size_t{codeBufferSize};
  ssize_t n;
  do {
    n = ::read(file, codeBuffer.codeBytes.data(), wanted);
  } while (n < 0 && errno == EINTR);
  if (n < 0) reportFailure(context);
  if (n == 0) reportFailure(truncatedCode);
  codeBuffer.lastReadCount = static_cast<std::int32_t>(n);
  codeBuffer.codePos = 0;
}

}  // namespace

void flushCodeBuffer(int file, const char* context) {
  const std::int32_t count = codeBuffer.codePos;
  if (count < 0 || count > codeBufferSize) reportFailure("code buffer position out of range");
  std::int32_t done = 0;
  do {
    const ssize_t n = ::write(file, codeBuffer.codeBytes.data() + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (n == 0 && count > 0)) reportFailure(context);
    done += static_cast<std::int32_t>(n);
  } while (done < count);
  codeBuffer.codePos = 0;
}

void writeSignedCode(int file, std::int32_t v, const char* context) {
  if (v >= valueLimit || v <= -valueLimit) reportFailure("coefficient out of range");
  std::uint32_t u = v >= 0 ? 2u * static_cast<std::uint32_t>(v) : 1u + 2u * static_cast<std::uint32_t>(-v);
  do {
    std::uint8_t b = static_cast<std::uint8_t>(u & 0x7Fu);
    u >>= 7;
    if (u != 0) b |= 0x80u;
    // Lazy write-out: only a byte that meets a full buffer sends it to the file.
    if (codeBuffer.codePos >= codeBufferSize) flushCodeBuffer(file, context);
    codeBuffer.codeBytes[static_cast<size_t>(codeBuffer.codePos)] = b;
    ++codeBuffer.codePos;
  } while (u != 0);
}

int readSignedCode(int file, std::int32_t* value, const char* context) {
  std::uint32_t u = 0;
  int shift = 0;
  int count = 0;
  for (;;) {
    // The buffer is used up at 1024 and also where the last refill ended: a
    // short refill leaves no valid bytes beyond lastReadCount.
    if (codeBuffer.codePos < 0 || codeBuffer.codePos >= codeBufferSize ||
        codeBuffer.codePos >= codeBuffer.lastReadCount)
      refill(file, context);
    const std::uint8_t b = codeBuffer.codeBytes[static_cast<size_t>(codeBuffer.codePos)];
    ++codeBuffer.codePos;
    ++count;
    const std::uint32_t group = b & 0x7Fu;
    if (count == 5) {
      if (b & 0x80u) reportFailure("code word longer than five bytes");
      // The fifth group carries bits 28..30 of a 31-bit code number.
      if (group > 0x07u) reportFailure("code word out of range");
    }
    u |= group << shift;
    if (!(b & 0x80u)) break;
    shift += 7;
  }
  *value = (u & 1u) ? -static_cast<std::int32_t>(u >> 1) : static_cast<std::int32_t>(u >> 1);
  return count;
}

}  // namespace brenvik
