#include "engine_calls.h"

#include <brenvik/frontend/picture_headers.h>
#include <brenvik/transform/rdct_matrix.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace brenvik {

void describeBgrPicture(int width, int height, bool topDown) {
  const std::uint64_t pixelBytes = bgrRowStride(static_cast<std::uint64_t>(width)) * static_cast<std::uint64_t>(height);
  PictureHeaders h{};
  h.fileHeader.bfType = 0x4d42;  // "BM"
  // 54 is the 14-byte file header plus the 40-byte info header, with no palette between them and
  // the pixels.
  h.fileHeader.bfSize = static_cast<std::uint32_t>(54 + pixelBytes);
  h.fileHeader.bfOffBits = 54;
  h.infoHeader.biSize = 40;
  h.infoHeader.biWidth = width;
  h.infoHeader.biHeight = topDown ? -height : height;
  h.infoHeader.biPlanes = 1;
  h.infoHeader.biBitCount = 24;
  h.infoHeader.biSizeImage = static_cast<std::uint32_t>(pixelBytes);
  pictureHeaders = h;
}

void buildRdctMatrixOnStderr() {
  if (rdctMatrixBuilt()) return;
  std::fflush(stdout);
  std::fflush(stderr);
  // A quiet run sends the header nowhere (to standard error if /dev/null
  // cannot be opened).
  const int nowhere = quietRun() ? ::open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
  const int sink = nowhere != -1 ? nowhere : 2;
  const int savedStdout = ::dup(1);
  if (savedStdout == -1 || ::dup2(sink, 1) == -1) {
    // No descriptor left to redirect with: the header goes where it always goes.
    if (savedStdout != -1) ::close(savedStdout);
    if (nowhere != -1) ::close(nowhere);
    buildRdctMatrix();
    std::printf("\n");
    return;
  }
  buildRdctMatrix();
  std::fflush(stdout);
  ::dup2(savedStdout, 1);
  ::close(savedStdout);
  if (nowhere != -1) ::close(nowhere);
  if (!quietRun()) std::fprintf(stderr, "\n");
}

}  // namespace brenvik
