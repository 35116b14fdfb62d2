#include "engine_calls.h"
#include "input_file.h"
#include "tool/tool_program_support.h"

#include <brenvik/codec/picture_codec.h>
#include <brenvik/transform/rdct_matrix.h>

#include <gtest/gtest.h>

#include <unistd.h>

namespace brenvik::testing {
namespace {

// The tool runs the engine in its throwing mode: a damaged code is the
// tool's error naming the file, and the next decode in the same process
// works as in a fresh one.
TEST(EngineCalls, ADamagedCodeFailsAsTheToolsErrorAndTheNextDecodeWorks) {
  BmpPicture picture;
  ASSERT_EQ(readBmpBytes(readFileBytes(fixture), picture), BmpError::none);
  describeBgrPicture(picture);
  if (!rdctMatrixBuilt()) captureStdout([] { buildRdctMatrix(); });
  AnonymousFile good, damaged;
  engineCall("f", [&] { encodePicture(good.fd, picture.pixels.data(), picture.width, picture.height); });
  const off_t end = ::lseek(good.fd, 0, SEEK_CUR);
  ASSERT_GT(end, 0);
  const std::vector<std::uint8_t> endless(static_cast<std::size_t>(end), 0x80);  // no code word ever ends
  ASSERT_EQ(::write(damaged.fd, endless.data(), endless.size()), end);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ::lseek(damaged.fd, 0, SEEK_SET);
    std::vector<std::uint8_t> pixels(picture.pixels.size(), 0);
    try {
      engineCall("damaged.brv",
                 [&] { return decodePicture(damaged.fd, pixels.data(), picture.width, picture.height); });
      FAIL() << "the damaged code was decoded";
    } catch (const ToolError& e) {
      EXPECT_EQ(std::string(e.what()), "damaged.brv: code word longer than five bytes");
    }
    EXPECT_EQ(failureMode(), FailureMode::exitProcess);  // the caller's mode is back
    ::lseek(good.fd, 0, SEEK_SET);
    std::vector<std::uint8_t> first(picture.pixels.size(), 0);
    EXPECT_EQ(
        engineCall("good.brv", [&] { return decodePicture(good.fd, first.data(), picture.width, picture.height); }),
        end);
    // What a fresh decode of the same code gives.
    ::lseek(good.fd, 0, SEEK_SET);
    std::vector<std::uint8_t> second(picture.pixels.size(), 0);
    EXPECT_EQ(decodePicture(good.fd, second.data(), picture.width, picture.height), end);
    EXPECT_EQ(first, second);
  }
}

}  // namespace
}  // namespace brenvik::testing
