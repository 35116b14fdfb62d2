// "-" for standard input and output, in pipes, for BMP and PNG.
#include "tool/tool_program_support.h"

#include <brenvik/io/coded_file.h>
#include <brenvik/io/png_reader.h>

#include <gtest/gtest.h>

namespace brenvik::testing {
namespace {

// Runs the tool with "-" in place of a path and compares what comes through with the file that the
// same command writes when given names. Pipes are built by a shell through runToolShell;
// runToolMeasured instead feeds a file to standard input and returns the two output streams apart,
// so that messages mixed into the data would show. The file forms write into a scratch folder and
// serve as the reference for the bytes.
TEST(StandardStreams, PipedEncodeAndDecodeGiveTheBytesOfTheFileForms) {
  BRENVIK_REQUIRE_CONVERT(convert);
  ScratchDir dir;
  const std::string bmp = corpusDir + "/bmpsuite/g/rgb24.bmp";
  const std::string png = dir.file("in.png");
  // The PNG24: prefix makes ImageMagick write RGB without alpha, so the PNG input has the pixels
  // of the BMP and nothing to drop.
  ASSERT_EQ(runProgram(convert, {bmp, "PNG24:" + png}).exitStatus, 0);
  for (const std::string& input : {bmp, png}) {
    SCOPED_TRACE(input);
    for (const std::string extension : {".bmp", ".png"}) {
      SCOPED_TRACE(extension);
      // Standard output has no name to take an extension from, so PNG has to be asked for; without
      // --format the output is BMP.
      const std::string format = extension == ".png" ? " --format png" : "";
      ASSERT_EQ(runTool({"encode", input, dir.file("c.brv")}).exitStatus, 0);
      ASSERT_EQ(runTool({"decode", dir.file("c.brv"), dir.file("file" + extension)}).exitStatus, 0);
      // The shell returns the status of the last command in the pipe, here decode's. A failed
      // encode shows only through what decode makes of its input and through the byte comparison.
      const ProgramResult piped = runToolShell("\"$T\" encode - - < '" + input + "' | \"$T\" decode" + format +
                                               " - - > '" + dir.file("piped" + extension) + "'");
      ASSERT_EQ(piped.exitStatus, 0) << piped.err;
      EXPECT_EQ(readFileBytes(dir.file("piped" + extension)), readFileBytes(dir.file("file" + extension)));
      // The code on standard output is the code of the file form.
      const ProgramResult code =
          runToolShell("\"$T\" encode '" + input + "' - | cat > '" + dir.file("piped.brv") + "'");
      // This status is cat's, so the comparison below is what checks encode. With cat in between,
      // encode writes to a pipe and not straight into a file.
      ASSERT_EQ(code.exitStatus, 0) << code.err;
      EXPECT_EQ(readFileBytes(dir.file("piped.brv")), readFileBytes(dir.file("c.brv")));
    }
  }
  // PNG and BMP outputs hold the same pixels.
  BmpPicture fromBmp, fromPng;
  // Both files are left from the loop's last input, the PNG one.
  ASSERT_EQ(readBmpBytes(readFileBytes(dir.file("file.bmp")), fromBmp), BmpError::none);
  const auto pngBytes = readFileBytes(dir.file("file.png"));
  ASSERT_EQ(decodePng(pngBytes.data(), pngBytes.size(), fromPng).error, PngError::none);
  EXPECT_EQ(topDownRgb(fromPng), topDownRgb(fromBmp));
}

TEST(StandardStreams, StandardOutputCarriesOnlyTheData) {
  ScratchDir dir;
  const MeasuredRun encoded = runToolMeasured({"encode", fixture, "-"});
  ASSERT_EQ(encoded.result.exitStatus, 0) << encoded.result.err;
  ASSERT_EQ(runTool({"encode", fixture, dir.file("f.brv")}).exitStatus, 0);
  EXPECT_EQ(std::vector<std::uint8_t>(encoded.result.out.begin(), encoded.result.out.end()),
            readFileBytes(dir.file("f.brv")));
  EXPECT_EQ(
      encoded.result.err,
      rdctHeader + "\nstandard output: 6 x 5 bottom-up, " +
          std::to_string(readFileBytes(dir.file("f.brv")).size() - settingsCodedFileHeaderSize) + " code bytes, " +
          [&] {
            char bpp[32];
            // Header bytes do not count as code. 30 is 6 x 5 pixels, and 8.0 keeps the fraction in
            // the division: 50 code bytes give 400 / 30 = 13.333.
            std::snprintf(bpp, sizeof bpp, "%.3f",
                          (readFileBytes(dir.file("f.brv")).size() - settingsCodedFileHeaderSize) * 8.0 / 30);
            return std::string(bpp);
          }() +
          " bits per pixel\n");
  const MeasuredRun decoded = runToolMeasured({"decode", "-", "-"}, dir.file("f.brv"));
  ASSERT_EQ(decoded.result.exitStatus, 0) << decoded.result.err;
  ASSERT_EQ(runTool({"decode", dir.file("f.brv"), dir.file("f.bmp")}).exitStatus, 0);
  EXPECT_EQ(std::vector<std::uint8_t>(decoded.result.out.begin(), decoded.result.out.end()),
            readFileBytes(dir.file("f.bmp")));
  EXPECT_EQ(decoded.result.err, rdctHeader + "\nstandard output: 6 x 5 bottom-up\n");
  // A difference picture on standard output moves the PSNR line to standard error.
  const MeasuredRun compared = runToolMeasured({"compare", fixture, "-", "--diff", "-"}, dir.file("f.bmp"));
  ASSERT_EQ(compared.result.exitStatus, 0) << compared.result.err;
  // A BMP begins with BM, so no message stands before the picture; rfind from position 0 tests
  // only the start.
  EXPECT_EQ(compared.result.out.rfind("BM", 0), 0u);
  EXPECT_EQ(compared.result.err.rfind("PSNR(0)=", 0), 0u) << compared.result.err;
  // A difference picture named .png is a PNG, of the same pixels.
  ASSERT_EQ(runTool({"compare", fixture, dir.file("f.bmp"), "--diff", dir.file("d.png")}).exitStatus, 0);
  const auto png = readFileBytes(dir.file("d.png"));
  BmpPicture fromPng, fromBmp;
  ASSERT_EQ(decodePng(png.data(), png.size(), fromPng).error, PngError::none);
  ASSERT_EQ(readBmpBytes(std::vector<std::uint8_t>(compared.result.out.begin(), compared.result.out.end()), fromBmp),
            BmpError::none);
  EXPECT_EQ(topDownRgb(fromPng), topDownRgb(fromBmp));
}

TEST(StandardStreams, APngsAlphaIsDroppedWithANote) {
  BRENVIK_REQUIRE_CONVERT(convert);
  ScratchDir dir;
  // PNG32: keeps an alpha channel and PNG24: writes none, both from the same fixture.
  ASSERT_EQ(runProgram(convert, {fixture, "PNG32:" + dir.file("a.png")}).exitStatus, 0);
  ASSERT_EQ(runProgram(convert, {fixture, "PNG24:" + dir.file("b.png")}).exitStatus, 0);
  const ProgramResult withAlpha = runTool({"encode", dir.file("a.png"), dir.file("a.brv")});
  ASSERT_EQ(withAlpha.exitStatus, 0) << withAlpha.err;
  EXPECT_NE(withAlpha.err.find("brenvik-tool: " + dir.file("a.png") + ": alpha channel dropped"), std::string::npos)
      << withAlpha.err;
  const ProgramResult without = runTool({"encode", dir.file("b.png"), dir.file("b.brv")});
  ASSERT_EQ(without.exitStatus, 0);
  // Looks for the tool's message prefix alone, so any note, not just the one about alpha, would
  // fail here.
  EXPECT_EQ(without.err.find("brenvik-tool: "), std::string::npos) << without.err;
  // The same colours, the same code.
  EXPECT_EQ(readFileBytes(dir.file("a.brv")), readFileBytes(dir.file("b.brv")));
}

TEST(StandardStreams, DevStdinAndAPipeAreRead) {
  ScratchDir dir;
  ASSERT_EQ(runTool({"encode", fixture, dir.file("file.brv")}).exitStatus, 0);
  // A pipe cannot be seeked or mapped and does not tell its size, so the tool has to read until
  // the input ends.
  const ProgramResult r =
      runToolShell("cat '" + fixture + "' | \"$T\" encode /dev/stdin '" + dir.file("pipe.brv") + "'");
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(readFileBytes(dir.file("pipe.brv")), readFileBytes(dir.file("file.brv")));
  const ProgramResult info = runToolShell("cat '" + dir.file("file.brv") + "' | \"$T\" info -");
  ASSERT_EQ(info.exitStatus, 0) << info.err;
  EXPECT_EQ(info.out.rfind("file: standard input\nformat: brenvik coded file", 0), 0u) << info.out;
}

}  // namespace
}  // namespace brenvik::testing
