// Picture files refused, unreadable or not made: each failure carries its
// PictureError and what its message names, and says the same text as before
// anything was coded.
#include "support/test_support.h"

#include <brenvik/io/picture_file.h>
#include <brenvik/io/png_writer.h>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

namespace brenvik::testing {
namespace {

// Runs a table of failing steps through one loop: byte arrays given to readPicture, descriptors
// given to InputBytes::fromDescriptor, and an empty picture given to encodePng. Each step must
// throw a PictureFailure, whose codes and text are then compared with the row. The folder and pipe
// descriptors are opened before the table because its steps use them, and stay open until the loop
// has run.
TEST(PictureFile, EachFailureCarriesItsErrorAndReason) {
  ScratchDir dir;
  // A directory opens read-only without error, so the refusal has to come from fromDescriptor and
  // not from here.
  const int folder = ::open(dir.path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_NE(folder, -1);
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  // The returned closure holds its own copy of the bytes, since the parameter is gone by the time
  // the loop calls the step.
  const auto read = [](std::vector<std::uint8_t> bytes) { return [bytes] { readPicture(bytes); }; };
  struct Case {
    const char* name;
    std::function<void()> step;
    PictureError error;
    BmpError bmp;
    PngError png;
    // Zero except for the pipe, where reading from the write-only end gives EBADF.
    int osError;
    std::string message;
  };
  const std::vector<std::uint8_t> pngStart(pngSignature, pngSignature + 8);
  const Case cases[] = {
      {"a BMP cut inside its file header", read({'B', 'M', 0, 0, 0, 0}), PictureError::bmpRefused,
       BmpError::truncatedFileHeader, PngError::none, 0, "file too short for a BMP file header"},
      {"a PNG signature alone", read(pngStart), PictureError::pngRefused, BmpError::none, PngError::cutShort, 0,
       "PNG file cut short"},
      {"a GIF", read({'G', 'I', 'F', '8', '9', 'a'}), PictureError::notAPicture, BmpError::none, PngError::none, 0,
       "not a BMP or PNG file"},
      {"one byte", read({'B'}), PictureError::fileTooShort, BmpError::none, PngError::none, 0,
       "file too short for a BMP or PNG file"},
      {"a folder", [folder] { InputBytes::fromDescriptor(folder); }, PictureError::isADirectory, BmpError::none,
       PngError::none, 0, "is a directory"},
      {"a pipe's writing end", [&pipeEnds] { InputBytes::fromDescriptor(pipeEnds[1]); }, PictureError::readFailed,
       BmpError::none, PngError::none, EBADF, "read failed: Bad file descriptor"},
      {"a PNG of no pixels", [] { encodePng(BmpPicture{}); }, PictureError::pngEncodingFailed, BmpError::none,
       PngError::refusedByLibspng, 0, "PNG encoding failed: invalid image width"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.step();
      // Reached only if the step returned normally; the failure is non-fatal, so the remaining
      // rows still run.
      ADD_FAILURE() << "no failure";
    } catch (const PictureFailure& e) {
      EXPECT_EQ(e.error, c.error);
      EXPECT_EQ(e.bmp, c.bmp);
      EXPECT_EQ(e.png.error, c.png);
      EXPECT_EQ(e.osError, c.osError);
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  ::close(folder);
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
}

}  // namespace
}  // namespace brenvik::testing
