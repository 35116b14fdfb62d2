// brenvik-tool rd and transform, run as a user runs them: the tables and the
// CSV against the library's measures, the same results on one thread and on
// eight, bad pictures and bad options, and the plot rendered by a real SVG
// renderer.
#include "experiment/experiment_pictures.h"
#include "tool/tool_program_support.h"

#include <brenvik/coder/coding.h>
#include <brenvik/coefficient_coding/coefficient_stage.h>
#include <brenvik/experiment/anchors.h>
#include <brenvik/experiment/measures.h>
#include <brenvik/experiment/transforms.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace brenvik::testing {
namespace {

// A final newline adds no empty line, while empty lines inside the text are kept: "a\n\nb\n" gives
// three entries. The row counts in the tests rely on this.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Splits at every comma and knows no quoting, so it only suits rows whose paths and messages hold
// no comma, or callers that look at fields before the first such one.
std::vector<std::string> csvFields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
  // getline reports nothing after a final comma, so "a,b," would give two fields instead of three.
  // The error column comes last and is empty for a measured row, so without this line such rows
  // would have 26 fields, not 27.
  if (!line.empty() && line.back() == ',') fields.push_back("");
  return fields;
}

// A 24-bit BMP file of the test picture.
PictureBytes writeTestBmp(const std::string& path, int width, int height, std::uint32_t seed) {
  const PictureBytes picture = variedPicture(width, height, seed);
  // 54 is the 14-byte file header plus the 40-byte info header. The pixels are appended unchanged,
  // so they must already have the row layout of a BMP file, padding included.
  std::vector<std::uint8_t> bytes = bmpHeaderBytes(width, height, 24, 54 + picture.pixels.size());
  bytes.insert(bytes.end(), picture.pixels.begin(), picture.pixels.end());
  writeFileBytes(path, bytes);
  return picture;
}

// Each test gets its own scratch folder with two small pictures. Their pixels are kept in a and b
// as well, so a test can measure them through the library and compare that with what the tool
// wrote for the files.
class RdCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    a = writeTestBmp(dir.file("a.bmp"), 48, 40, 1);
    // An odd width on purpose of the layout: 37 pixels are 111 bytes, so these rows carry a byte
    // of padding, while the 144-byte rows of a.bmp carry none.
    b = writeTestBmp(dir.file("b.bmp"), 37, 21, 2);
  }
  ScratchDir dir;
  PictureBytes a, b;
};

// The CSV without its two time columns.
std::string withoutTimes(const std::string& csv) {
  std::string out;
  for (const std::string& line : lines(csv)) {
    std::vector<std::string> f = csvFields(line);
    // Counted from 0, fields 24 and 25 are encode_mpixel_s and decode_mpixel_s, and the end of the
    // range is exclusive. Shorter lines stay whole. The test is not for exactly 27 because an
    // error text with commas splits into more fields, which leaves the positions of the times
    // unchanged.
    if (f.size() >= 27) f.erase(f.begin() + 24, f.begin() + 26);
    for (std::size_t i = 0; i < f.size(); ++i) out += (i ? "," : "") + f[i];
    out += "\n";
  }
  return out;
}

// The table without its two time columns (the last two fields of a row).
std::string tableWithoutTimes(const std::string& out) {
  std::string kept;
  for (const std::string& line : lines(out)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    // A data row has 17 words and keeps its first 15. The heading starts with "curve" and keeps
    // all of its words. Joining words with single spaces also hides differences in column padding,
    // which could otherwise follow from the width of a time.
    if (w.size() == 17 && w[0] != "curve") w.resize(15);
    for (const std::string& word : w) kept += word + " ";
    kept += "\n";
  }
  return kept;
}

TEST_F(RdCommand, OneThreadAndEightGiveTheSameTablesAndCsv) {
  // A large picture first: on eight threads the small one's codings end
  // before the large one's, out of the order they were started in.
  writeTestBmp(dir.file("large.bmp"), 400, 300, 3);
  const std::vector<std::string> common = {dir.file("large.bmp"), dir.file("b.bmp"), "--transforms",
                                           "rdct,haar,cospacket", "--steps",         "1,3,8,20"};
  // Both argument lists start from the same options and differ only in -j and in the name of the
  // CSV file, so a difference in the results can only come from the number of threads or from
  // timing.
  std::vector<std::string> one = common, eight = common;
  for (const char* s : {"-j", "1", "--csv"}) one.push_back(s);
  one.push_back(dir.file("one.csv"));
  for (const char* s : {"-j", "8", "--csv"}) eight.push_back(s);
  eight.push_back(dir.file("eight.csv"));
  one.insert(one.begin(), "rd");
  eight.insert(eight.begin(), "rd");
  const ProgramResult r1 = runTool(one), r8 = runTool(eight);
  ASSERT_EQ(r1.exitStatus, 0) << r1.err;
  ASSERT_EQ(r8.exitStatus, 0) << r8.err;
  EXPECT_EQ(r1.err, "");
  EXPECT_EQ(tableWithoutTimes(r1.out), tableWithoutTimes(r8.out));
  const std::vector<std::uint8_t> bytes1 = readFileBytes(dir.file("one.csv"));
  const std::vector<std::uint8_t> bytes8 = readFileBytes(dir.file("eight.csv"));
  // One heading, then 2 files x 3 transforms x 4 steps = 24 rows. Checking the count first keeps
  // two equally incomplete files from passing the comparison below.
  EXPECT_EQ(lines(std::string(bytes1.begin(), bytes1.end())).size(), 1u + 2 * 3 * 4);
  EXPECT_EQ(withoutTimes(std::string(bytes1.begin(), bytes1.end())),
            withoutTimes(std::string(bytes8.begin(), bytes8.end())));
}

TEST_F(RdCommand, CsvRowsAreTheLibrarysMeasuresAndTheTableTheirSums) {
  const ProgramResult r = runTool({"rd", dir.file("a.bmp"), dir.file("b.bmp"), "--transforms", "rdct,chebyshev",
                                   "--steps", "1,5,9,13", "--csv", dir.file("rd.csv"), "--rate", "code"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::vector<std::uint8_t> bytes = readFileBytes(dir.file("rd.csv"));
  const std::vector<std::string> rows = lines(std::string(bytes.begin(), bytes.end()));
  // 1 heading + 2 files x 2 transforms x 4 steps = 17 lines. The fixed indices used below depend
  // on it: rows 1 to 4 are a.bmp with rdct, 5 to 8 a.bmp with chebyshev, 9 to 12 b.bmp with rdct
  // and 13 to 16 b.bmp with chebyshev.
  ASSERT_EQ(rows.size(), 1u + 2 * 2 * 4);
  EXPECT_EQ(rows[0],
            "file,width,height,curve,transform,filter,anchor,step,setting,code_bytes,code_bpp,zstd_bytes,zstd_bpp,"
            "ac_bytes,ac_bpp,entropy_bpp,file_bytes,file_bpp,psnr_y,psnr_cb,psnr_cr,psnr_ycbcr,ssim_y,ms_ssim_y,encode_"
            "mpixel_s,"
            "decode_mpixel_s,error");
  // Row order: files, then transforms, then steps.
  const std::vector<std::string> first = csvFields(rows[1]);
  ASSERT_EQ(first.size(), 27u);
  EXPECT_EQ(first[0], dir.file("a.bmp"));
  EXPECT_EQ(first[3], "rdct");
  EXPECT_EQ(first[5], "none");  // the filter of the experiments unless told otherwise
  EXPECT_EQ(first[7], "1");
  // Row 5 starts chebyshev at step 1, so row 6 is its second step, 5.
  EXPECT_EQ(csvFields(rows[6])[3], "chebyshev");
  EXPECT_EQ(csvFields(rows[6])[7], "5");
  EXPECT_EQ(csvFields(rows[9])[0], dir.file("b.bmp"));
  // Row "b, chebyshev, step 13" is the library's measure of that coding.
  TransformPair chebyshev;
  namedTransform("chebyshev", chebyshev);
  // The settings must repeat what the run used, including the filter, which was not given on the
  // command line and is therefore none. Another filter here would give another PSNR.
  CodingSettings settings{chebyshev.forward, chebyshev.inverse, 13.0f, EdgeFilter::none};
  const PictureMeasures m = measurePicture(settings, b.pixels.data(), b.width, b.height, 24, 19);
  const std::vector<std::string> last = csvFields(rows.back());
  EXPECT_EQ(last[0], dir.file("b.bmp"));
  EXPECT_EQ(last[7], "13");
  EXPECT_EQ(last[9], std::to_string(m.codeBytes));
  EXPECT_EQ(last[11], std::to_string(m.zstdBytes));
  // The ac_bytes column is checked by a separate path: the code is made again in memory, passed
  // through the coefficient stage, and the size of the result compared.
  const std::vector<std::uint8_t> code = encodeToMemory(settings, b.pixels.data(), b.width, b.height, 24);
  EXPECT_EQ(last[13], std::to_string(encodeCoefficientStage(code, b.width, b.height).size()));
  EXPECT_EQ(last[16], std::to_string(556 + m.zstdBytes));  // the container of version 2 around the zstd stage
  // The CSV holds rounded text, so the library's value is printed with the same four decimals and
  // compared as text, not as a number.
  char psnr[32];
  std::snprintf(psnr, sizeof psnr, "%.4f", m.psnr[0]);
  EXPECT_EQ(last[18], psnr);
  EXPECT_EQ(last[26], "");
  // The table's rdct step 1 row: total code bits over total pixels.
  const double bits = 8.0 * (std::stod(csvFields(rows[1])[9]) + std::stod(csvFields(rows[9])[9]));
  char bpp[32];
  std::snprintf(bpp, sizeof bpp, "%.3f", bits / (48 * 40 + 37 * 21));
  // The row is searched for by its curve name, step 1 and its count of 2 files. Without this flag
  // a changed column layout would match no line, and the check in the loop would pass by not
  // running.
  bool found = false;
  for (const std::string& line : lines(r.out))
    if (line.rfind("rdct ", 0) == 0 && line.find(" 1     2 ") != std::string::npos) {
      found = true;
      EXPECT_NE(line.find(bpp), std::string::npos) << line << " should hold " << bpp;
    }
  EXPECT_TRUE(found) << r.out;
  EXPECT_NE(
      r.out.find("BD against rdct (pchip; rate: code bits per pixel, anchors: their files; psnr-y dB; filter none)"),
      std::string::npos)
      << r.out;
}

// --filter decides the decoded picture that is measured: at step 1 the block
// edge smoothing costs PSNR, and each row is the library's measure with that
// filter.
TEST_F(RdCommand, TheFilterChangesTheMeasuredPsnr) {
  TransformPair rdct;
  namedTransform("rdct", rdct);
  std::string psnr[2];
  // Pairs the option's text with the library's value for the same filter, so that one loop drives
  // the tool and computes the expected measure.
  const struct {
    const char* option;
    EdgeFilter filter;
  } filters[] = {{"none", EdgeFilter::none}, {"edges", EdgeFilter::blockEdges}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(filters[i].option);
    const std::string csv = dir.file(std::string(filters[i].option) + ".csv");
    const ProgramResult r = runTool(
        {"rd", dir.file("a.bmp"), "--transforms", "rdct", "--steps", "1", "--filter", filters[i].option, "--csv", csv});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const std::vector<std::uint8_t> bytes = readFileBytes(csv);
    const std::vector<std::string> rows = lines(std::string(bytes.begin(), bytes.end()));
    ASSERT_EQ(rows.size(), 2u);
    const std::vector<std::string> row = csvFields(rows[1]);
    ASSERT_EQ(row.size(), 27u);
    EXPECT_EQ(row[5], filters[i].option);
    // Transform and step are the same in both rounds, so the filter is the only setting that can
    // move the PSNR between them.
    CodingSettings settings{rdct.forward, rdct.inverse, 1.0f, filters[i].filter};
    const PictureMeasures m = measurePicture(settings, a.pixels.data(), a.width, a.height, 24, 19);
    char expected[32];
    std::snprintf(expected, sizeof expected, "%.4f", m.psnr[0]);
    EXPECT_EQ(row[18], expected);
    psnr[i] = row[18];
  }
  // The gap has to exceed 1 dB. Equality with the library alone would also hold if the filter had
  // no effect on either side.
  EXPECT_GT(std::stod(psnr[0]), std::stod(psnr[1]) + 1) << psnr[0] << " against " << psnr[1];
}

TEST_F(RdCommand, ABadPictureGetsItsReasonAndTheOthersAreMeasured) {
  // Five bytes that start with the BMP signature but end long before the headers do.
  writeFileBytes(dir.file("broken.bmp"), {'B', 'M', 1, 2, 3});
  const ProgramResult r = runTool({"rd", dir.file("a.bmp"), dir.file("broken.bmp"), "--steps", "1,2", "--transforms",
                                   "rdct", "--csv", dir.file("rd.csv")});
  // The run reports failure even though a.bmp is measured, so a script notices that a picture is
  // missing from the tables.
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find(dir.file("broken.bmp") + ": "), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("1 files;"), std::string::npos) << r.out;
  // Only rdct: a BD table with no rows.
  EXPECT_NE(r.out.find("BD against rdct"), std::string::npos) << r.out;
  const std::vector<std::uint8_t> bytes = readFileBytes(dir.file("rd.csv"));
  const std::vector<std::string> rows = lines(std::string(bytes.begin(), bytes.end()));
  // A heading, one row for the broken picture whatever the number of steps, and two for a.bmp. The
  // broken one comes first although it was named second, and its last field, the error, holds the
  // reason.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(csvFields(rows[1])[0], dir.file("broken.bmp"));
  EXPECT_NE(csvFields(rows[1]).back(), "");
}

TEST_F(RdCommand, FewerThanFourStepsIsNoErrorAndTheBdTableSaysWhy) {
  // Three steps give each curve three points. That is too few for the cubic fit chosen here, which
  // needs four, yet the rates and measures are still of use, so the missing BD figure is explained
  // in the table and the status stays 0.
  const ProgramResult r =
      runTool({"rd", dir.file("a.bmp"), "--steps", "2,4,8", "--transforms", "rdct,walsh", "-j", "2", "--bd", "cubic"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find("walsh"), std::string::npos);
  EXPECT_NE(r.out.find("no BD-rate: anchor curve has fewer than four points"), std::string::npos) << r.out;
  // The interpolants (pchip, the default) need two points only.
  const ProgramResult pchip = runTool({"rd", dir.file("a.bmp"), "--steps", "2,4,8", "--transforms", "rdct,walsh"});
  // The same three steps without --bd: the message must be gone, which ties it to the cubic method
  // and not to the number of steps alone.
  EXPECT_EQ(pchip.exitStatus, 0) << pchip.err;
  EXPECT_EQ(pchip.out.find("no BD-rate"), std::string::npos) << pchip.out;
}

TEST_F(RdCommand, BadOptionsAreOneLineNamingTheOptionAndStatusTwo) {
  writeFileBytes(dir.file("short.txt"), {'1', ' ', '2'});
  struct Case {
    std::vector<std::string> arguments;
    const char* option;
  };
  // Each entry needs an option and a value, since the trace below reads the second argument. The
  // lists put the bad element after a good one in places, as in "1,-2" or "90,101", so checking
  // only the first element is not enough; "1,,2" and "ssim," have an empty element.
  const Case cases[] = {
      {{"--transforms", "rdct,dct"}, "--transforms"},
      {{"--transforms", dir.file("short.txt")}, "--transforms"},
      {{"--transforms", dir.file("missing.txt")}, "--transforms"},
      {{"--steps", "0"}, "--steps"},
      {{"--steps", "1,-2"}, "--steps"},
      {{"--steps", "nan"}, "--steps"},
      {{"--steps", "inf"}, "--steps"},
      {{"--steps", "1,,2"}, "--steps"},
      {{"--jpeg", "90,101"}, "--jpeg"},
      {{"--rate", "bits"}, "--rate"},
      {{"--filter", "some"}, "--filter"},
      {{"--anchors", "jpeg,mpeg"}, "--anchors"},
      {{"--metric", "psnr"}, "--metric"},
      {{"--metric", "ssim,"}, "--metric"},
      {{"--bd", "spline"}, "--bd"},
      {{"--anchor", "cospacket"}, "--anchor"},
      {{"-j", "0"}, "-j"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"rd", dir.file("a.bmp")};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    SCOPED_TRACE(c.arguments[1]);
    const ProgramResult r = runTool(arguments);
    // Status 2 stands for a command line that cannot be used, apart from status 1 for a run in
    // which a file failed. The empty standard output shows that no table was printed before the
    // option was refused.
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.option), std::string::npos) << r.err;
    EXPECT_LE(lines(r.err).size(), 2u) << r.err;  // the message, and where to get help
  }
}

TEST_F(RdCommand, JpegAloneTakesTheDefaultQualitiesAndLeavesTheNextFileAFile) {
  // The test has something to check either way: without libjpeg, the refusal with its reason is
  // verified before the rest is skipped.
  if (!anchorAvailable(AnchorCodec::jpeg)) {
    const ProgramResult r = runTool({"rd", "--jpeg", dir.file("a.bmp"), "--steps", "1,4,16,32"});
    EXPECT_EQ(r.exitStatus, 2) << r.err;
    EXPECT_NE(r.err.find("--anchors: jpeg: built without libjpeg"), std::string::npos) << r.err;
    GTEST_SKIP() << "built without libjpeg: asking for the jpeg anchor is refused with the reason";
  }
  // The value of --jpeg is optional, and here a picture's name follows it directly. If the name
  // were taken for a list of qualities, the run would have no picture left.
  const ProgramResult r =
      runTool({"rd", "--jpeg", dir.file("a.bmp"), "--steps", "1,4,16,32", "--transforms", "rdct", "--anchor", "jpeg"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  // The 1 after the quality is the number of files. Together with a status of 0 it shows that
  // a.bmp was read as the picture and that qualities 50 and 100 come from the default list.
  for (const char* row : {"jpeg              q50     1 ", "jpeg             q100     1 "})
    EXPECT_NE(r.out.find(row), std::string::npos) << row << "\n" << r.out;
  EXPECT_NE(r.out.find("BD against jpeg"), std::string::npos) << r.out;
  const ProgramResult listed = runTool({"rd", dir.file("a.bmp"), "--jpeg", "60,80,90,97", "--steps", "1,4,16,32"});
  ASSERT_EQ(listed.exitStatus, 0) << listed.err;
  EXPECT_NE(listed.out.find("q97"), std::string::npos) << listed.out;
  // A given list replaces the default one and is not added to it: q50 is a default but not in
  // 60,80,90,97.
  EXPECT_EQ(listed.out.find("q50"), std::string::npos) << listed.out;
}

// --report: the folder with its page, the command line as typed; a folder
// that is not a report is refused before anything is measured (the run's
// table is not printed) and left as it was.
TEST_F(RdCommand, ReportsIntoAFolderAndRefusesOneThatIsNotAReport) {
  // The space in the name matters: the page shows the command line in a form that can be typed
  // again, so this argument needs quotes, which appear as &#39; in the HTML. The arguments without
  // special characters stay bare.
  const std::string report = dir.file("my report");
  const ProgramResult r = runTool({"rd", dir.file("a.bmp"), dir.file("b.bmp"), "--steps", "1,4,16,32", "--transforms",
                                   "rdct,haar", "--report", report});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::vector<std::uint8_t> bytes = readFileBytes(report + "/index.html");
  const std::string page(bytes.begin(), bytes.end());
  EXPECT_NE(page.find("brenvik-tool rd " + dir.file("a.bmp") + " " + dir.file("b.bmp") +
                      " --steps 1,4,16,32 --transforms rdct,haar --report &#39;" + report + "&#39;"),
            std::string::npos);
  EXPECT_NE(page.find("<th scope=\"row\">haar</th><td>"), std::string::npos);  // its BD row
  for (const char* file : {"/plots/psnr-y.svg", "/plots/psnr-y-log.svg", "/pictures/basis-c1-haar.png"})
    EXPECT_FALSE(readFileBytes(report + file).empty()) << file;

  // A plain file stands where the report folder should go. Its four bytes are compared afterwards,
  // so replacing or truncating it would be noticed.
  const std::string other = dir.file("other");
  writeFileBytes(other, {'k', 'e', 'e', 'p'});
  const ProgramResult refused =
      runTool({"rd", dir.file("a.bmp"), "--steps", "1,4,16,32", "--transforms", "rdct", "--report", other});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_EQ(refused.err,
            "brenvik-tool: --report: " + other + ": exists and is neither empty nor an earlier report (left alone)\n");
  // The exact error text and an empty output together show that the refusal comes before any
  // table.
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(readFileBytes(other), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
}

TEST_F(RdCommand, ThePlotRendersWithCurvesAxesAndLegend) {
  const ProgramResult r = runTool({"rd", dir.file("a.bmp"), dir.file("b.bmp"), "--steps", "1,4,16,32", "--transforms",
                                   "rdct,haar", "--jpeg", "--plot", dir.file("rd.svg")});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::vector<std::uint8_t> svgBytes = readFileBytes(dir.file("rd.svg"));
  const std::string svg(svgBytes.begin(), svgBytes.end());
  EXPECT_NE(svg.find("Y-PSNR over bits per pixel, 2 files"), std::string::npos);
  EXPECT_NE(svg.find("PSNR Y (dB)"), std::string::npos);
  // The filter in the legend.
  for (const char* name : {">rdct/none<", ">haar/none<"}) EXPECT_NE(svg.find(name), std::string::npos) << name;
  EXPECT_EQ(svg.find(">jpeg<") != std::string::npos, anchorAvailable(AnchorCodec::jpeg));
  const std::string png = dir.file("rd.png");
  // Comparing strings in the SVG cannot tell whether it draws anything, so a separate renderer
  // turns it into pixels, which also fails on malformed XML.
  ASSERT_EQ(runProgram("/usr/bin/rsvg-convert", {"-o", png, dir.file("rd.svg")}).exitStatus, 0)
      << "rsvg-convert (librsvg2-bin) renders the plot";
  // ImageMagick reads the rendering back: its size, how much is not white,
  // and how many colours (the curves' and the text's) it holds.
  const ProgramResult stats = runProgram("/usr/bin/convert", {png, "-format", "%w %h %[fx:mean] %k", "info:"});
  ASSERT_EQ(stats.exitStatus, 0) << stats.err;
  int width = 0, height = 0, colours = 0;
  double mean = 0;
  // All four values must be read, or the checks below would run on the zeros set above.
  ASSERT_EQ(std::sscanf(stats.out.c_str(), "%d %d %lf %d", &width, &height, &mean, &colours), 4) << stats.out;
  EXPECT_EQ(width, 800);
  EXPECT_EQ(height, 540);
  // The mean runs from 0 for black to 1 for white. Staying under 0.995 proves that something was
  // drawn, and staying over 0.5 that the page is still mostly light, not covered by a filled
  // shape.
  EXPECT_LT(mean, 0.995) << "a white page";
  EXPECT_GT(mean, 0.5);
  EXPECT_GT(colours, 20);
}

TEST(TransformCommand, PrintsTheMatrixItsErrorsAndWritesTheBasisImages) {
  ScratchDir dir;
  const ProgramResult r = runTool({"transform", "chebyshev", "--image", dir.file("basis.bmp"), "--scale", "2"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::vector<std::string> out = lines(r.out);
  // Guards the indices used below. The heading is entry 0, the first matrix row entry 2, and the
  // two error lines entries 10 and 11, which leaves entries 2 to 9 for the eight rows.
  ASSERT_GE(out.size(), 12u) << r.out;
  EXPECT_EQ(out[0], "transform chebyshev");
  // The constant basis row of a normalized 8-point transform: each value is 1 / sqrt(8), about
  // 0.35355339, shown here as the nearby single-precision result.
  EXPECT_EQ(out[2], " 0.35355338  0.35355338  0.35355338  0.35355338  0.35355338  0.35355338  0.35355338  0.35355338");
  // rfind with position 0 can only match at the start of the line, so this is a prefix test that
  // leaves the measured number free.
  EXPECT_EQ(out[10].rfind("largest |forward x inverse - I|: ", 0), 0u);
  EXPECT_EQ(out[11].rfind("largest |forward x forward^T - I|: ", 0), 0u);
  const PictureBytes basis = readPictureFile(dir.file("basis.bmp"));
  // Eight tiles a side, each 8 samples at scale 2 = 16 pixels, with 7 gaps of one pixel between
  // them: 8 x 16 + 7 = 135.
  ASSERT_EQ(basis.width, 8 * 16 + 7);
  ASSERT_EQ(basis.height, 8 * 16 + 7);
  // The file is bottom-up: row 0 is the bottom one. The top left tile, the
  // constant, is flat and white; the gap beside it is blue; the (0, 1)
  // tile runs from white on the left to black on the right.
  const int stride = static_cast<int>(bgrRowStride(static_cast<std::uint64_t>(basis.width)));
  // Takes y from the top and turns it into the bottom-up row of the file. A row is 135 x 3 = 405
  // bytes, padded to 408, so the stride is used and not the width. k picks the byte of a pixel: 0
  // blue, 1 green, 2 red.
  const auto at = [&](int x, int yFromTop, int k) {
    return basis.pixels[static_cast<std::size_t>(basis.height - 1 - yFromTop) * stride + 3 * x + k];
  };
  for (int x = 0; x < 16; ++x) EXPECT_EQ(at(x, 5, 0), 255) << x;
  // Tile 0 covers x = 0 to 15, so x = 16 is the gap, with much blue and little red. The next tile
  // covers 17 to 32, and the checks after this one read its two ends.
  EXPECT_EQ(at(16, 5, 0), 200);
  EXPECT_EQ(at(16, 5, 2), 40);
  EXPECT_EQ(at(17, 5, 1), 255);
  EXPECT_EQ(at(17 + 15, 5, 1), 0);

  const ProgramResult unknown = runTool({"transform", "dct"});
  EXPECT_EQ(unknown.exitStatus, 2);
  EXPECT_NE(unknown.err.find("unknown transform 'dct'"), std::string::npos) << unknown.err;
}

// ---- The results database (rd --db, rd --from-db)

std::string fileText(const std::string& path) {
  const std::vector<std::uint8_t> bytes = readFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// The number after `word` in the database summary of rd's standard error.
long summaryCount(const std::string& err, const std::string& word) {
  // Reads a summary such as "30 points found, 10 coded". For "found" it goes back from the match
  // to the space before the number and gets 30; for another word it parses what follows the match
  // and gets 10, as stol stops at the first character that is no digit. Without a summary it gives
  // -1, which no expected count equals.
  const std::size_t at = err.find(" points found, ");
  if (at == std::string::npos) return -1;
  if (word == "found") {
    const std::size_t start = err.rfind(' ', at - 1);
    return std::stol(err.substr(start + 1, at - start - 1));
  }
  return std::stol(err.substr(at + std::string(" points found, ").size()));
}

// Adds the means to build one sweep and to run it again with other options, so that the tests can
// count how many points came from the database and how many were coded.
class RdDatabase : public RdCommand {
 protected:
  // A sweep of `pictures` small pictures: 3 curves x 5 steps each.
  std::vector<std::string> sweep(int pictures) {
    // The order is relied on: the list of transforms is element 4, which a test replaces, and the
    // pictures come last, so args.back() is a picture. One thread keeps the runs even in how they
    // proceed.
    std::vector<std::string> args = {"rd", "-j", "1", "--transforms", "rdct,walsh,haar", "--steps", "1,2,4,8,16"};
    for (int p = 0; p < pictures; ++p) {
      char file[32];
      std::snprintf(file, sizeof file, "p%02d.bmp", p);
      const std::string name = dir.file(file);
      // Size and seed both change with p, so no two pictures share their content, and a point
      // stored for one cannot pass for a point of another.
      writeTestBmp(name, 64 + p, 48, 100 + p);
      args.push_back(name);
    }
    return args;
  }
  static std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    // Puts the options directly after "rd" and ahead of the rest, so the pictures stay at the end.
    // The list is taken by value, which leaves the caller's sweep unchanged for the next run.
    args.insert(args.begin() + 1, more.begin(), more.end());
    return args;
  }
};

TEST_F(RdDatabase, ARerunCodesNothingAndTheStoredRowsGiveTheSameTables) {
  const std::vector<std::string> args = sweep(2);
  const std::string db = dir.file("r.db");
  const ProgramResult first = runTool(with(args, {"--db", db, "--csv", dir.file("1.csv")}));
  ASSERT_EQ(first.exitStatus, 0) << first.err;
  EXPECT_EQ(summaryCount(first.err, "found"), 0) << first.err;
  // 2 pictures x 3 transforms x 5 steps = 30 points, none of them stored yet.
  EXPECT_EQ(summaryCount(first.err, "coded"), 30) << first.err;
  const ProgramResult again = runTool(with(args, {"--db", db, "--csv", dir.file("2.csv")}));
  ASSERT_EQ(again.exitStatus, 0) << again.err;
  EXPECT_EQ(summaryCount(again.err, "found"), 30) << again.err;
  EXPECT_EQ(summaryCount(again.err, "coded"), 0) << again.err;
  // Stored rows keep their times too, so the whole output is the same.
  EXPECT_EQ(again.out, first.out);
  EXPECT_EQ(readFileBytes(dir.file("2.csv")), readFileBytes(dir.file("1.csv")));
  // No pictures, transforms or steps are given: the database alone has to supply the rows, their
  // order and the settings that the tables print.
  const ProgramResult stored = runTool({"rd", "--from-db", db, "--csv", dir.file("3.csv")});
  ASSERT_EQ(stored.exitStatus, 0) << stored.err;
  EXPECT_EQ(stored.out, first.out);
  EXPECT_EQ(readFileBytes(dir.file("3.csv")), readFileBytes(dir.file("1.csv")));

  // One more transform codes only its own points.
  std::vector<std::string> more = args;
  // Element 4 is the list of transforms. The new one adds 2 pictures x 5 steps = 10 points, while
  // the 30 of the earlier runs are found.
  more[4] = "rdct,walsh,haar,chebyshev";
  const ProgramResult added = runTool(with(more, {"--db", db}));
  ASSERT_EQ(added.exitStatus, 0) << added.err;
  EXPECT_EQ(summaryCount(added.err, "found"), 30) << added.err;
  EXPECT_EQ(summaryCount(added.err, "coded"), 10) << added.err;
}

TEST_F(RdDatabase, ASweepKilledHalfwayGoesOnWhereItStoppedAndEndsAsAnUninterruptedOne) {
  const std::vector<std::string> args = sweep(12);  // 180 points
  // The reference is made without a database, so the resumed run is compared with results that
  // were never stored.
  const ProgramResult whole = runTool(with(args, {"--csv", dir.file("whole.csv")}));
  ASSERT_EQ(whole.exitStatus, 0) << whole.err;
  const std::string db = dir.file("r.db");
  // Killed (SIGKILL) once ten points are stored; the run must not have ended.
  std::string line = "\"$T\" rd --db " + db;
  // Starts at 1 because "rd" is already in the line. The quotes keep each argument whole in the
  // shell.
  for (std::size_t i = 1; i < args.size(); ++i) line += " '" + args[i] + "'";
  // The sweep runs in the background while the loop asks the database for its number of points
  // every 0.02 seconds. Until the table exists the query fails, which counts as 0. At ten or more
  // the sweep is killed, and wait then yields its status for echo to print.
  const ProgramResult killed = runToolShell(line +
                                            " >/dev/null 2>&1 & pid=$!; n=0; while [ \"$n\" -lt 10 ]; do sleep 0.02; "
                                            "n=$(sqlite3 " +
                                            db +
                                            " 'SELECT count(*) FROM points' 2>/dev/null || echo 0); done; "
                                            "kill -KILL $pid; wait $pid; echo $?");
  // A shell reports death by a signal as 128 plus its number, and SIGKILL is 9. A sweep that had
  // finished before the kill would give its own status here and fail the test, as nothing would be
  // left to resume.
  ASSERT_EQ(killed.out, "137\n") << killed.err;
  const ProgramResult resumed = runTool(with(args, {"--db", db, "--csv", dir.file("resumed.csv")}));
  ASSERT_EQ(resumed.exitStatus, 0) << resumed.err;
  const long found = summaryCount(resumed.err, "found");
  EXPECT_GE(found, 10) << resumed.err;
  // Fewer than 180 found means that points were left to code; with the sum below, each point is
  // counted once, either as found or as coded.
  EXPECT_LT(found, 180) << resumed.err;
  EXPECT_EQ(found + summaryCount(resumed.err, "coded"), 180) << resumed.err;
  // The times are left out because the two runs coded their points separately, and speeds differ
  // from run to run.
  EXPECT_EQ(tableWithoutTimes(resumed.out), tableWithoutTimes(whole.out));
  EXPECT_EQ(withoutTimes(fileText(dir.file("resumed.csv"))), withoutTimes(fileText(dir.file("whole.csv"))));
}

TEST_F(RdDatabase, ARunThatCannotStoreSaysSoAndTheNextGoesOnFromWhatWasStored) {
  // A file-size limit stands for a full disk: SQLite's writes fail past it.
  const std::vector<std::string> args = sweep(4);
  const std::string db = dir.file("r.db");
  std::string line = "\"$T\" rd --db " + db;
  for (std::size_t i = 1; i < args.size(); ++i) line += " '" + args[i] + "'";
  const ProgramResult full = runToolShell("ulimit -f 100; " + line + " >/dev/null");
  EXPECT_EQ(full.exitStatus, 1) << full.err;
  EXPECT_NE(full.err.find("brenvik-tool: " + db + ": cannot store a result"), std::string::npos) << full.err;
  // The count printed by the failing run must lie between 1 and 59 of the 4 x 15 = 60 points: the
  // limit has to strike after some were stored and before all were.
  const long stored = summaryCount(full.err, "coded");
  EXPECT_GT(stored, 0) << full.err;
  EXPECT_LT(stored, 60) << full.err;
  const ProgramResult resumed = runTool(with(args, {"--db", db}));
  ASSERT_EQ(resumed.exitStatus, 0) << resumed.err;
  // The next run finds exactly as many points as the failed one reported. A result that was coded
  // but could not be stored must therefore not be in that count.
  EXPECT_EQ(summaryCount(resumed.err, "found"), stored) << resumed.err;
  EXPECT_EQ(summaryCount(resumed.err, "coded"), 60 - stored) << resumed.err;
  const ProgramResult whole = runTool(args);
  EXPECT_EQ(tableWithoutTimes(resumed.out), tableWithoutTimes(whole.out));
}

TEST_F(RdDatabase, TwoRunsAtOnceShareOneDatabase) {
  const std::vector<std::string> args = sweep(4);
  const std::string db = dir.file("r.db");
  std::string line = "\"$T\" rd --db " + db;
  for (std::size_t i = 1; i < args.size(); ++i) line += " '" + args[i] + "'";
  // Both runs start in the background on the same file. Each is waited for by its own process
  // number, because a plain wait would lose their statuses, and x keeps the first while the second
  // is awaited.
  const ProgramResult both =
      runToolShell(line + " >/dev/null & a=$!; " + line + " >/dev/null & b=$!; wait $a; x=$?; wait $b; echo $x $?");
  ASSERT_EQ(both.out, "0 0\n") << both.err;
  const ProgramResult again = runTool(with(args, {"--db", db}));
  ASSERT_EQ(again.exitStatus, 0) << again.err;
  // How the two runs divided the work is left open. What counts is that all 60 points are stored
  // once both have ended.
  EXPECT_EQ(summaryCount(again.err, "found"), 60) << again.err;
  EXPECT_EQ(summaryCount(again.err, "coded"), 0) << again.err;
}

TEST_F(RdDatabase, AFileThatIsNotAResultsDatabaseIsRefusedAndLeftAsItWas) {
  const std::vector<std::string> args = sweep(1);
  struct Case {
    const char* name;
    std::string content;
    const char* message;
  } cases[] = {
      {"picture", std::string(), "not a results database"},
      {"text.db", std::string(3000, 't'), "not a results database"},
  };
  // The first case gets the bytes of a real picture, which exist only after sweep has written it.
  // The second is 3000 letters, long enough not to be refused just for being short.
  cases[0].content = fileText(args.back());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    writeFileBytes(path, std::vector<std::uint8_t>(c.content.begin(), c.content.end()));
    // Listed after the file is written, so the later comparison shows any file that opening a
    // database leaves beside it, such as a journal.
    const std::vector<std::string> before = folderEntries(dir.path);
    // Writing to a database and reading from one are separate options, and both have to refuse the
    // file without changing it.
    for (const std::vector<std::string>& run : {with(args, {"--db", path}), {"rd", "--from-db", path}}) {
      const ProgramResult r = runTool(run);
      EXPECT_EQ(r.exitStatus, 1) << r.err;
      EXPECT_NE(r.err.find("brenvik-tool: " + path + ": " + c.message), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(fileText(path), c.content);
      EXPECT_EQ(folderEntries(dir.path), before);
    }
  }
  // The two options exclude each other, and --from-db takes no pictures. These are errors of the
  // command line, hence status 2, although x.db does not exist either.
  const ProgramResult both = runTool({"rd", "--db", dir.file("x.db"), "--from-db", dir.file("x.db")});
  EXPECT_EQ(both.exitStatus, 2) << both.err;
  const ProgramResult withFiles = runTool({"rd", "--from-db", dir.file("x.db"), args.back()});
  EXPECT_EQ(withFiles.exitStatus, 2) << withFiles.err;
}

}  // namespace
}  // namespace brenvik::testing

namespace brenvik::testing {
namespace {

TEST_F(RdCommand, FilterAllDrawsACurveForEachFilterWithJsonAndAPlotPerMetric) {
  const ProgramResult r =
      runTool({"rd", dir.file("a.bmp"), "--transforms", "rdct", "--steps", "1,4,16", "--filter", "all", "--metric",
               "psnr-y,ssim", "--json", dir.file("rd.json"), "--plot", dir.file("rd.svg"), "--log-rate", "-j", "2"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  // The newline in front ties the match to the start of a table row, so a name that only appears
  // in a title does not count.
  for (const char* curve : {"rdct/edges", "rdct/inner", "rdct/none"})
    EXPECT_NE(r.out.find(std::string("\n") + curve + " "), std::string::npos) << curve << "\n" << r.out;
  EXPECT_NE(r.out.find("filter all, zstd level 19"), std::string::npos) << r.out;
  // The tables are against rdct/none, one per metric.
  EXPECT_NE(r.out.find("BD against rdct/none (pchip; rate: ac bits per pixel, anchors: their files; psnr-y dB; "
                       "filters as named)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("ssim dB; filters as named)"), std::string::npos) << r.out;
  // One plot per metric, the filter in each curve's name, a log-rate axis.
  EXPECT_FALSE(std::filesystem::exists(dir.file("rd.svg")));
  const std::string psnr = fileText(dir.file("rd-psnr-y.svg")), ssim = fileText(dir.file("rd-ssim.svg"));
  EXPECT_NE(psnr.find(">rdct/edges<"), std::string::npos);
  EXPECT_NE(ssim.find("SSIM Y (dB)"), std::string::npos);
  // JSON: every row, every curve point, every table.
  const std::string json = fileText(dir.file("rd.json"));
  std::size_t rows = 0;
  // Moving on by one character from each match counts every place where a curve of rdct is named,
  // in rows and in tables alike.
  for (std::size_t at = json.find("\"curve\": \"rdct/"); at != std::string::npos;
       at = json.find("\"curve\": \"rdct/", at + 1))
    ++rows;
  // That makes 13. A table has 2 rows for 3 curves because rdct/none is the one compared against
  // and has no row of its own.
  EXPECT_EQ(rows, 9u + 2 * 2);  // 3 curves x 3 steps, and 2 tables of 2 rows
  EXPECT_NE(json.find("\"metric\": \"ssim\""), std::string::npos);
  EXPECT_NE(json.find("\"per_image_rate\": {\"count\": 1"), std::string::npos);
  EXPECT_EQ(json.back(), '\n');
}

TEST_F(RdCommand, AnAnchorThatFailsOnAPictureSaysWhyAndTheOthersAreMeasured) {
  if (!anchorAvailable(AnchorCodec::jpeg)) GTEST_SKIP() << anchorUnavailableReason(AnchorCodec::jpeg);
  // 70000 x 1: wider than the anchors code; brenvik codes it.
  writeTestBmp(dir.file("wide.bmp"), 70000, 1, 3);
  // With two steps and two qualities each picture has four points, first the transform's and then
  // the anchor's.
  const ProgramResult r = runTool({"rd", dir.file("a.bmp"), dir.file("wide.bmp"), "--transforms", "rdct", "--steps",
                                   "1,4", "--jpeg", "50,90", "--csv", dir.file("rd.csv")});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find(dir.file("wide.bmp") + ": jpeg at quality 50: the anchors code pictures of 1 to 65535 pixels a "
                                              "side\n"),
            std::string::npos)
      << r.err;
  // The reason must be given for the wide picture only, although both were coded in one run.
  EXPECT_EQ(r.err.find(dir.file("a.bmp")), std::string::npos) << r.err;
  const std::vector<std::string> rows = lines(fileText(dir.file("rd.csv")));
  // Failed points keep their rows, so the count is the full 1 + 2 x 4 = 9. Rows 1 to 4 belong to
  // a.bmp; of wide.bmp, rows 5 and 6 are rdct and 7 and 8 jpeg.
  ASSERT_EQ(rows.size(), 1u + 2 * 4);
  EXPECT_EQ(csvFields(rows[7]).back(), "the anchors code pictures of 1 to 65535 pixels a side");
  EXPECT_EQ(csvFields(rows[5]).back(), "");  // wide.bmp with rdct: measured
  // The jpeg points count one file measured and one failed.
  EXPECT_NE(r.out.find("jpeg              q50     1 "), std::string::npos) << r.out;
  // Settings out of range and anchors not built: one line, status 2.
  const ProgramResult bad = runTool({"rd", dir.file("a.bmp"), "--jpeg", "0,50"});
  EXPECT_EQ(bad.exitStatus, 2);
  EXPECT_NE(bad.err.find("--jpeg"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace brenvik::testing
