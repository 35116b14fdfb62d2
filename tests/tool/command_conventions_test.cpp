// What every command of brenvik-tool does alike, as cjpeg/djpeg and
// ImageMagick users expect it: -q/--quiet, -V, a zstd level's one meaning,
// output formats by name, and messages that say what to do.
#include "tool/tool_program_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace brenvik::testing {
namespace {

// The help test walks this list, so a new command is covered there only once it is added here.
const std::vector<std::string> allCommands = {"info",   "encode",    "decode", "compare",
                                              "smooth", "roundtrip", "rd",     "transform"};

// Puts a space after each word, the last one included. The result serves as trace text for failed
// checks and is not passed to the tool.
std::string joined(const std::vector<std::string>& words) {
  std::string line;
  for (const auto& w : words) line += w + " ";
  return line;
}

// Keeps zero bytes, because the string is built from a range and not from a C string. A picture
// file can so be compared with captured standard output.
std::string bytesText(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(CommandConventions, QuietRunsPrintNothingButErrors) {
  ScratchDir dir;
  const std::string coded = dir.file("f.brv");
  ASSERT_EQ(runTool({"encode", fixture, coded}).exitStatus, 0);
  ASSERT_EQ(runTool({"encode", "--raw", fixture, dir.file("f.raw")}).exitStatus, 0);
  // Each command line runs with -q before the command or --quiet after it,
  // in turn: standard error stays empty, and standard output and the file
  // written are what the run without it gives.
  struct Case {
    std::vector<std::string> arguments;
    std::string output;  // the file the command writes, "" for none
  };
  // The order matters: the compare cases read o.bmp, which the decode cases before them have
  // written. Cases that share an output name overwrite each other's file, which is harmless
  // because each file is read within its own turn.
  const std::vector<Case> cases = {
      {{"encode", fixture, dir.file("o.brv")}, dir.file("o.brv")},
      {{"encode", "--zstd", fixture, dir.file("o.brv")}, dir.file("o.brv")},
      {{"encode", "--step", "4", fixture, dir.file("o.brv")}, dir.file("o.brv")},
      {{"decode", coded, dir.file("o.bmp")}, dir.file("o.bmp")},
      {{"decode", coded, dir.file("o.png")}, dir.file("o.png")},
      {{"decode", "--raw", "--width", "6", "--height", "5", dir.file("f.raw"), dir.file("o.bmp")}, dir.file("o.bmp")},
      {{"decode", coded, "-"}, ""},
      {{"roundtrip", "--csv", fixture}, ""},
      {{"roundtrip", "--step", "2", fixture}, ""},
      {{"compare", fixture, dir.file("o.bmp")}, ""},
      {{"compare", fixture, dir.file("o.bmp"), "--diff", "-"}, ""},
      {{"smooth", fixture, dir.file("s.bmp")}, dir.file("s.bmp")},
      {{"info", coded}, ""},
      {{"transform", "haar", "--image", "-"}, ""},
      {{"rd", "--transforms", "rdct", "--steps", "1,4", fixture}, ""},
  };
  // Flipped at the start of each turn, so the first case gets -q before the command, the second
  // --quiet after it, and so on.
  bool before = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.arguments));
    before = !before;
    const ProgramResult loud = runTool(c.arguments);
    ASSERT_EQ(loud.exitStatus, 0) << loud.err;
    // Has to be read now, since the quiet run below writes to the same name.
    const std::string loudFile = c.output.empty() ? "" : bytesText(readFileBytes(c.output));
    std::vector<std::string> arguments = c.arguments;
    // Position 0 is before the command's name and position 1 right behind it, ahead of the
    // command's own options.
    arguments.insert(before ? arguments.begin() : arguments.begin() + 1, before ? "-q" : "--quiet");
    const ProgramResult quiet = runTool(arguments);
    EXPECT_EQ(quiet.exitStatus, 0);
    EXPECT_EQ(quiet.err, "");
    // Times differ from run to run: the table's shape is compared.
    if (c.arguments[0] == "roundtrip" || c.arguments[0] == "rd") {
      EXPECT_EQ(std::count(quiet.out.begin(), quiet.out.end(), '\n'),
                std::count(loud.out.begin(), loud.out.end(), '\n'));
    } else {
      EXPECT_EQ(quiet.out, loud.out);
    }
    // Cases without an output file have nothing more to compare; what they print was checked
    // above.
    if (!c.output.empty()) {
      EXPECT_EQ(bytesText(readFileBytes(c.output)), loudFile);
    }
  }
  // Errors still come through.
  const ProgramResult missing = runTool({"-q", "encode", dir.file("missing.bmp"), dir.file("m.brv")});
  EXPECT_EQ(missing.exitStatus, 1);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // reason the system gives after the file name is left open.
  EXPECT_EQ(missing.err.rfind("brenvik-tool: " + dir.file("missing.bmp") + ": ", 0), 0u) << missing.err;
}

TEST(CommandConventions, QuietLeavesOutTheNoteOfADroppedAlpha) {
  BRENVIK_REQUIRE_CONVERT(convert);
  ScratchDir dir;
  // The PNG32: prefix makes ImageMagick write an alpha channel even though the fixture is opaque.
  // Without it there would be no alpha to drop and no note to silence.
  ASSERT_EQ(runProgram(convert, {fixture, "PNG32:" + dir.file("a.png")}).exitStatus, 0);
  EXPECT_NE(runTool({"encode", dir.file("a.png"), dir.file("a.brv")}).err.find("alpha channel dropped"),
            std::string::npos);
  const ProgramResult quiet = runTool({"encode", "-q", dir.file("a.png"), dir.file("q.brv")});
  EXPECT_EQ(quiet.exitStatus, 0);
  EXPECT_EQ(quiet.err, "");
  // Being quiet may change only what is said: the coded file has to be the same as that of the run
  // that printed the note.
  EXPECT_EQ(readFileBytes(dir.file("q.brv")), readFileBytes(dir.file("a.brv")));
}

TEST(CommandConventions, EveryCommandsHelpTellsOfQuietAndTheReportHeader) {
  for (const std::string& command : allCommands) {
    SCOPED_TRACE(command);
    // Help that was asked for is a success and goes to standard output, unlike the pointer to
    // --help that a refused command line puts on standard error.
    const ProgramResult help = runTool({command, "--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.out.find("-q,--quiet"), std::string::npos) << help.out;
    for (const char* line : {"'Used Color Transform: '", "'Direct: '", "'Inverse: '", "'RDCT '"})
      EXPECT_NE(help.out.find(line), std::string::npos) << line;
  }
  EXPECT_NE(runTool({"--help"}).out.find("-q,--quiet"), std::string::npos);
}

TEST(CommandConventions, ShortVersionFlagGivesTheVersion) {
  const ProgramResult version = runTool({"--version"});
  const ProgramResult shortFlag = runTool({"-V"});
  EXPECT_EQ(shortFlag.exitStatus, 0);
  EXPECT_EQ(shortFlag.out, version.out);
  // Only the name and the space after it are fixed here, so a new version number does not break
  // the test.
  EXPECT_EQ(shortFlag.out.rfind("brenvik-tool ", 0), 0u);
  EXPECT_EQ(shortFlag.err, "");
}

TEST(CommandConventions, AZstdLevelMeansWhatZstdMeansByIt) {
  // Level 0 is zstd's default level, 3, as rd --zstd-level 0 and Python's
  // zstd=0 take it (not "no" and so -1, as a flag would read a 0). The
  // picture is one where levels 3 and -1 give different frames.
  ScratchDir dir;
  const std::string picture = corpusDir + "/bmpsuite/g/rgb24.bmp";
  // The level is part of the file name, as in z0.brv and z-1.brv, so the results do not overwrite
  // one another. EXPECT is used because ASSERT returns without a value and cannot stand in a
  // lambda that returns bytes.
  const auto encodeAt = [&](const std::string& level) {
    const std::string out = dir.file("z" + level + ".brv");
    const ProgramResult r = runTool({"-q", "encode", "--zstd=" + level, picture, out});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    return readFileBytes(out);
  };
  const auto zero = encodeAt("0");
  // Whole files are compared, header included, so the header must not tell a level given as 0 from
  // one given as 3 either.
  EXPECT_EQ(zero, encodeAt("3"));
  EXPECT_NE(zero, encodeAt("-1"));
  EXPECT_NE(zero, encodeAt("1"));
  // roundtrip counts the same bytes.
  const auto codeBytes = [&](const std::string& level) {
    const ProgramResult r = runTool({"-q", "roundtrip", "--csv", "--zstd=" + level, picture});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    // Skips the CSV's heading line; what is left starts with the row of the one picture.
    const std::string row = r.out.substr(r.out.find('\n') + 1);
    // The nested searches find the fourth comma, so the result is the first four fields as text:
    // "a,b,c,d,e" gives "a,b,c,d". Fields further on are cut off, as times would differ between
    // runs. The picture is the same in each call, so its name does not disturb the comparison.
    return row.substr(0, row.find(",", row.find(",", row.find(",", row.find(",") + 1) + 1) + 1));
  };
  EXPECT_EQ(codeBytes("0"), codeBytes("3"));
  EXPECT_NE(codeBytes("0"), codeBytes("-1"));
  // A flag's words for "no" and repeated flags are no levels.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"encode", "--zstd=no", fixture, dir.file("o.brv")},
        std::vector<std::string>{"encode", "--zstd=f", fixture, dir.file("o.brv")},
        std::vector<std::string>{"encode", "--zstd=23", fixture, dir.file("o.brv")}}) {
    SCOPED_TRACE(joined(arguments));
    const ProgramResult r = runTool(arguments);
    // Status 2 is for a command line that is refused as such. A run that starts and then fails, on
    // a missing file for example, ends with 1.
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_NE(r.err.find("must be a zstd level from"), std::string::npos) << r.err;
  }
  // The last of several levels counts: 1 followed by 3 must give the level 3 file, which the check
  // above found equal to that of level 0.
  const ProgramResult twice = runTool({"-q", "encode", "--zstd=1", "--zstd=3", picture, dir.file("twice.brv")});
  EXPECT_EQ(twice.exitStatus, 0);
  EXPECT_EQ(readFileBytes(dir.file("twice.brv")), zero);
}

TEST(CommandConventions, ZstdLevelWithASpaceSaysHowToWriteIt) {
  ScratchDir dir;
  // After a space the number is a separate argument and not the option's value. The cases cover a
  // positive level, a negative one that looks like an option, and a second command.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"encode", "--zstd", "5", fixture, dir.file("o.brv")},
        std::vector<std::string>{"encode", "--zstd", "-3", fixture, dir.file("o.brv")},
        std::vector<std::string>{"roundtrip", "--zstd", "5", fixture}}) {
    SCOPED_TRACE(joined(arguments));
    const ProgramResult r = runTool(arguments);
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.out, "");
    // In each of the three command lines the stray level is the third word.
    const std::string level = arguments[2];
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "brenvik-tool: --zstd " + level +
                                                     ": the level is joined to the option, --zstd=" + level +
                                                     " (--zstd alone is level 19)");
    EXPECT_NE(r.err.find("Run 'brenvik-tool " + arguments[0] + " --help'"), std::string::npos) << r.err;
  }
  // Both encode lines named o.brv as output, so an empty folder shows that they were refused
  // before anything was written.
  EXPECT_TRUE(folderEntries(dir.path).empty());
  // A file named like a number is still a file.
  const std::string numbered = dir.file("5");
  std::filesystem::copy_file(fixture, numbered);
  // The argument is a full path that ends in 5, so it does not read as a level: --zstd stands
  // alone and the path is the input.
  const ProgramResult r = runTool({"-q", "encode", "--zstd", numbered, dir.file("o.brv")});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
}

TEST(CommandConventions, OutputFormatsByName) {
  ScratchDir dir;
  const std::string coded = dir.file("f.brv");
  ASSERT_EQ(runTool({"-q", "encode", fixture, coded}).exitStatus, 0);
  // The format is told by the file's first bytes, because the name is the very thing under test.
  const std::vector<std::uint8_t> bmp = {'B', 'M'};
  const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G'};
  struct Written {
    std::string name;
    std::vector<std::string> format;  // --format and its value, or nothing
    std::vector<std::uint8_t> signature;
  };
  // Upper and lower case make no difference in an extension, and --format wins over the name:
  // o.png with --format bmp holds a BMP. With --format given, even .jpg is accepted as a name.
  const std::vector<Written> written = {
      {"o.bmp", {}, bmp},
      {"o.BMP", {}, bmp},
      {"o.png", {}, png},
      {"o.Png", {}, png},
      {"out", {}, bmp},  // no extension: BMP, as standard output is
      {"o.jpg", {"--format", "bmp"}, bmp},
      {"o.jpg", {"--format", "png"}, png},
      {"o.png", {"--format", "bmp"}, bmp},
  };
  for (const Written& w : written) {
    SCOPED_TRACE(w.name + " " + joined(w.format));
    std::vector<std::string> arguments = {"-q", "decode", coded, dir.file(w.name)};
    // The option goes behind the file names here, so the test also relies on options being
    // accepted after them.
    arguments.insert(arguments.end(), w.format.begin(), w.format.end());
    const ProgramResult r = runTool(arguments);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const auto bytes = readFileBytes(dir.file(w.name));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(w.signature.size())),
              w.signature);
    // o.jpg and o.png are used more than once, and a file left from an earlier case could pass for
    // the output of a later one. The folder check at the end needs them gone as well.
    std::filesystem::remove(dir.file(w.name));
  }
  // Any other extension is refused, before any work, by every command that
  // writes a picture.
  const std::vector<std::vector<std::string>> refused = {
      {"decode", coded, dir.file("o.jpg")},
      {"decode", coded, dir.file("o.bmp.tmp")},
      {"decode", coded, dir.file("o.")},
      {"smooth", fixture, dir.file("o.jpg")},
      {"compare", fixture, fixture, "--diff", dir.file("o.jpg")},
      {"transform", "rdct", "--image", dir.file("o.jpg")},
  };
  for (const auto& arguments : refused) {
    SCOPED_TRACE(joined(arguments));
    const ProgramResult r = runTool(arguments);
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.out, "");
    const std::string name = arguments[arguments.size() - 1];
    // The extension runs from the last dot: o.bmp.tmp gives '.tmp', and "o." gives just '.', which
    // is refused too and not taken as a name without an extension.
    const std::string extension = name.substr(name.rfind('.'));
    // Standard error is compared as a whole, so the engine's report header must not appear: the
    // refusal comes before the engine runs.
    EXPECT_EQ(r.err, "brenvik-tool: " + name + ": the extension '" + extension +
                         "' names no picture format brenvik-tool writes (.bmp or .png); name the file so, or say "
                         "what to write with --format bmp|png\nRun 'brenvik-tool " +
                         arguments[0] + " --help' for more information.\n");
  }
  EXPECT_EQ(folderEntries(dir.path), std::vector<std::string>{"f.brv"});
}

TEST(CommandConventions, RoundtripKeepsAPictureOfAnUnknownExtensionAsBmp) {
  ScratchDir dir;
  // A BMP under another extension. The run below succeeds with it, so the input is not judged by
  // its name.
  std::filesystem::copy_file(fixture, dir.file("f6x5.dib"));
  const ProgramResult r = runTool({"-q", "roundtrip", "-o", dir.file("kept"), dir.file("f6x5.dib"), fixture});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  // The unknown extension is kept and .bmp added behind it. If it were replaced, both inputs would
  // be kept as f6x5.bmp and one would overwrite the other.
  EXPECT_EQ(folderEntries(dir.file("kept")), (std::vector<std::string>{"f6x5.bmp", "f6x5.dib.bmp"}));
  EXPECT_EQ(readFileBytes(dir.file("kept/f6x5.dib.bmp")), readFileBytes(dir.file("kept/f6x5.bmp")));
}

TEST(CommandConventions, DecodeSummaryTellsARowOrderOnlyForBmp) {
  ScratchDir dir;
  const std::string coded = dir.file("f.brv");
  const std::string settings = dir.file("s.brv");
  ASSERT_EQ(runTool({"-q", "encode", fixture, coded}).exitStatus, 0);
  ASSERT_EQ(runTool({"-q", "encode", "--checksum", fixture, settings}).exitStatus, 0);
  for (const std::string& input : {coded, settings}) {
    SCOPED_TRACE(input);
    const ProgramResult toPng = runTool({"decode", input, dir.file("o.png")});
    EXPECT_EQ(toPng.exitStatus, 0);
    // Takes the last line. The search starts two characters from the end to step over the final
    // newline: in "a\nb\n" it starts at 'b', finds the newline at 1 and yields "b\n". If there is
    // no earlier newline, npos + 1 is 0 and the whole text is taken.
    EXPECT_EQ(toPng.err.substr(toPng.err.rfind('\n', toPng.err.size() - 2) + 1), dir.file("o.png") + ": 6 x 5 PNG\n");
    const ProgramResult toBmp = runTool({"decode", input, dir.file("o.bmp")});
    EXPECT_EQ(toBmp.err.substr(toBmp.err.rfind('\n', toBmp.err.size() - 2) + 1),
              dir.file("o.bmp") + ": 6 x 5 bottom-up\n");
  }
}

TEST(CommandConventions, InfoOfABareStreamSaysHowToDecodeIt) {
  ScratchDir dir;
  const std::string raw = dir.file("f.raw");
  ASSERT_EQ(runTool({"-q", "encode", "--raw", fixture, raw}).exitStatus, 0);
  const ProgramResult r = runTool({"info", raw});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, "");
  // The whole of standard error is compared, so the hint must not be preceded or followed by other
  // lines.
  EXPECT_EQ(r.err, "brenvik-tool: " + raw +
                       ": not a BMP, PNG or brenvik coded file; if it is a bare code stream (encode --raw), which has "
                       "no header, decode it with 'decode --raw --width W --height H'\n");
  // The way it names works.
  const ProgramResult decoded =
      runTool({"-q", "decode", "--raw", "--width", "6", "--height", "5", raw, dir.file("o.bmp")});
  EXPECT_EQ(decoded.exitStatus, 0) << decoded.err;
}

TEST(CommandConventions, RoundtripMakesOnlyTheLastFolder) {
  ScratchDir dir;
  const ProgramResult missing = runTool({"roundtrip", "-o", dir.file("missing/kept"), fixture});
  // The command line is well formed and it is the file system that does not fit, hence status 1
  // and not 2.
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "brenvik-tool: " + dir.file("missing/kept") +
                             ": cannot make the folder: the folder it would be in does not exist (only the last "
                             "folder is made)\n");
  // Neither "missing" nor anything in it may have been made on the way to the error.
  EXPECT_TRUE(folderEntries(dir.path).empty());
  const ProgramResult made = runTool({"-q", "roundtrip", "-o", dir.file("kept"), fixture});
  EXPECT_EQ(made.exitStatus, 0) << made.err;
  EXPECT_EQ(folderEntries(dir.file("kept")), std::vector<std::string>{"f6x5.bmp"});
}

TEST(CommandConventions, OptionsOfTheDifferencePictureNeedIt) {
  // Both input files exist and can be read, so the missing --diff is the only reason left to
  // refuse these lines.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"compare", "--gain", "4", fixture, fixture},
        std::vector<std::string>{"compare", "--format", "png", fixture, fixture}}) {
    SCOPED_TRACE(joined(arguments));
    const ProgramResult r = runTool(arguments);
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.out, "");
    // Only the first line is compared. The option that lacks its --diff is the second word in both
    // cases.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "brenvik-tool: " + arguments[1] + " requires --diff");
  }
}

TEST(CommandConventions, TransformImageOnStandardOutputIsAllThatIsThere) {
  ScratchDir dir;
  // With a file as the target, standard output is free and carries the command's text. That text
  // is the measure for the run below, where the picture takes its place.
  const ProgramResult toFile = runTool({"transform", "haar", "--image", dir.file("b.bmp")});
  ASSERT_EQ(toFile.exitStatus, 0);
  const ProgramResult toStdout = runTool({"transform", "haar", "--image", "-"});
  EXPECT_EQ(toStdout.exitStatus, 0);
  EXPECT_EQ(toStdout.out, bytesText(readFileBytes(dir.file("b.bmp"))));
  // The text the file run printed goes to standard error.
  const std::string lastLine = dir.file("b.bmp") + ": the 64 basis images, 263 x 263\n";
  // Guards the subtraction that follows: sizes are unsigned, so a shorter output would wrap round
  // to a huge position and substr would throw.
  ASSERT_GT(toFile.out.size(), lastLine.size());
  EXPECT_EQ(toFile.out.substr(toFile.out.size() - lastLine.size()), lastLine);
  // The text moves over unchanged except for its last line, which names "standard output" in place
  // of the file.
  EXPECT_EQ(toStdout.err, toFile.out.substr(0, toFile.out.size() - lastLine.size()) +
                              "standard output: the 64 basis images, 263 x 263\n");
}

}  // namespace
}  // namespace brenvik::testing

namespace brenvik::testing {
namespace {

// ImageMagick's "compare -metric PSNR a b null:": its number, from standard
// error ("inf" for identical pictures).
double imageMagickPsnr(const std::string& compare, const std::string& a, const std::string& b) {
  // The null: target throws the difference picture away, as only the number is wanted.
  const ProgramResult r = runProgram(compare, {"-metric", "PSNR", a, b, "null:"});
  // ImageMagick's compare exits with 1 when the pictures merely differ, which is the usual case
  // here. Only 2 means that it failed.
  EXPECT_NE(r.exitStatus, 2) << r.err;
  // Reads up to the first character that is not part of a number and turns "inf" into infinity.
  // Text without a number gives 0, which then fails the comparison in the caller.
  return std::strtod(r.err.c_str(), nullptr);
}

// The value after "label: " in compare --metrics' output.
std::string metric(const std::string& out, const std::string& label) {
  // The newline put in front lets the first line match like the others. Searching for newline and
  // label together keeps "SSIM Y" from being found inside "MS-SSIM Y".
  const std::string lines = "\n" + out;
  const std::size_t at = lines.find("\n" + label + ": ");
  // A label that is absent comes back as text that is not a number, so strtod makes 0 of it.
  if (at == std::string::npos) return "(no " + label + ")";
  // Steps over the newline, the label, the colon and the space. For "PSNR Y" found at 0 the value
  // starts at 0 + 6 + 3 = 9.
  const std::size_t value = at + label.size() + 3;
  return lines.substr(value, lines.find('\n', value) - value);
}

TEST(CompareMetrics, LabelledMeasuresAndTheRgbPsnrAsImageMagickGivesIt) {
  const std::string compare = findProgram("compare");
  // The values below are checked against ImageMagick, so without it the whole test is skipped and
  // does not fail.
  if (compare.empty()) GTEST_SKIP() << "ImageMagick's compare is not installed; install the Debian package imagemagick";
  ScratchDir dir;
  const std::string photo = corpusDir + "/photos/kodim05.bmp";
  ASSERT_EQ(runTool({"-q", "encode", photo, dir.file("k.brv")}).exitStatus, 0);
  ASSERT_EQ(runTool({"-q", "decode", dir.file("k.brv"), dir.file("k.bmp")}).exitStatus, 0);
  ASSERT_EQ(runTool({"-q", "smooth", "--pixels", fixture, dir.file("s.bmp")}).exitStatus, 0);
  ASSERT_EQ(runTool({"-q", "encode", "--step", "24", fixture, dir.file("f.brv")}).exitStatus, 0);
  ASSERT_EQ(runTool({"-q", "decode", dir.file("f.brv"), dir.file("f.png")}).exitStatus, 0);
  // The line stays as it was; --metrics labels the same three and adds the RGB PSNR.
  const ProgramResult line = runTool({"compare", photo, dir.file("k.bmp")});
  // The two decimals here are the labelled values below, rounded: 38.0364 appears as 38.04.
  EXPECT_EQ(line.out, "PSNR(0)=38.04 PSNR(1)=54.08 PSNR(2)=55.73 \n");
  const ProgramResult labelled = runTool({"compare", "--metrics", photo, dir.file("k.bmp")});
  EXPECT_EQ(labelled.exitStatus, 0);
  // These figures pin the coder, the decoder and the measures together, so a change to the result
  // of any of them shows here. The 1179648 samples are three for each of 393216 pixels.
  EXPECT_EQ(labelled.out,
            "PSNR Y: 38.0364\nPSNR Cb: 54.0755\nPSNR Cr: 55.7349\nPSNR RGB: 37.9009\nSSIM Y: 0.988958\n"
            "MS-SSIM Y: 0.998162\ndiffering samples: 547421 of 1179648\n");
  EXPECT_NEAR(imageMagickPsnr(compare, photo, dir.file("k.bmp")), 37.9009, 1e-9);
  // Other pairs, a PNG and rows in opposite orders among them: the same
  // number as ImageMagick's (to its six digits).
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {fixture, dir.file("s.bmp")},
      {fixture, dir.file("f.png")},
      {corpusDir + "/bmpsuite/g/rgb24.bmp", corpusDir + "/bmpsuite/g/pal8topdown.bmp"},
  };
  for (const auto& [a, b] : pairs) {
    SCOPED_TRACE(a + " " + b);
    const ProgramResult r = runTool({"compare", "--metrics", a, b});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const double ours = std::strtod(metric(r.out, "PSNR RGB").c_str(), nullptr);
    const double theirs = imageMagickPsnr(compare, a, b);
    // Ours is rounded to four decimals, so it may be off by 5e-5. Six significant digits may be
    // off by a relative 5e-6. At 38 dB the two add up to about 0.00024.
    EXPECT_NEAR(ours, theirs, 5e-5 + theirs * 5e-6) << r.out;
  }
  // Identical pictures: infinite, as ImageMagick prints it.
  const ProgramResult same = runTool({"compare", "--metrics", fixture, fixture});
  // The fixture's 6 x 5 pixels have 90 samples and are too small for the 11 x 11 window of SSIM.
  // MS-SSIM halves the picture four times, so it needs 11 * 16 = 176 pixels each way.
  EXPECT_EQ(same.out,
            "PSNR Y: inf\nPSNR Cb: inf\nPSNR Cr: inf\nPSNR RGB: inf\nSSIM Y: n/a (needs 11 x 11 pixels)\n"
            "MS-SSIM Y: n/a (needs 176 x 176 pixels)\ndiffering samples: 0 of 90\n");
  // The photo is large enough for both SSIM measures, so here the value for identical pictures can
  // be seen, which the fixture cannot show.
  const ProgramResult self = runTool({"compare", "--metrics", photo, photo});
  EXPECT_NE(self.out.find("\nSSIM Y: 1.000000\nMS-SSIM Y: 1.000000\n"), std::string::npos) << self.out;
  EXPECT_EQ(imageMagickPsnr(compare, fixture, fixture), std::numeric_limits<double>::infinity());
}

TEST(CompareMetrics, FailIfDifferExitsWithOneWhenASampleDiffers) {
  ScratchDir dir;
  ASSERT_EQ(runTool({"-q", "smooth", "--pixels", fixture, dir.file("s.bmp")}).exitStatus, 0);
  // The same picture with its rows stored top-down is the same picture.
  ASSERT_EQ(runTool({"-q", "encode", fixture, dir.file("f.brv")}).exitStatus, 0);
  // These two hold the same picture with opposite row orders. They must count as equal, so samples
  // are compared by their place in the picture and not by their place in the file.
  const std::string flipped = corpusDir + "/bmpsuite/g/pal8topdown.bmp";
  const std::string bottomUp = corpusDir + "/bmpsuite/g/pal8.bmp";
  struct Case {
    std::vector<std::string> arguments;
    int status;
    // Left empty where standard output is not to be checked; it does not mean that nothing is
    // printed. An empty err, in contrast, is compared and does mean silence.
    std::string out;
    std::string err;
  };
  // The 90 samples are 6 x 5 pixels with three each. The message goes to standard error, and the
  // case with -q expects it too, since it counts as an error and not as a report.
  const std::string differ =
      "brenvik-tool: " + std::string(fixture) + " and " + dir.file("s.bmp") + ": pictures differ in 47 of 90 samples\n";
  const std::vector<Case> cases = {
      {{"compare", "--fail-if-differ", fixture, fixture}, 0, "PSNR(0)=  inf PSNR(1)=  inf PSNR(2)=  inf \n", ""},
      {{"compare", "--fail-if-differ", flipped, bottomUp}, 0, "PSNR(0)=  inf PSNR(1)=  inf PSNR(2)=  inf \n", ""},
      {{"compare", "--fail-if-differ", fixture, dir.file("s.bmp")}, 1, "", differ},
      {{"compare", "-q", "--fail-if-differ", fixture, dir.file("s.bmp")}, 1, "", differ},
      {{"compare", "--fail-if-differ", "--metrics", fixture, dir.file("s.bmp")}, 1, "", differ},
      // Without the option, differing pictures are a success, as before.
      {{"compare", fixture, dir.file("s.bmp")}, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.arguments));
    const ProgramResult r = runTool(c.arguments);
    EXPECT_EQ(r.exitStatus, c.status);
    if (!c.out.empty()) {
      EXPECT_EQ(r.out, c.out);
    }
    EXPECT_EQ(r.err, c.err);
  }
  // The difference picture is still written, and the measures go to
  // standard error when it is on standard output.
  const ProgramResult piped =
      runTool({"compare", "--metrics", "--fail-if-differ", fixture, dir.file("s.bmp"), "--diff", "-"});
  // The status has to stay 1 although the difference picture was written without trouble.
  EXPECT_EQ(piped.exitStatus, 1);
  EXPECT_EQ(piped.out.substr(0, 2), "BM");
  EXPECT_EQ(piped.err.rfind("PSNR Y: ", 0), 0u) << piped.err;
  EXPECT_NE(piped.err.find(differ), std::string::npos) << piped.err;
}

}  // namespace
}  // namespace brenvik::testing

namespace brenvik::testing {
namespace {

TEST(RdStandardOutput, OneDataOutputThereAndTheTablesOnStandardError) {
  ScratchDir dir;
  const std::vector<std::string> sweep = {"rd", "--transforms", "rdct", "--steps", "1,4"};
  // Puts the options under test between the fixed sweep and the input file. The sweep is copied
  // for each call, so options of one run do not leak into the next.
  const auto run = [&](std::vector<std::string> more) {
    std::vector<std::string> arguments = sweep;
    arguments.insert(arguments.end(), more.begin(), more.end());
    arguments.push_back(fixture);
    return runTool(arguments);
  };
  // One run writes all three files and leaves standard output to the tables, which gives the later
  // runs both the data and the table text to compare with.
  const ProgramResult toFiles =
      run({"--csv", dir.file("r.csv"), "--json", dir.file("r.json"), "--plot", dir.file("r.svg")});
  ASSERT_EQ(toFiles.exitStatus, 0) << toFiles.err;
  // The first line with its newline. If there were no newline, npos + 1 would be 0 and the text
  // empty, and the check on the next line would stop the test.
  const std::string tableStart = toFiles.out.substr(0, toFiles.out.find('\n') + 1);
  ASSERT_EQ(tableStart.rfind("1 files; ", 0), 0u) << toFiles.out;
  struct Case {
    std::string option;
    std::string file;
    // How the format begins, which is enough to see that no table line comes before the data.
    std::string opening;
  };
  for (const Case& c :
       {Case{"--plot", "r.svg", "<?xml"}, Case{"--csv", "r.csv", "file,"}, Case{"--json", "r.json", "{"}}) {
    SCOPED_TRACE(c.option);
    const ProgramResult r = run({c.option, "-"});
    EXPECT_EQ(r.exitStatus, 0);
    // The data alone: the SVG is an SVG to its end (times differ from run
    // to run, so the CSV and JSON are told by their start and size).
    EXPECT_EQ(r.out.rfind(c.opening, 0), 0u) << r.out.substr(0, 80);
    const std::string written = bytesText(readFileBytes(dir.file(c.file)));
    if (c.option == "--plot") {
      // An SVG written to a file and one written to standard output must agree to the last byte,
      // so a table printed behind the data would be caught here.
      EXPECT_EQ(r.out, written);
    } else {
      // An equal number of lines shows that nothing was added to the data or cut off, whatever
      // times it holds.
      EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), std::count(written.begin(), written.end(), '\n'));
    }
    EXPECT_EQ(r.out.find("1 files; "), std::string::npos);
    // The tables are not lost when the data takes standard output: standard error must open with
    // the same first line that the file run printed.
    EXPECT_EQ(r.err.rfind(tableStart, 0), 0u) << r.err;
    // With -q the tables are left out altogether and not just moved, while the data still arrives.
    const ProgramResult quiet = run({"-q", c.option, "-"});
    EXPECT_EQ(quiet.exitStatus, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out.rfind(c.opening, 0), 0u);
  }
  // Two data outputs cannot share standard output, nor several plots.
  for (const std::vector<std::string>& more :
       {std::vector<std::string>{"--csv", "-", "--plot", "-"}, std::vector<std::string>{"--json", "-", "--csv", "-"},
        std::vector<std::string>{"--plot", "-", "--metric", "psnr-y,ssim"}}) {
    // The last case has a single option with "-", but two metrics make two plots, which would have
    // to share the one stream.
    SCOPED_TRACE(joined(more));
    const ProgramResult r = run(more);
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.out, "");
    // The first line differs from case to case and is left open. From its newline on, the pointer
    // to the help has to be all that follows.
    EXPECT_EQ(r.err.substr(r.err.find('\n')), "\nRun 'brenvik-tool rd --help' for more information.\n");
  }
}

}  // namespace
}  // namespace brenvik::testing
