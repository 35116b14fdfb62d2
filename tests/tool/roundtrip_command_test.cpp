#include "experiment/experiment_pictures.h"
#include "tool/tool_program_support.h"

#include <brenvik/coder/coding.h>
#include <brenvik/coefficient_coding/coefficient_stage.h>
#include <brenvik/experiment/zstd_stage.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>
#include <cerrno>
#include <cstdlib>

#include <cmath>
#include <sstream>

extern char** environ;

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
  const std::vector<std::string> files = {fixture, corpusDir + "/bmpsuite/g/pal8topdown.bmp"};
  const ProgramResult r = runTool({"roundtrip", "--csv", "-o", dir.file("kept"), files[0], files[1]});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  // The RDCT header goes to standard error, which otherwise stays quiet (no
  // progress: few files, and not a terminal).
  EXPECT_EQ(r.err, rdctHeader + "\n");
  const auto lines = splitLines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[0], "file,width,height,code_bytes,bits_per_pixel,psnr_y,psnr_cb,psnr_cr,encode_ms,decode_ms,error");
  double codeSum = 0, pixelSum = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    const auto row = splitCsv(lines[i + 1]);
    ASSERT_EQ(row.size(), 11u);
    EXPECT_EQ(row[0], files[i]);
    EXPECT_EQ(row[10], "");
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
    pixelSum += original.width * original.height;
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
  // The total: all code bits over all pixels, not the mean of the rows.
  const auto total = splitCsv(lines[3]);
  ASSERT_EQ(total.size(), 11u);
  EXPECT_EQ(total[0], "total");
  EXPECT_EQ(total[1], "");
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", codeSum);
  EXPECT_EQ(total[3], text);
  std::snprintf(text, sizeof text, "%.4f", codeSum * 8 / pixelSum);
  EXPECT_EQ(total[4], text);
}

TEST(RoundtripCommand, ARefusedFileGetsItsRowAndFailsTheRunAtTheEnd) {
  ScratchDir dir;
  const std::string bad = "../shared/corpus/bmpsuite/b/badrle.bmp";  // the table's widths follow this name
  const ProgramResult r = runTool({"roundtrip", fixture, bad, "-o", dir.path});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, rdctHeader + "\nbrenvik-tool: " + bad + ": RLE data runs outside the picture\n");
  const auto lines = splitLines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[0].rfind("file                                   ", 0), 0u)
      << lines[0];  // padded to the longest name
  EXPECT_NE(lines[0].find("PSNR Y  PSNR Cb  PSNR Cr"), std::string::npos);
  EXPECT_EQ(lines[1].rfind(fixture + "                     " + "        6x5", 0), 0u)
      << lines[1];  // sizes right-aligned
  EXPECT_EQ(lines[2], bad + "  failed: RLE data runs outside the picture");
  EXPECT_EQ(lines[3].rfind("total ", 0), 0u);
  EXPECT_EQ(folderEntries(dir.path), std::vector<std::string>{"f6x5.bmp"});
  // Kept pictures never replace an input.
  const ProgramResult again = runTool({"roundtrip", dir.file("f6x5.bmp"), "-o", dir.path});
  EXPECT_EQ(again.exitStatus, 1);
  EXPECT_NE(again.err.find("refusing to write over the input file"), std::string::npos) << again.err;
  EXPECT_EQ(splitLines(again.out).size(), 2u) << again.out;  // the header and the refused row
}

TEST(RoundtripCommand, APictureTooWideForTheEngineIsRefusedAndTheTableGoesOn) {
  // 67108864 x 1 in RLE8, one palette entry, the end mark at once: a file of
  // 60 bytes that the engine would refuse by ending the process, losing the
  // whole table.
  std::vector<std::uint8_t> wide(60, 0);
  const auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) wide[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  wide[0] = 'B';
  wide[1] = 'M';
  put(10, 58);  // pixel offset: headers and one palette entry
  put(14, 40);
  put(18, 1u << 26);     // width
  put(22, 1);            // height
  put(26, 1 | 8 << 16);  // planes, bits per pixel
  put(30, 1);            // RLE8
  put(46, 1);            // palette entries
  wide[59] = 1;          // 0, 1: end of picture
  ScratchDir dir;
  writeFileBytes(dir.file("wide.bmp"), wide);
  const ProgramResult r = runTool({"roundtrip", "--csv", dir.file("wide.bmp"), fixture});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, rdctHeader + "\nbrenvik-tool: " + dir.file("wide.bmp") + ": " +
                       bmpErrorMessage(BmpError::pictureTooLarge) + "\n");
  const auto lines = splitLines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[1], dir.file("wide.bmp") + ",,,,,,,,,,\"" + bmpErrorMessage(BmpError::pictureTooLarge) + "\"");
  EXPECT_EQ(lines[2].rfind(fixture + ",6,5,", 0), 0u) << lines[2];
}

// Columns 0 to 7 of the CSV rows (the times vary from run to run).
std::vector<std::string> withoutTimes(const std::string& csv) {
  std::vector<std::string> rows;
  for (const std::string& line : splitLines(csv)) {
    auto fields = splitCsv(line);
    if (fields.size() == 11) fields.erase(fields.begin() + 8, fields.begin() + 10);
    std::string joined;
    for (const auto& f : fields) joined += f + ",";
    rows.push_back(joined);
  }
  return rows;
}

TEST(RoundtripCommand, CodeBytesAreCountedAfterTheEntropyStageAsked) {
  const std::string photo = corpusDir + "/bmpsuite/g/rgb24.bmp";
  const PictureBytes p = readPictureFile(photo);
  const std::vector<std::uint8_t> code = encodeToMemory(rdctCodingSettings(), p.pixels.data(), p.width, p.height, 24);
  const std::string stream = std::to_string(code.size());
  const std::string zstd = std::to_string(compressCodeStream(code, 19).size());
  const std::string ac = std::to_string(encodeCoefficientStage(code, p.width, p.height).size());
  ASSERT_NE(ac, zstd);
  const struct {
    std::vector<std::string> options;
    std::string bytes;
  } cases[] = {{{}, stream}, {{"--zstd"}, zstd}, {{"--entropy", "zstd"}, zstd}, {{"--entropy", "ac"}, ac}};
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"-q", "roundtrip", "--csv"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back(photo);
    SCOPED_TRACE(c.options.empty() ? "no stage" : c.options.back());
    const ProgramResult r = runTool(arguments);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const auto lines = splitLines(r.out);
    ASSERT_GE(lines.size(), 2u) << r.out;
    EXPECT_EQ(splitCsv(lines[1])[3], c.bytes);
  }
  // One stage only.
  const ProgramResult both = runTool({"roundtrip", "--zstd", "--entropy", "ac", photo});
  EXPECT_EQ(both.exitStatus, 2);
  EXPECT_NE(both.err.find("--entropy"), std::string::npos) << both.err;
}

TEST(RoundtripCommand, TheTotalRowSumsBitsAndSquaredErrors) {
  // A 1x1 picture costs a whole 8x8 block per plane: its bits per pixel are
  // huge, and the total must weigh it by its one pixel.
  ScratchDir dir;
  std::vector<std::uint8_t> one = bmpHeaderBytes(1, 1, 24, 58);
  one.insert(one.end(), {200, 100, 50, 0});
  writeFileBytes(dir.file("one.bmp"), one);
  const std::string photo = corpusDir + "/bmpsuite/g/rgb24.bmp";
  const ProgramResult r = runTool({"roundtrip", "--csv", dir.file("one.bmp"), photo});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const auto lines = splitLines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  const auto a = splitCsv(lines[1]), b = splitCsv(lines[2]), total = splitCsv(lines[3]);
  ASSERT_EQ(total.size(), 11u);
  const double bytes = std::stod(a[3]) + std::stod(b[3]);
  const double pixels = 1 + 127 * 64;
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", bytes * 8 / pixels);
  EXPECT_EQ(total[4], text);
  EXPECT_LT(std::stod(total[4]), 30.0);  // the mean of the rows would be over 80
  // PSNR of Y from the summed squared errors, each file's from its own PSNR.
  long double squared = 0;
  for (const auto& row : {a, b}) {
    const long double n = std::stold(row[1]) * std::stold(row[2]);
    squared += 65025.0L / std::pow(10.0L, std::stold(row[5]) / 10) * n;
  }
  const long double psnr = 10 * std::log10(65025.0L * pixels / squared);
  EXPECT_NEAR(static_cast<double>(std::stold(total[5])), static_cast<double>(psnr), 0.01);
  // --no-summary leaves the total out.
  const ProgramResult noSummary = runTool({"roundtrip", "--csv", "--no-summary", dir.file("one.bmp"), photo});
  EXPECT_EQ(splitLines(noSummary.out).size(), 3u) << noSummary.out;
}

TEST(RoundtripCommand, SeveralCodingsAtOnceGiveTheSameRowsInTheSameOrder) {
  const std::vector<std::string> files = {corpusDir + "/bmpsuite/g/rgb24.bmp", fixture,
                                          corpusDir + "/bmpsuite/b/badrle.bmp",
                                          corpusDir + "/bmpsuite/g/pal8topdown.bmp", fixture};
  std::vector<std::string> serial = {"roundtrip", "--csv"};
  serial.insert(serial.end(), files.begin(), files.end());
  std::vector<std::string> parallel = serial;
  parallel.insert(parallel.begin() + 1, {"-j", "3"});
  const ProgramResult one = runTool(serial), three = runTool(parallel);
  EXPECT_EQ(one.exitStatus, 1);
  EXPECT_EQ(three.exitStatus, 1);
  EXPECT_EQ(withoutTimes(three.out), withoutTimes(one.out));
  EXPECT_EQ(three.err, one.err);
  EXPECT_EQ(splitLines(three.out).size(), 7u) << three.out;
}

TEST(RoundtripCommand, EachRowIsPrintedAsSoonAsItsFileIsDone) {
  // The second input is a pipe that gets its picture only once the first
  // row has appeared: a table printed at the end would never come.
  ScratchDir dir;
  const std::string fifo = dir.file("second.bmp");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The shell holds the pipe open for writing (descriptor 3, not passed on
  // to the tool) from the start.
  const ProgramResult r = runToolShell(
      "exec 3<>'" + fifo + "'; \"$T\" roundtrip --csv '" + fixture + "' '" + fifo + "' > '" + dir.file("out") +
      "' 2>/dev/null 3>&- & "
      "for i in $(seq 100); do [ \"$(wc -l < '" +
      dir.file("out") +
      "')\" -ge 2 ] && break; sleep 0.1; done; "
      "cp '" +
      dir.file("out") + "' '" + dir.file("seen") + "'; cat '" + fixture + "' >&3; exec 3>&-; wait $!");
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  const auto seenBytes = readFileBytes(dir.file("seen"));
  const auto seen = splitLines(std::string(seenBytes.begin(), seenBytes.end()));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].rfind(fixture + ",6,5,", 0), 0u) << seen[1];
  const auto out = readFileBytes(dir.file("out"));
  EXPECT_EQ(splitLines(std::string(out.begin(), out.end())).size(), 4u);
}

// Runs brenvik-tool with standard error on a pseudo-terminal and standard
// output into a file; returns what each received.
std::pair<std::string, std::string> runWithTerminalStderr(const std::vector<std::string>& arguments,
                                                          const std::string& outPath) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return {"", "no pseudo-terminal"};
  const std::string slave = ::ptsname(master);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, slave.c_str(), O_RDWR | O_NOCTTY, 0);
  std::vector<char*> argv = {const_cast<char*>(BRENVIK_TOOL_PROGRAM)};
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  const int rc = ::posix_spawn(&pid, BRENVIK_TOOL_PROGRAM, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  std::string err;
  if (rc == 0) {
    // Read until the child has gone and the terminal reports no writer (EIO).
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0) {
        err.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  ::close(master);
  const auto out = readFileBytes(outPath);
  return {std::string(out.begin(), out.end()), err};
}

TEST(RoundtripCommand, ProgressOnlyOnATerminalAndForMoreThanThreeFiles) {
  ScratchDir dir;
  const std::vector<std::string> four = {"roundtrip", fixture, fixture, fixture, fixture};
  const auto [out, err] = runWithTerminalStderr(four, dir.file("out"));
  if (err == "no pseudo-terminal") GTEST_SKIP() << "no pseudo-terminal available";
  EXPECT_NE(err.find("[1/4] " + fixture), std::string::npos) << err;
  EXPECT_NE(err.find("[4/4] " + fixture), std::string::npos) << err;
  EXPECT_EQ(splitLines(out).size(), 6u) << out;  // header, four rows, total
  EXPECT_EQ(out.find("[1/4]"), std::string::npos);
  const auto [threeOut, threeErr] = runWithTerminalStderr({"roundtrip", fixture, fixture, fixture}, dir.file("out"));
  EXPECT_EQ(threeErr.find("[1/3]"), std::string::npos) << threeErr;
  // Not a terminal: no progress however many files.
  const ProgramResult piped = runTool(four);
  EXPECT_EQ(piped.exitStatus, 0);
  EXPECT_EQ(piped.err, rdctHeader + "\n");
}

}  // namespace
}  // namespace brenvik::testing
