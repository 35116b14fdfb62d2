#include "fuzz_inputs.h"
#include "picture_checks.h"

#include "input_file.h"
#include "picture_files.h"
#include "tool_error.h"

#include <brenvik/io/picture_file.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <vector>

namespace brenvik::fuzz {

namespace {

// Writes `bytes` into `fd` in pieces of `piece` bytes, letting the reader
// run between them, so that it gets short reads; then closes `fd`. A reader
// that stopped reading (and closed its end) ends the writing.
void writeInPieces(int fd, const std::vector<std::uint8_t>& bytes, std::size_t piece) {
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + at, std::min(piece, bytes.size() - at));
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
    ::sched_yield();
  }
  ::close(fd);
}

}  // namespace

void runStreamReaderInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return;
  static const bool setUp = [] {
    std::signal(SIGPIPE, SIG_IGN);  // a reader that stops early closes its end
    quietRun() = true;              // no notes on standard error
    return true;
  }();
  (void)setUp;
  const int mode = data[0] % 3;
  const std::size_t piece = std::size_t{1} + data[1];
  const std::vector<std::uint8_t> body(data + 3, data + size);
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) std::abort();
  std::thread writer(writeInPieces, pipeFds[1], std::cref(body), piece);
  // The pipe is the reader's standard input, as in `cat f | brenvik-tool ...`.
  const int saved = ::dup(0);
  if (saved == -1 || ::dup2(pipeFds[0], 0) == -1) std::abort();
  ::close(pipeFds[0]);
  try {
    if (mode == 0) {
      // A picture, within a pixel limit of up to 2^20.
      const std::uint64_t maxPixels = std::uint64_t{data[2]} * data[2] * 16 + 1;
      const InputFile input("-");
      BmpPicture picture;
      try {
        picture = loadPicture(input, {maxPixels, false});
      } catch (const ToolError&) {
        picture = {};
      }
      if (!picture.pixels.empty() || picture.width != 0) {
        checkBgrPixelArray(picture);
        if (static_cast<std::uint64_t>(picture.width) * static_cast<std::uint64_t>(picture.height) > maxPixels)
          std::abort();
        // The bytes read from memory give the same picture.
        try {
          const BmpPicture fromMemory = readPicture(body);
          if (fromMemory.width != picture.width || fromMemory.height != picture.height ||
              fromMemory.topDown != picture.topDown || fromMemory.pixels != picture.pixels)
            std::abort();
        } catch (const PictureFailure&) {
        }
      }
    } else if (mode == 1) {
      // The headers of a stream, as info reads them: exactly its first
      // streamHeaderBytes bytes, or all of a shorter one.
      std::vector<std::uint8_t> head;
      const bool ended = !readStreamTo(0, "standard input", head, streamHeaderBytes);
      const std::size_t expected = std::min<std::size_t>(body.size(), streamHeaderBytes);
      if (ended != (body.size() < streamHeaderBytes) || head.size() != expected ||
          !std::equal(head.begin(), head.end(), body.begin()))
        std::abort();
      try {
        (void)streamPictureInfo(head, ended);
      } catch (const PictureFailure&) {
      }
    } else {
      // A stream kept in an anonymous file, up to a limit.
      const std::uint64_t most = (std::uint64_t{data[2]} * 977) % (body.size() + 1);
      const AnonymousFile kept;
      const std::uint64_t copied = copyStream(0, "standard input", kept.fd, most);
      std::vector<std::uint8_t> back(static_cast<std::size_t>(copied));
      if (copied != most || ::pread(kept.fd, back.data(), back.size(), 0) != static_cast<ssize_t>(back.size()) ||
          !std::equal(back.begin(), back.end(), body.begin()))
        std::abort();
    }
  } catch (const ToolError&) {
  }
  ::dup2(saved, 0);  // the pipe's end goes: a writer still writing stops
  ::close(saved);
  writer.join();
}

}  // namespace brenvik::fuzz
