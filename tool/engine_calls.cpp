/*
 * Prepares engine-wide state: a global header record that describes the picture's layout, and the
 * RDCT matrix, whose printed report is sent to standard error by swapping descriptor 1 while the
 * matrix is built.
 */
#include "engine_calls.h"

#include <brenvik/frontend/picture_headers.h>
#include <brenvik/transform/rdct_matrix.h>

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
  // Text already buffered for standard output must leave before descriptor 1 is redirected, or it
  // would come out on standard error.
  std::fflush(stdout);
  std::fflush(stderr);
  const int savedStdout = ::dup(1);
  if (savedStdout == -1 || ::dup2(2, 1) == -1) {
    // No descriptor left to redirect with: the header goes where it always goes.
    if (savedStdout != -1) ::close(savedStdout);
    buildRdctMatrix();
    std::printf("\n");
    return;
  }
  buildRdctMatrix();
  // The report has to be flushed before descriptor 1 is restored, or it would land among the
  // results.
  std::fflush(stdout);
  ::dup2(savedStdout, 1);
  ::close(savedStdout);
  std::fprintf(stderr, "\n");
}

}  // namespace brenvik
