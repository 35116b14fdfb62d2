#include "tool/tool_program_support.h"

#include <gtest/gtest.h>

#include <sstream>

namespace brenvik::testing {
namespace {

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> splitCsv(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
  if (!line.empty() && line.back() == ',') fields.push_back("");
  return fields;
}

// "PSNR(0)=42.63 PSNR(1)=..." -> {"42.63", ...}
std::vector<std::string> psnrFields(const std::string& line) {
  std::vector<std::string> values;
  std::istringstream in(line);
  for (std::string entry; in >> entry;) values.push_back(entry.substr(entry.find('=') + 1));
  return values;
}

TEST(RoundtripCommand, CsvRowsAgreeWithEncodeDecodeAndCompare) {
  ScratchDir dir;
  const std::vector<std::string> files = {fixture, "../shared/corpus/bmpsuite/g/pal8topdown.bmp"};
  const ProgramResult r = runTool({"roundtrip", "--csv", "-o", dir.file("kept"), files[0], files[1]});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  // The RDCT header goes to standard error, which otherwise stays quiet (no
  // progress: few files, and not a terminal).
  EXPECT_EQ(r.err, rdctHeader + "\n");
  const auto lines = splitLines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[0], "file,width,height,code_bytes,bits_per_pixel,psnr_y,psnr_cb,psnr_cr,encode_ms,decode_ms");
  double codeSum = 0, bppSum = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    const auto row = splitCsv(lines[i + 1]);
    ASSERT_EQ(row.size(), 10u);
    EXPECT_EQ(row[0], files[i]);
    ASSERT_EQ(runTool({"encode", "--raw", files[i], dir.file("code.raw")}).exitStatus, 0);
    const auto code = readFileBytes(dir.file("code.raw"));
    EXPECT_EQ(row[3], std::to_string(code.size()));
    BmpPicture original;
    ASSERT_EQ(readBmpBytes(readFileBytes(files[i]), original), BmpError::none);
    EXPECT_EQ(row[1], std::to_string(original.width));
    EXPECT_EQ(row[2], std::to_string(original.height));
    char bpp[32];
    std::snprintf(bpp, sizeof bpp, "%.4f", code.size() * 8.0 / (original.width * original.height));
    EXPECT_EQ(row[4], bpp);
    codeSum += static_cast<double>(code.size());
    bppSum += code.size() * 8.0 / (original.width * original.height);
    // The kept picture is what decode makes; its PSNR is what compare prints.
    const std::string kept = dir.file("kept/" + std::filesystem::path(files[i]).filename().string());
    ASSERT_EQ(runTool({"encode", files[i], dir.file("c.brv")}).exitStatus, 0);
    ASSERT_EQ(runTool({"decode", dir.file("c.brv"), dir.file("d.bmp")}).exitStatus, 0);
    EXPECT_EQ(readFileBytes(kept), readFileBytes(dir.file("d.bmp")));
    const ProgramResult compare = runTool({"compare", files[i], kept});
    ASSERT_EQ(compare.exitStatus, 0);
    const auto psnr = psnrFields(compare.out);
    ASSERT_EQ(psnr.size(), 3u);
    EXPECT_EQ(row[5], psnr[0]);
    EXPECT_EQ(row[6], psnr[1]);
    EXPECT_EQ(row[7], psnr[2]);
  }
  const auto mean = splitCsv(lines[3]);
  ASSERT_EQ(mean.size(), 10u);
  EXPECT_EQ(mean[0], "mean");
  EXPECT_EQ(mean[1], "");
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", codeSum / 2);
  EXPECT_EQ(mean[3], text);
  std::snprintf(text, sizeof text, "%.4f", bppSum / 2);
  EXPECT_EQ(mean[4], text);
}

TEST(RoundtripCommand, TableSkipsRefusedFilesAndFailsAtTheEnd) {
  ScratchDir dir;
  const std::string bad = "../shared/corpus/bmpsuite/b/badrle.bmp";
  const ProgramResult r = runTool({"roundtrip", fixture, bad, "-o", dir.path});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, rdctHeader + "\nbrenvik-tool: " + bad + ": RLE data runs outside the picture\n");
  const auto lines = splitLines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0].rfind("file                 ", 0), 0u) << lines[0];  // padded to the longest name
  EXPECT_NE(lines[0].find("PSNR Y  PSNR Cb  PSNR Cr"), std::string::npos);
  EXPECT_EQ(lines[1].rfind(fixture + "  " + "        6x5", 0), 0u) << lines[1];  // sizes right-aligned
  EXPECT_EQ(lines[2].rfind("mean ", 0), 0u);
  EXPECT_EQ(folderEntries(dir.path), std::vector<std::string>{"f6x5.bmp"});
  // Kept pictures never replace an input.
  const ProgramResult again = runTool({"roundtrip", dir.file("f6x5.bmp"), "-o", dir.path});
  EXPECT_EQ(again.exitStatus, 1);
  EXPECT_NE(again.err.find("refusing to write over the input file"), std::string::npos) << again.err;
  EXPECT_EQ(again.out, "");
}

}  // namespace
}  // namespace brenvik::testing
