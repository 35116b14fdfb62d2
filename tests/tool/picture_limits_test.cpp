// Pictures that cannot or may not be made are refused from their headers,
// before anything is allocated, and only the bytes a picture needs are read.
#include "tool/tool_program_support.h"

#include <brenvik/io/png_writer.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace brenvik::testing {
namespace {

// Peak memory of a run that must not touch a picture of the claimed size
// (not checked in a sanitized build, whose own memory is counted too).
constexpr long smallPeakKiB = 64 * 1024;

void expectSmallPeak(const MeasuredRun& run) {
  if (!sanitizedBuild) {
    EXPECT_LT(run.peakKiB, smallPeakKiB);
  }
}

void put32(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// An RLE8 file of a few bytes claiming width x height: one palette entry and
// the end-of-picture mark.
std::vector<std::uint8_t> rleClaim(std::int32_t width, std::int32_t height) {
  std::vector<std::uint8_t> f = bmpHeaderBytes(width, height, 8);
  put32(f, 30, 1);            // RLE8
  put32(f, 46, 1);            // one palette entry
  put32(f, 10, 58);           // pixels after it
  f.resize(f.size() + 6, 0);  // palette entry 0 black; RLE: 0, 1
  f.back() = 1;
  put32(f, 2, static_cast<std::uint32_t>(f.size()));
  return f;
}

TEST(PictureLimits, APictureWhoseCodeCanNeverFitIsRefusedBeforeAnyWork) {
  // 1 x 89,500,000: 89.5 million pixels, within --max-pixels, but 3 x 8 x
  // 89,500,000 coefficients of at least a byte each exceed the code's 2^31 - 1.
  ScratchDir dir;
  writeFileBytes(dir.file("tall.bmp"), rleClaim(1, 89500000));
  for (const std::string command : {"encode", "roundtrip"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> arguments = {command, dir.file("tall.bmp")};
    if (command == "encode") arguments.push_back(dir.file("out.brv"));
    const MeasuredRun run = runToolMeasured(arguments);
    EXPECT_EQ(run.result.exitStatus, 1);
    EXPECT_NE(run.result.err.find("brenvik-tool: " + dir.file("tall.bmp") +
                                  ": picture of 1 x 89500000 pixels too large to code: its 2148000000 coefficients "
                                  "take more than the code's limit of 2^31 - 1 bytes\n"),
              std::string::npos)
        << run.result.err;
    expectSmallPeak(run);
  }
  EXPECT_EQ(folderEntries(dir.path), std::vector<std::string>{"tall.bmp"});
  // One row less fits, and is then only refused by the RLE check.
  writeFileBytes(dir.file("tall.bmp"), rleClaim(1, 89478480));
  const ProgramResult fits = runTool({"encode", dir.file("tall.bmp"), dir.file("out.brv")});
  EXPECT_NE(fits.err.find("RLE data ends before the last row"), std::string::npos) << fits.err;
}

TEST(PictureLimits, MaxPixelsIsCheckedBeforeAllocationInEveryCommand) {
  ScratchDir dir;
  // 17000 x 17000 = 289 million pixels, over the default of 2^28.
  writeFileBytes(dir.file("huge.bmp"), rleClaim(17000, 17000));
  const std::string overDefault =
      ": picture of 17000 x 17000 pixels is over the limit of 268435456 pixels "
      "(--max-pixels N raises it, 0 lifts it)\n";
  ASSERT_EQ(runTool({"encode", fixture, dir.file("f.brv")}).exitStatus, 0);
  const std::vector<std::vector<std::string>> commands = {
      {"encode", dir.file("huge.bmp"), dir.file("out")},
      {"smooth", dir.file("huge.bmp"), dir.file("out")},
      {"compare", dir.file("huge.bmp"), fixture},
      {"roundtrip", dir.file("huge.bmp")},
  };
  for (const auto& arguments : commands) {
    SCOPED_TRACE(arguments[0]);
    const MeasuredRun run = runToolMeasured(arguments);
    EXPECT_EQ(run.result.exitStatus, 1);
    EXPECT_NE(run.result.err.find("brenvik-tool: " + dir.file("huge.bmp") + overDefault), std::string::npos)
        << run.result.err;
    expectSmallPeak(run);
  }
  // A lower limit, on the 30 pixels of the fixture, for pictures and codes.
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"encode", "--max-pixels", "29", fixture, dir.file("out")},
           {"decode", "--max-pixels", "29", dir.file("f.brv"), dir.file("out.bmp")},
           {"smooth", "--max-pixels", "29", fixture, dir.file("out.bmp")},
       }) {
    SCOPED_TRACE(arguments[0]);
    const ProgramResult refused = runTool(arguments);
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_NE(refused.err.find("picture of 6 x 5 pixels is over the limit of 29 pixels"), std::string::npos)
        << refused.err;
    std::vector<std::string> allowed = arguments;
    allowed[2] = "30";
    EXPECT_EQ(runTool(allowed).exitStatus, 0);
  }
  EXPECT_EQ(folderEntries(dir.path), (std::vector<std::string>{"f.brv", "huge.bmp", "out", "out.bmp"}));
}

TEST(PictureLimits, APngClaimingAHugePictureIsRefusedFromItsHeader) {
  ScratchDir dir;
  BmpPicture one;
  one.width = 1;
  one.height = 1;
  one.pixels = {1, 2, 3, 0};
  auto png = encodePng(one);
  // IHDR width and height (big-endian at 16 and 20), 20000 x 20000, CRC redone.
  for (const std::size_t at : {std::size_t{16}, std::size_t{20}})
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<std::uint8_t>(20000u >> (24 - 8 * i));
  std::uint32_t c = 0xffffffffu;
  for (std::size_t i = 12; i < 29; ++i) {
    c ^= png[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
  }
  c = ~c;
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<std::uint8_t>(c >> (24 - 8 * i));
  writeFileBytes(dir.file("huge.png"), png);
  const MeasuredRun run = runToolMeasured({"encode", dir.file("huge.png"), dir.file("out")});
  EXPECT_EQ(run.result.exitStatus, 1);
  EXPECT_NE(run.result.err.find("picture of 20000 x 20000 pixels is over the limit"), std::string::npos)
      << run.result.err;
  expectSmallPeak(run);
  // Lifted, the rows are decoded one by one into storage that grows with
  // them: the file's few bytes end the picture at once.
  const MeasuredRun lifted = runToolMeasured({"encode", "--max-pixels", "0", dir.file("huge.png"), dir.file("out")});
  EXPECT_EQ(lifted.result.exitStatus, 1);
  EXPECT_NE(lifted.result.err.find("IDAT stream too short"), std::string::npos) << lifted.result.err;
  expectSmallPeak(lifted);
  EXPECT_EQ(folderEntries(dir.path), std::vector<std::string>{"huge.png"});
}

TEST(PictureLimits, InfoReadsHeadersOnly) {
  ScratchDir dir;
  // A few bytes claiming 20000 x 20000 (RLE), and a 2 GB coded file (sparse)
  // whose header is all that info needs.
  writeFileBytes(dir.file("claim.bmp"), rleClaim(20000, 20000));
  std::vector<std::uint8_t> header(24, 0);
  const std::uint8_t start[] = {'B', 'R', 'V', 'K', 1, 0, 24, 0};
  std::copy(std::begin(start), std::end(start), header.begin());
  put32(header, 8, 16384);
  put32(header, 12, 16384);
  const std::uint64_t codeBytes = 2000000000;
  put32(header, 16, static_cast<std::uint32_t>(codeBytes));
  writeFileBytes(dir.file("big.brv"), header);
  ASSERT_EQ(::truncate(dir.file("big.brv").c_str(), static_cast<off_t>(24 + codeBytes)), 0);
  const MeasuredRun run = runToolMeasured({"info", dir.file("claim.bmp"), dir.file("big.brv")});
  EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
  EXPECT_NE(run.result.out.find("size: 20000 x 20000\n"), std::string::npos) << run.result.out;
  EXPECT_NE(run.result.out.find("code bytes: 2000000000\n"), std::string::npos) << run.result.out;
  expectSmallPeak(run);
}

TEST(PictureLimits, OnlyThePicturesBytesAreReadOfALongFile) {
  // A 1x1 BMP followed by a sparse tail of 4 GiB: coded from its 58 bytes.
  ScratchDir dir;
  std::vector<std::uint8_t> f = bmpHeaderBytes(1, 1, 24, 58);
  for (const std::uint8_t b : {10, 20, 30, 0}) f.push_back(b);
  writeFileBytes(dir.file("tail.bmp"), f);
  ASSERT_EQ(::truncate(dir.file("tail.bmp").c_str(), (off_t{1} << 32) + 1), 0);
  writeFileBytes(dir.file("plain.bmp"), f);
  const MeasuredRun run = runToolMeasured({"encode", dir.file("tail.bmp"), dir.file("tail.brv")});
  EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
  expectSmallPeak(run);
  ASSERT_EQ(runTool({"encode", dir.file("plain.bmp"), dir.file("plain.brv")}).exitStatus, 0);
  EXPECT_EQ(readFileBytes(dir.file("tail.brv")), readFileBytes(dir.file("plain.brv")));
}

}  // namespace
}  // namespace brenvik::testing
