// The per-thread failure mode: by default a failure ends the process (the
// death tests of every subsystem pin that); under throwFailure it throws
// brenvik::Failure, prints nothing and leaves the engine ready for the next
// call.
#include "support/code_file_fixture.h"
#include "support/test_support.h"

#include <brenvik/brenvik.h>
#include <brenvik/failure.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace brenvik::testing {
namespace {

class FailureModeTest : public CodeFileTest {
 protected:
  void SetUp() override {
    CodeFileTest::SetUp();
    pictureHeaders = PictureHeaders{};
    pictureHeaders.infoHeader.biBitCount = 24;
    captureStdout([] { buildRdctMatrix(); });
  }

  // Codes a 13x11 picture of varied bytes at the file's start.
  std::vector<std::uint8_t> codeTestPicture() {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(rowStride(13)) * 11);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 37 % 251);
    encodePicture(file, pixels.data(), 13, 11);
    return pixels;
  }

  std::vector<std::uint8_t> decodeFromStart() {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(rowStride(13)) * 11, 0);
    ::lseek(file, 0, SEEK_SET);
    decodePicture(file, out.data(), 13, 11);
    return out;
  }
};

TEST_F(FailureModeTest, ADamagedCodeThrowsSilentlyAndTheNextDecodeIsRight) {
  codeTestPicture();
  const std::vector<std::uint8_t> expected = decodeFromStart();

  // A second file whose first code word runs over five bytes.
  const std::string damagedPath = scratch.file("damaged");
  writeFileBytes(damagedPath, std::vector<std::uint8_t>(2000, 0x80));
  const int damaged = ::open(damagedPath.c_str(), O_RDONLY);
  ASSERT_GE(damaged, 0);
  std::vector<std::uint8_t> scratchPixels(expected.size(), 0);
  std::string message;
  const std::string printed = captureStdout([&] {
    try {
      ScopedFailureMode guard(FailureMode::throwFailure);
      decodePicture(damaged, scratchPixels.data(), 13, 11);
    } catch (const Failure& failure) {
      message = failure.what();
    }
  });
  ::close(damaged);
  EXPECT_EQ(message, "code word longer than five bytes");
  EXPECT_EQ(printed, "");
  // The code buffer is back at its start state, and the mode at the default.
  const CodeBuffer fresh{};
  EXPECT_EQ(std::memcmp(&codeBuffer, &fresh, sizeof fresh), 0);
  EXPECT_EQ(failureMode(), FailureMode::exitProcess);

  EXPECT_EQ(decodeFromStart(), expected);
}

TEST_F(FailureModeTest, EveryFailureOfTheEngineIsThrownWithItsText) {
  codeTestPicture();
  const off_t codeEnd = ::lseek(file, 0, SEEK_CUR);
  ASSERT_EQ(::ftruncate(file, codeEnd - 1), 0);  // the code's last byte cut off
  ScopedFailureMode guard(FailureMode::throwFailure);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(rowStride(13)) * 11, 0);
  ::lseek(file, 0, SEEK_SET);
  EXPECT_THROW(
      {
        try {
          decodePicture(file, out.data(), 13, 11);
        } catch (const Failure& failure) {
          EXPECT_STREQ(failure.what(), "code file ends inside a picture");
          throw;
        }
      },
      Failure);
  pictureHeaders.infoHeader.biBitCount = 8;
  EXPECT_THROW(encodePicture(file, out.data(), 13, 11), Failure);
  // The front end's header messages, without their line end.
  try {
    readPictureHeaders(-1);
    ADD_FAILURE() << "readPictureHeaders(-1) returned";
  } catch (const Failure& failure) {
    EXPECT_STREQ(failure.what(), "Read BITMAPFILEHEADER Failed.");
  }
}

TEST(FailureMode, IsPerThreadAndRestoredByTheGuard) {
  ASSERT_EQ(failureMode(), FailureMode::exitProcess);
  {
    ScopedFailureMode guard(FailureMode::throwFailure);
    EXPECT_EQ(failureMode(), FailureMode::throwFailure);
    FailureMode onOtherThread = FailureMode::throwFailure;
    std::thread([&] { onOtherThread = failureMode(); }).join();
    EXPECT_EQ(onOtherThread, FailureMode::exitProcess);
    {
      ScopedFailureMode inner(FailureMode::exitProcess);
      EXPECT_EQ(failureMode(), FailureMode::exitProcess);
    }
    EXPECT_EQ(failureMode(), FailureMode::throwFailure);
  }
  EXPECT_EQ(failureMode(), FailureMode::exitProcess);
}

}  // namespace
}  // namespace brenvik::testing
