/*
 * Starts the built brenvik-tool as a separate process and checks what a caller sees: its exit
 * status, its messages, its standard output and the files it leaves. The expected statuses are 0
 * for success, 1 for a run that failed, and 2 for wrong usage or an anchor whose library will not
 * load. The tests about shared libraries trace the loader with LD_DEBUG=files and sift that trace
 * with loaderLines. Two of them then take a library's exact file name from the trace and put an
 * unloadable file of that name first on the search path. The tests are independent of each other,
 * and outputs that are meant to be written go to a ScratchDir.
 */
#include "tool/tool_program_support.h"

#include <brenvik/experiment/anchors.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace brenvik::testing {
namespace {

TEST(ToolProgram, HelpAndVersion) {
  const ProgramResult version = runTool({"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.out, "brenvik-tool 0.1.0\n");
  const ProgramResult help = runTool({"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  for (const char* command : {"info", "encode", "decode", "compare", "smooth", "roundtrip"})
    EXPECT_NE(help.out.find(command), std::string::npos) << command;
  // Each command's own help must name the command after the program's name, so a help text that
  // fell back to the general one without that pair of words fails here. This list also has rd and
  // transform, which the search through the general help above does not ask for.
  for (const char* command : {"info", "encode", "decode", "compare", "smooth", "roundtrip", "rd", "transform"}) {
    SCOPED_TRACE(command);
    const ProgramResult r = runTool({command, "--help"});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_NE(r.out.find(std::string("brenvik-tool ") + command), std::string::npos) << r.out;
    // Help that was asked for is a result, so it belongs on standard output and standard error
    // stays empty.
    EXPECT_EQ(r.err, "");
  }
}

// Why the dynamic loader loaded each file named `library` (LD_DEBUG=files):
// "needed by ..." when linked, "dynamically loaded by ..." when opened by
// the program.
std::vector<std::string> loaderLines(const std::string& err, const std::string& library) {
  std::vector<std::string> lines;
  // The name is matched as a prefix, so "libavif" finds libavif.so.15 without the test knowing the
  // version. It also finds any other library whose name starts the same way, which would raise the
  // counts the callers check.
  for (std::size_t at = err.find("file=" + library); at != std::string::npos;
       at = err.find("file=" + library, at + 1)) {
    // On a last line without a newline, find gives npos and the count becomes huge; substr cuts it
    // to the end of the text, so that line is still taken whole.
    const std::string line = err.substr(at, err.find('\n', at) - at);
    // The loader names a file again in later steps, such as generating its link map. Only the
    // lines that give a reason hold " by ", and one is kept for each request to load the library.
    if (line.find(" by ") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// The anchors' libraries cost a process to load (libavif and libjxl about
// 20 ms): the anchors open them when one of them codes, so a start of the
// tool loads none, and a sweep with their anchors opens them then.
TEST(ToolProgram, TheAnchorsLibrariesAreOpenedOnlyWhenTheirAnchorCodes) {
  // The loader writes its trace to standard error, so start.err holds it. An empty result for a
  // library proves something only if the trace is there at all, which is why libzstd, expected at
  // every start, is looked for first.
  const ProgramResult start = runToolShell("LD_DEBUG=files \"$T\" --version");
  EXPECT_EQ(start.exitStatus, 0);
  EXPECT_FALSE(loaderLines(start.err, "libzstd").empty()) << start.err;  // the list is there
  for (const char* library : {"libjpeg", "libwebp", "libavif", "libjxl"})
    EXPECT_EQ(loaderLines(start.err, library), std::vector<std::string>{}) << library;
  // The skip comes after the checks on the bare start, so those still run on a machine that lacks
  // one of the codecs. The sweep below needs all four.
  for (AnchorCodec codec : {AnchorCodec::jpeg, AnchorCodec::webp, AnchorCodec::avif, AnchorCodec::jxl})
    if (!anchorAvailable(codec)) GTEST_SKIP() << anchorUnavailableReason(codec);
  // The variable is set for this one command, so the shell's own libraries stay out of the trace.
  // Only standard output is thrown away; the trace on standard error is what gets read.
  const ProgramResult sweep = runToolShell(
      "LD_DEBUG=files \"$T\" rd tests/data/f6x5.bmp --steps 8 --transforms rdct --anchors jpeg,webp,avif,jxl "
      ">/dev/null");
  EXPECT_EQ(sweep.exitStatus, 0) << sweep.err;
  for (const char* library : {"libjpeg", "libwebp", "libavif", "libjxl"}) {
    SCOPED_TRACE(library);
    const std::vector<std::string> lines = loaderLines(sweep.err, library);
    // Exactly one reason is expected: a second would mean that something else also asks for the
    // library. ASSERT rather than EXPECT, because lines[0] is read next.
    ASSERT_EQ(lines.size(), 1u) << sweep.err;
    EXPECT_NE(lines[0].find("dynamically loaded by"), std::string::npos) << lines[0];
  }
}

// SQLite and nettle (the results database and its SHA-256 keys) are opened
// by the first sweep with --db, not linked: a start of the tool loads
// neither, and the sweep opens both.
TEST(ToolProgram, TheDatabaseLibrariesAreOpenedOnlyByASweepWithADatabase) {
  const ProgramResult start = runToolShell("LD_DEBUG=files \"$T\" --version");
  EXPECT_EQ(start.exitStatus, 0);
  EXPECT_FALSE(loaderLines(start.err, "libzstd").empty()) << start.err;  // the list is there
  EXPECT_EQ(loaderLines(start.err, "libsqlite3"), std::vector<std::string>{});
  EXPECT_EQ(loaderLines(start.err, "libnettle"), std::vector<std::string>{});
  ScratchDir dir;
  // The path stands in single quotes for the shell, so it may hold spaces but not a single quote.
  const ProgramResult sweep =
      runToolShell("LD_DEBUG=files \"$T\" rd tests/data/f6x5.bmp --steps 8 --transforms rdct --db '" +
                   dir.file("points.db") + "' >/dev/null");
  EXPECT_EQ(sweep.exitStatus, 0) << sweep.err;
  for (const char* library : {"libsqlite3", "libnettle"}) {
    SCOPED_TRACE(library);
    const std::vector<std::string> lines = loaderLines(sweep.err, library);
    ASSERT_EQ(lines.size(), 1u) << sweep.err;
    EXPECT_NE(lines[0].find("dynamically loaded by"), std::string::npos) << lines[0];
  }
}

// A database library that cannot be opened stops the sweep with the
// loader's reason, before a database file is made.
TEST(ToolProgram, ADatabaseLibraryThatCannotBeOpenedStopsTheSweep) {
  for (const std::string library : {"libsqlite3", "libnettle"}) {
    SCOPED_TRACE(library);
    ScratchDir dir;
    const std::string db = dir.file("points.db");
    // No redirection here, because the refused run's standard output is compared below; the traced
    // run adds its own.
    const std::string sweep = "\"$T\" rd tests/data/f6x5.bmp --steps 8 --transforms rdct --db '" + db + "'";
    // A first, working sweep tells which file name the loader asks for on this machine.
    const std::vector<std::string> lines =
        loaderLines(runToolShell("LD_DEBUG=files " + sweep + " >/dev/null").err, library);
    ASSERT_EQ(lines.size(), 1u);
    // Cuts the name out of the trace line. In "file=libsqlite3.so.0 [0]; ..." the name starts at
    // 5, after "file=", and the first space is at 20, so 15 characters are taken:
    // "libsqlite3.so.0".
    const std::string file = lines[0].substr(5, lines[0].find(' ') - 5);
    ScratchDir hidden;
    // Four bytes are less than an ELF header. The loader searches LD_LIBRARY_PATH before the
    // system's folders and gives up at such a file instead of trying the next folder, hence "file
    // too short" in the expected reason.
    writeFileBytes(hidden.file(file), {'n', 'o', 't', '\n'});
    // Clears what the working sweep may have left, so that the last check speaks of the refused
    // run alone. Removing a file that does not exist is not an error.
    std::filesystem::remove(db);
    const ProgramResult refused = runToolShell("LD_LIBRARY_PATH='" + hidden.path + "' " + sweep);
    EXPECT_EQ(refused.exitStatus, 1);
    const std::string reason = file + " could not be loaded: " + hidden.file(file) + ": file too short";
    // The two failures surface in different places: SQLite's on standard error with the database's
    // path, nettle's on standard output as an error of the SHA-256 step. Both end with status 1.
    if (library == "libsqlite3")
      EXPECT_EQ(refused.err, "brenvik-tool: " + db + ": cannot open the results database: " + reason + "\n");
    else
      EXPECT_EQ(refused.out, "Error: SHA-256: " + reason + "\n");
    EXPECT_FALSE(std::filesystem::exists(db));
  }
}

// A library that cannot be opened refuses its anchor with the loader's
// reason, and leaves the other anchors working.
TEST(ToolProgram, AnAnchorWhoseLibraryCannotBeOpenedIsRefused) {
  // Both codecs are needed: avif is the one made to fail, jpeg the one that must go on working.
  if (!anchorAvailable(AnchorCodec::avif) || !anchorAvailable(AnchorCodec::jpeg))
    GTEST_SKIP() << anchorUnavailableReason(AnchorCodec::avif) << anchorUnavailableReason(AnchorCodec::jpeg);
  const std::string sweep = "\"$T\" rd tests/data/f6x5.bmp --steps 8 --transforms rdct --anchors ";
  // The file the tool opens (libavif.so.15 or the like), then one of that
  // name the loader finds first and cannot load.
  const std::vector<std::string> lines =
      loaderLines(runToolShell("LD_DEBUG=files " + sweep + "avif >/dev/null").err, "libavif");
  ASSERT_EQ(lines.size(), 1u);
  const std::string file = lines[0].substr(5, lines[0].find(' ') - 5);
  ScratchDir dir;
  writeFileBytes(dir.file(file), {'n', 'o', 't', '\n'});
  const std::string hidden = "LD_LIBRARY_PATH='" + dir.path + "' ";
  // Status 2 and an empty standard output: the missing library counts as a bad value of --anchors
  // and is found before any result is printed. A database library that fails gives 1 instead.
  const ProgramResult refused = runToolShell(hidden + sweep + "avif");
  EXPECT_EQ(refused.exitStatus, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "brenvik-tool: --anchors: avif: " + file + " could not be loaded: " + dir.file(file) +
                             ": file too short\n");
  // The unloadable avif file is still first on the search path; a sweep that does not ask for avif
  // must not notice it.
  const ProgramResult jpeg = runToolShell(hidden + sweep + "jpeg");
  EXPECT_EQ(jpeg.exitStatus, 0) << jpeg.err;
  EXPECT_NE(jpeg.out.find("jpeg"), std::string::npos) << jpeg.out;
}

// Each case must give status 2, a message on standard error and nothing on standard output.
TEST(ToolProgram, WrongUsageExitsWithTwo) {
  ScratchDir dir;
  const std::string out = dir.file("out");
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"transcode", fixture, out},
      {"encode", fixture},
      {"encode", fixture, out, "extra"},
      {"encode", "--lossless", fixture, out},
      {"decode", "--raw", fixture, out},
      {"decode", "--raw", "--width", "6", fixture, out},
      {"decode", "--width", "6", "--height", "5", fixture, out},
      {"decode", "--raw", "--width", "0", "--height", "5", fixture, out},
      {"decode", "--raw", "--width", "6", "--height", "0", fixture, out},
      {"decode", "--raw", "--width", "six", "--height", "5", fixture, out},
      {"compare", fixture, fixture, "--gain", "0"},
      {"roundtrip"},
      {"info"},
      // An empty output name, caught before any work.
      {"encode", fixture, ""},
      {"decode", fixture, ""},
      {"smooth", fixture, ""},
      {"compare", fixture, fixture, "--diff", ""},
      {"roundtrip", "-o", "", fixture},
      {"roundtrip", "-j", "0", fixture},
      {"decode", "--format", "gif", fixture, out},
  };
  for (const auto& arguments : cases) {
    std::string line;
    for (const auto& a : arguments) line += a + " ";
    SCOPED_TRACE(line);
    const ProgramResult r = runTool(arguments);
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
  }
  // The cases that name an output point it into this folder, so an empty folder shows that no
  // refused run created a file, not even a temporary one.
  EXPECT_TRUE(folderEntries(dir.path).empty());
}

TEST(ToolProgram, UsageErrorsSayWhatWasWrong) {
  struct Case {
    std::vector<std::string> arguments;
    std::string firstLine;
  };
  // The messages show the exact limits: a width must be positive while a height need only differ
  // from 0, and a gain of 256 is one past the top of its range.
  const std::vector<Case> cases = {
      {{"transcode", fixture, "out"},
       "brenvik-tool: unknown command 'transcode' (the commands are info, encode, decode, compare, smooth, roundtrip, "
       "rd, "
       "transform)"},
      {{}, "brenvik-tool: a command is required (info, encode, decode, compare, smooth, roundtrip, rd, transform)"},
      {{"decode", "--raw", "--width", "0", "--height", "5", fixture, "out"},
       "brenvik-tool: --width: must be a positive whole number (got '0')"},
      {{"decode", "--raw", "--width", "six", "--height", "5", fixture, "out"},
       "brenvik-tool: --width: must be a positive whole number (got 'six')"},
      {{"decode", "--raw", "--width", "6", "--height", "0", fixture, "out"},
       "brenvik-tool: --height: must be a whole number other than 0 (got '0')"},
      {{"compare", fixture, fixture, "--gain", "256"},
       "brenvik-tool: --gain: must be a whole number from 1 to 255 (got '256')"},
      {{"encode", fixture, ""}, "brenvik-tool: output: an empty name is not an output"},
      {{"encode", fixture, "out", "--container-version", "3"},
       "brenvik-tool: --container-version: must be 1 or 2 (got '3')"},
      {{"encode", fixture, "out", "--entropy", "lzma"}, "brenvik-tool: --entropy: must be ac or zstd (got 'lzma')"},
      {{"encode", fixture, "out", "--filter", "edge"},
       "brenvik-tool: --filter: must be edges, inner or none (got 'edge')"},
      {{"smooth", fixture, "out", "--format", "gif"}, "brenvik-tool: --format: must be bmp or png (got 'gif')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstLine);
    const ProgramResult r = runTool(c.arguments);
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.firstLine);
    // Only the tail of the hint is matched, so the command named before it can differ from case to
    // case.
    EXPECT_NE(r.err.find("--help' for more information."), std::string::npos) << r.err;
  }
  // The help shows what an argument is, not the parser's type names.
  for (const char* command : {"info", "encode", "decode", "compare", "smooth", "roundtrip", "rd", "transform"}) {
    SCOPED_TRACE(command);
    const ProgramResult help = runTool({command, "--help"});
    // The search minds case, so ordinary words such as "print" pass, but a capitalised word like
    // "POINT" in a help text would fail it, since it contains "INT".
    for (const char* raw : {"INT", "TEXT", "UINT", "in [", ":POSITIVE", ":NONZERO"})
      EXPECT_EQ(help.out.find(raw), std::string::npos) << raw << "\n" << help.out;
  }
}

TEST(ToolProgram, EncodeOpensItsOutputBeforeTheEngineRuns) {
  ScratchDir dir;
  // The arguments are well formed, so this is a failed run with status 1, not wrong usage. The
  // parent folder does not exist, which makes the temporary file beside the output impossible to
  // create.
  const ProgramResult r = runTool({"encode", fixture, dir.file("missing/out.brv")});
  EXPECT_EQ(r.exitStatus, 1);
  // Only the refusal: the engine never printed its header.
  EXPECT_EQ(r.err, "brenvik-tool: " + dir.file("missing/out.brv") +
                       ": cannot create a temporary file beside it: No such file or directory\n");
  EXPECT_EQ(r.out, "");
}

TEST(ToolProgram, ResultsThatCannotBeWrittenAreAFailure) {
  // The results are standard output: a full disk there is a failed run.
  const std::vector<std::vector<std::string>> commands = {{"compare", fixture, fixture},
                                                          {"info", fixture},
                                                          {"roundtrip", "--csv", fixture},
                                                          // The help and the version are what was asked for too.
                                                          {"--help"},
                                                          {"encode", "--help"},
                                                          {"--version"}};
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0]);
    // /dev/null is the control: the same command through the same shell must succeed there, so the
    // failure on /dev/full, where writes report a full disk, comes from the device alone.
    for (const std::string device : {"/dev/null", "/dev/full"}) {
      // After -c and its script, sh takes the next argument as $0 and the rest as "$@". The
      // program and its arguments thus reach exec unchanged, with no quoting, and exec makes the
      // tool's exit status the one that is seen.
      std::vector<std::string> arguments = {"-c", "exec \"$0\" \"$@\" >" + device, BRENVIK_TOOL_PROGRAM};
      arguments.insert(arguments.end(), command.begin(), command.end());
      const ProgramResult r = runProgram("/bin/sh", arguments);
      if (device == "/dev/null") {
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        continue;
      }
      EXPECT_EQ(r.exitStatus, 1);
      EXPECT_NE(r.err.find("brenvik-tool: standard output: write failed"), std::string::npos) << r.err;
    }
  }
}

// A newly opened file gets the lowest free descriptor. With 2 closed, a picture or container could
// become descriptor 2 and take in the messages meant for standard error, so the files are compared
// byte for byte and not just the statuses.
TEST(ToolProgram, AClosedStandardErrorChangesNeitherTheStatusNorTheOutput) {
  // 2>&-: the messages are lost, the outputs and statuses are those of a
  // run with standard error open, on every path (no file takes its number).
  ScratchDir dir;
  const std::vector<std::vector<std::string>> encodes = {{}, {"--container-version", "1"}, {"--zstd"}, {"--step", "2"}};
  for (const auto& options : encodes) {
    SCOPED_TRACE(options.empty() ? "default" : options[0]);
    std::vector<std::string> encode = {"encode"};
    encode.insert(encode.end(), options.begin(), options.end());
    encode.push_back(fixture);
    const auto run = [&](std::vector<std::string> arguments, bool closed) {
      std::vector<std::string> shell = {"-c", closed ? "exec \"$0\" \"$@\" 2>&-" : "exec \"$0\" \"$@\"",
                                        BRENVIK_TOOL_PROGRAM};
      shell.insert(shell.end(), arguments.begin(), arguments.end());
      return runProgram("/bin/sh", shell);
    };
    for (const bool closed : {false, true}) {
      // Every round of options reuses the same four file names and writes over them. The status
      // checks matter for that reason: after a failed run the comparison could read the files of
      // the round before.
      const std::string suffix = closed ? "-closed" : "-open";
      std::vector<std::string> arguments = encode;
      arguments.push_back(dir.file("c" + suffix));
      EXPECT_EQ(run(arguments, closed).exitStatus, 0);
      EXPECT_EQ(run({"decode", dir.file("c" + suffix), dir.file("d" + suffix + ".bmp")}, closed).exitStatus, 0);
    }
    EXPECT_EQ(readFileBytes(dir.file("c-closed")), readFileBytes(dir.file("c-open")));
    EXPECT_EQ(readFileBytes(dir.file("d-closed.bmp")), readFileBytes(dir.file("d-open.bmp")));
    // A failure must still be reported by the status when its message has nowhere to go.
    EXPECT_EQ(run({"decode", dir.file("missing"), dir.file("x.bmp")}, true).exitStatus, 1);
  }
}

}  // namespace
}  // namespace brenvik::testing
