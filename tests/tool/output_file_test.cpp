/*
 * Checks that output gets its final name only through commit, and that no leftovers stay in the
 * folder after an abandoned write, an exit or a signal. The tests judge by listing the scratch
 * folder, not by asking the OutputFile. Cases that end the process run in a death test's child,
 * and the parent then inspects the folder. The last test covers the guard against writing over an
 * input.
 */
#include "output_file.h"

#include "tool_error.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace brenvik::testing {
namespace {

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // directory_iterator gives the entries in no fixed order, so the names are sorted before they
  // are compared.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(OutputFile, AppearsOnlyWhenComplete) {
  ScratchDir dir;
  const std::string target = dir.file("out.bmp");
  writeFileBytes(target, {9, 9});
  {
    OutputFile out(target);
    out.write("abc", 3);
    EXPECT_EQ(entries(dir.path).size(), 2u);  // the old file and the temporary one
    EXPECT_EQ(readFileBytes(target), (std::vector<std::uint8_t>{9, 9}));
    out.commit();
  }
  EXPECT_EQ(entries(dir.path), std::vector<std::string>{"out.bmp"});
  EXPECT_EQ(readFileBytes(target), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
  {
    // Destroyed without commit, so neither other.bmp nor its temporary file may remain.
    OutputFile abandoned(dir.file("other.bmp"));
    abandoned.write("x", 1);
  }
  EXPECT_EQ(entries(dir.path), std::vector<std::string>{"out.bmp"});
}

TEST(OutputFile, NothingLeftWhenTheProcessEndsThroughExit) {
  // The engine ends the process with exit(1) when a code stream fails.
  ScratchDir dir;
  // std::exit does not run the destructors of local objects, so the one of out cannot do the
  // cleaning here.
  EXPECT_EXIT(
      {
        OutputFile out(dir.file("half.brv"));
        out.write("partial", 7);
        std::exit(1);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_TRUE(entries(dir.path).empty());
}

TEST(OutputFile, NothingLeftWhenTheProcessIsInterrupted) {
  ScratchDir dir;
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    // KilledBySignal wants death by the signal itself; a handler that cleaned up and then called
    // exit would fail.
    EXPECT_EXIT(
        {
          OutputFile out(dir.file("half.brv"));
          out.write("partial", 7);
          std::raise(signal);
        },
        ::testing::KilledBySignal(signal), "");
    EXPECT_TRUE(entries(dir.path).empty());
  }
}

TEST(OutputFile, TheLongestNameCanBeWritten) {
  // 255 bytes, the most a name may have: the temporary name must not be longer.
  ScratchDir dir;
  const std::string name(255, 'a');
  writeWholeFile(dir.file(name), {1, 2});
  EXPECT_EQ(entries(dir.path), std::vector<std::string>{name});
}

TEST(OutputFile, ErrorsNameTheFile) {
  ScratchDir dir;
  try {
    OutputFile out(dir.file("missing-folder/out.bmp"));
    FAIL() << "created a file in a missing folder";
  } catch (const ToolError& e) {
    EXPECT_NE(std::string(e.what()).find("missing-folder/out.bmp: cannot create"), std::string::npos) << e.what();
  }
}

TEST(OutputFile, RefusesToOverwriteAnInputUnderAnyName) {
  ScratchDir dir;
  const std::string input = dir.file("in.bmp");
  writeFileBytes(input, {1});
  ASSERT_EQ(::symlink(input.c_str(), dir.file("link.bmp").c_str()), 0);
  ASSERT_EQ(::link(input.c_str(), dir.file("hard.bmp").c_str()), 0);
  for (const std::string& output : {input, dir.path + "/./in.bmp", dir.file("link.bmp"), dir.file("hard.bmp")}) {
    SCOPED_TRACE(output);
    // The input is second in the list, so a check of the first entry alone would miss it, and the
    // four outputs differ in spelling or name while leading to one file.
    EXPECT_THROW(refuseOverwritingInputs(output, {dir.file("other.bmp"), input}), ToolError);
  }
  EXPECT_NO_THROW(refuseOverwritingInputs(dir.file("new.bmp"), {input}));
  writeFileBytes(dir.file("old.bmp"), {2});
  // An existing file that is no input may be replaced.
  EXPECT_NO_THROW(refuseOverwritingInputs(dir.file("old.bmp"), {input}));
}

}  // namespace
}  // namespace brenvik::testing
