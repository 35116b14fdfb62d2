/*
 * Holds the compare and smooth commands to the engine's own results. Each test calls the engine
 * function in this process on a picture it has read, then runs the tool on the same files and
 * expects the same text or pixels. The pictures are passed to describeBgrPicture before the engine
 * works on them. Row order is checked along the way: top-down and bottom-up files must be handled
 * alike, and the result keeps the order of the input, for compare that of the first picture.
 */
#include "engine_calls.h"
#include "picture_files.h"
#include "tool/tool_program_support.h"

#include <brenvik/filters/pixel_smoothing.h>
#include <brenvik/quality/quality.h>

#include <gtest/gtest.h>

namespace brenvik::testing {
namespace {

BmpPicture readPicture(const std::string& path) {
  BmpPicture p;
  // EXPECT rather than ASSERT, since ASSERT can only be used in a function returning void; after a
  // failure the caller goes on with whatever p holds.
  EXPECT_EQ(readBmpBytes(readFileBytes(path), p), BmpError::none) << path;
  return p;
}

TEST(PictureCommands, ComparePrintsTheEngineLineOnThePicturesAsShown) {
  ScratchDir dir;
  // f6x5 with one byte changed by 3, and the same picture stored top-down.
  BmpPicture changed = readPicture(fixture);
  // Rows take 20 bytes, so row 1 starts at 20; pixel 1 starts 3 bytes further and green is its
  // second byte, which gives index 24.
  changed.pixels[20 + 4] = static_cast<std::uint8_t>(changed.pixels[20 + 4] + 3);  // row 1, pixel 1, green
  savePicture(dir.file("changed.bmp"), changed);
  savePicture(dir.file("changed-topdown.bmp"), flipRows(changed));

  const BmpPicture original = readPicture(fixture);
  describeBgrPicture(original);
  const std::string expected =
      captureStdout([&] { comparePictures(original.pixels.data(), changed.pixels.data(), 6, 5); });
  // Makes sure the capture caught the engine's line, as an empty text could match a silent tool.
  ASSERT_EQ(expected.rfind("PSNR(0)=", 0), 0u);
  for (const char* second : {"changed.bmp", "changed-topdown.bmp"}) {
    SCOPED_TRACE(second);
    const ProgramResult r = runTool({"compare", fixture, dir.file(second), "--diff", dir.file("diff.bmp")});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
    // The difference picture: 3 * 8 where the byte changed, 0 elsewhere, in
    // the first picture's order.
    const BmpPicture diff = readPicture(dir.file("diff.bmp"));
    EXPECT_FALSE(diff.topDown);
    // Index and value are both 24 by chance: the place is 20 + 4, the value 3 * 8. The loop covers
    // the padding bytes too, which must be 0.
    for (std::size_t i = 0; i < diff.pixels.size(); ++i) EXPECT_EQ(diff.pixels[i], i == 24 ? 24 : 0) << i;
  }
  const ProgramResult gain =
      runTool({"compare", fixture, dir.file("changed.bmp"), "--diff", dir.file("diff.bmp"), "--gain", "100"});
  EXPECT_EQ(gain.exitStatus, 0);
  EXPECT_EQ(readPicture(dir.file("diff.bmp")).pixels[24], 255);  // 300 clamped

  const std::string pal8 = corpusDir + "/bmpsuite/g/pal8.bmp";
  const ProgramResult other = runTool({"compare", fixture, pal8});
  // A size mismatch must be found before anything is printed, so standard output stays empty.
  EXPECT_EQ(other.exitStatus, 1);
  EXPECT_EQ(other.out, "");
  EXPECT_EQ(other.err,
            "brenvik-tool: " + fixture + " and " + pal8 + ": pictures differ in size (6 x 5 and 127 x 64)\n");
}

TEST(PictureCommands, SmoothWritesWhatTheEngineMakes) {
  ScratchDir dir;
  const std::string input = corpusDir + "/bmpsuite/g/pal8topdown.bmp";
  for (const bool pixels : {false, true}) {
    SCOPED_TRACE(pixels ? "--pixels" : "smoothPicture");
    BmpPicture expected = readPicture(input);
    describeBgrPicture(expected);
    if (pixels)
      smoothPixelArray(expected.pixels.data(), expected.width, expected.height);
    else
      smoothPicture(expected.pixels.data(), expected.width, expected.height);
    std::vector<std::string> arguments = {"smooth", input, dir.file("out.bmp")};
    if (pixels) arguments.push_back("--pixels");
    const ProgramResult r = runTool(arguments);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const BmpPicture smoothed = readPicture(dir.file("out.bmp"));
    EXPECT_TRUE(smoothed.topDown);
    EXPECT_TRUE(smoothed.pixels == expected.pixels);
    // Without this, a smoothing that changed nothing would pass, as both sides would equal the
    // input.
    EXPECT_FALSE(smoothed.pixels == readPicture(input).pixels);
  }
}

}  // namespace
}  // namespace brenvik::testing
