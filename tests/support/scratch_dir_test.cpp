// Scratch folders of the tests: a run leaves nothing behind in the temporary
// folder, also where a death test's child ends the process in the middle of
// a test that made one.
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace brenvik::testing {
namespace {

TEST(ScratchDir, IsRemovedWithEverythingInIt) {
  std::string path;
  {
    const ScratchDir scratch;
    path = scratch.path;
    writeFileBytes(scratch.file("code"), {1, 2, 3});
    std::filesystem::create_directory(scratch.file("folder"));
    writeFileBytes(scratch.file("folder/inner"), {4});
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Runs tests whose death-test children end the process (in both death-test
// styles) in a copy of this program whose temporary folder is a fresh one.
TEST(ScratchDir, ATestRunLeavesNothingInTheTemporaryFolder) {
  const ScratchDir temporary;
  const ProgramResult r = runProgram("/proc/self/exe",
                                     {"--gtest_filter=PictureCodecWithoutMatrix.*:PictureCodecTest."
                                      "OtherDepthsAndBadSizesAreRefusedBeforeTouchingTheFile"},
                                     {"TMPDIR=" + temporary.path});
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  ASSERT_NE(r.out.find("[  PASSED  ] 2 tests"), std::string::npos) << r.out;
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(temporary.path)) left.push_back(entry.path().string());
  EXPECT_TRUE(left.empty()) << left.size() << " entries left, the first " << left.front();
}

}  // namespace
}  // namespace brenvik::testing
