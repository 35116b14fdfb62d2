#include "tool/tool_program_support.h"

#include <gtest/gtest.h>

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
  for (const char* command : {"info", "encode", "decode", "compare", "smooth", "roundtrip", "rd", "transform"}) {
    SCOPED_TRACE(command);
    const ProgramResult r = runTool({command, "--help"});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_NE(r.out.find(std::string("brenvik-tool ") + command), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

// libavif and libjxl cost a process about 20 ms to load: the anchors open
// them when one of them codes, so a start of the tool does not load them
// (the dynamic loader's list of the files it loads shows it).
TEST(ToolProgram, AStartLoadsNoAnchorCodecLibrary) {
  const ProgramResult r = runToolShell("LD_DEBUG=files \"$T\" --version");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_NE(r.err.find("libzstd"), std::string::npos) << r.err;  // the list is there
  EXPECT_EQ(r.err.find("libavif"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("libjxl"), std::string::npos) << r.err;
}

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
  EXPECT_TRUE(folderEntries(dir.path).empty());
}

TEST(ToolProgram, UsageErrorsSayWhatWasWrong) {
  struct Case {
    std::vector<std::string> arguments;
    std::string firstLine;
  };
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
    EXPECT_NE(r.err.find("--help' for more information."), std::string::npos) << r.err;
  }
  // The help shows what an argument is, not the parser's type names.
  for (const char* command : {"info", "encode", "decode", "compare", "smooth", "roundtrip", "rd", "transform"}) {
    SCOPED_TRACE(command);
    const ProgramResult help = runTool({command, "--help"});
    for (const char* raw : {"INT", "TEXT", "UINT", "in [", ":POSITIVE", ":NONZERO"})
      EXPECT_EQ(help.out.find(raw), std::string::npos) << raw << "\n" << help.out;
  }
}

TEST(ToolProgram, EncodeOpensItsOutputBeforeTheEngineRuns) {
  ScratchDir dir;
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
    for (const std::string device : {"/dev/null", "/dev/full"}) {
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
      const std::string suffix = closed ? "-closed" : "-open";
      std::vector<std::string> arguments = encode;
      arguments.push_back(dir.file("c" + suffix));
      EXPECT_EQ(run(arguments, closed).exitStatus, 0);
      EXPECT_EQ(run({"decode", dir.file("c" + suffix), dir.file("d" + suffix + ".bmp")}, closed).exitStatus, 0);
    }
    EXPECT_EQ(readFileBytes(dir.file("c-closed")), readFileBytes(dir.file("c-open")));
    EXPECT_EQ(readFileBytes(dir.file("d-closed.bmp")), readFileBytes(dir.file("d-open.bmp")));
    EXPECT_EQ(run({"decode", dir.file("missing"), dir.file("x.bmp")}, true).exitStatus, 1);
  }
}

}  // namespace
}  // namespace brenvik::testing
