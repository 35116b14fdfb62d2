#include <brenvik/codestream/code_buffer.h>

#include <brenvik/codestream/detail/code_word.h>
#include <brenvik/failure.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace brenvik {

CodeBuffer codeBuffer{};

namespace {

// A refill read that reports an error: what failed (the caller's context, or
// by default the code file's read) and the system's reason.
[[noreturn]] void reportReadError(const char* context, int error) {
  const std::string what = *context != '\0' ? context : "cannot read the code file";
  reportFailure((what + ": " + std::strerror(error)).c_str());
}

}  // namespace

void refillCodeBuffer(int file, const char* context) {
  codeBuffer.lastReadCount = 0;
  codeBuffer.codePos = codeBufferSize;
  const off_t position = ::lseek(file, 0, SEEK_CUR);
  if (position < 0) reportFailure("cannot query the position in the code file");
  fillCodeBuffer(file, position, context);
}

std::int32_t fillCodeBuffer(int file, off_t position, const char* context) {
  // With codeFileEnd 3000 and position 2048, 952 bytes are wanted; at position 3000 the picture is
  // reported as truncated without a read.
  const off_t available = static_cast<off_t>(codeBuffer.codeFileEnd) - position;
  if (available <= 0) reportFailure(truncatedCodeFile);
  const size_t wanted = available < codeBufferSize ? static_cast<size_t>(available) : size_t{codeBufferSize};
  ssize_t n;
  do {
    n = ::read(file, codeBuffer.codeBytes.data(), wanted);
  } while (n < 0 && errno == EINTR);
  if (n < 0) reportReadError(context, errno);
  if (n == 0) reportFailure(truncatedCodeFile);
  // A short read is accepted: this count bounds what may be taken, and the next refill carries on
  // from the file's new position.
  codeBuffer.lastReadCount = static_cast<std::int32_t>(n);
  codeBuffer.codePos = 0;
  return codeBuffer.lastReadCount;
}

void flushCodeBuffer(int file, const char* context) {
  const std::int32_t count = codeBuffer.codePos;
  if (count < 0 || count > codeBufferSize) reportFailure("code buffer position out of range");
  std::int32_t done = 0;
  // The body runs once even for a count of 0, which is why a write of 0 bytes is an error only
  // when bytes were waiting.
  do {
    const ssize_t n = ::write(file, codeBuffer.codeBytes.data() + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (n == 0 && count > 0)) reportFailure(context);
    done += static_cast<std::int32_t>(n);
  } while (done < count);
  codeBuffer.codePos = 0;
}

void storeCodeBytes(int file, const std::uint8_t* bytes, std::size_t n, const char* context) {
  while (n > 0) {
    if (codeBuffer.codePos >= codeBufferSize) flushCodeBuffer(file, context);
    const std::size_t room = static_cast<std::size_t>(codeBufferSize - codeBuffer.codePos);
    const std::size_t k = n < room ? n : room;
    std::memcpy(codeBuffer.codeBytes.data() + codeBuffer.codePos, bytes, k);
    codeBuffer.codePos += static_cast<std::int32_t>(k);
    bytes += k;
    n -= k;
  }
}

void writeSignedCode(int file, std::int32_t v, const char* context) {
  if (v >= codeValueLimit || v <= -codeValueLimit) reportFailure("coefficient out of range");
  formCodeWord(codeNumberOf(v), [&](std::uint8_t b) {
    // Lazy write-out: only a byte that meets a full buffer sends it to the file.
    if (codeBuffer.codePos >= codeBufferSize) flushCodeBuffer(file, context);
    codeBuffer.codeBytes[static_cast<size_t>(codeBuffer.codePos)] = b;
    ++codeBuffer.codePos;
  });
}

int readSignedCode(int file, std::int32_t* value, const char* context) {
  return takeCodeWord(
      codeBuffer, [&] { refillCodeBuffer(file, context); }, value);
}

}  // namespace brenvik
