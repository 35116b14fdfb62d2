// brenvik-tool --kernel-path: either path, before or after the command, gives
// the same output; any other value is wrong usage.
#include "tool/tool_program_support.h"

#include <gtest/gtest.h>

namespace brenvik::testing {
namespace {

// The fast path's code is the reference for the two plain runs, which also cover the option after
// the command and the form with an equals sign.
TEST(KernelPathOption, BothPathsGiveTheSameCodeAndPicture) {
  const ScratchDir scratch;
  const ProgramResult fast = runTool({"--kernel-path", "fast", "encode", fixture, scratch.file("fast.brv")});
  const ProgramResult plain = runTool({"encode", "--kernel-path", "plain", fixture, scratch.file("plain.brv")});
  const ProgramResult joined = runTool({"--kernel-path=plain", "encode", fixture, scratch.file("joined.brv")});
  for (const ProgramResult* r : {&fast, &plain, &joined}) ASSERT_EQ(r->exitStatus, 0) << r->err;
  // The runs write to different file names, so equal output also means that encode does not print
  // the name.
  EXPECT_EQ(plain.out, fast.out);
  // Two empty files would compare equal below, so the reference must hold something.
  EXPECT_FALSE(readFileBytes(scratch.file("fast.brv")).empty());
  EXPECT_EQ(readFileBytes(scratch.file("plain.brv")), readFileBytes(scratch.file("fast.brv")));
  EXPECT_EQ(readFileBytes(scratch.file("joined.brv")), readFileBytes(scratch.file("fast.brv")));
  // The code made by the fast path is decoded by the plain one, and then again without the option,
  // so the default is held to the same picture.
  const ProgramResult decoded =
      runTool({"--kernel-path", "plain", "decode", scratch.file("fast.brv"), scratch.file("back.bmp")});
  ASSERT_EQ(decoded.exitStatus, 0) << decoded.err;
  const ProgramResult decodedFast = runTool({"decode", scratch.file("fast.brv"), scratch.file("back-fast.bmp")});
  ASSERT_EQ(decodedFast.exitStatus, 0) << decodedFast.err;
  EXPECT_EQ(readFileBytes(scratch.file("back.bmp")), readFileBytes(scratch.file("back-fast.bmp")));
}

TEST(KernelPathOption, AnyOtherValueIsWrongUsage) {
  const ScratchDir scratch;
  // An unknown name, an empty value and a wrong capital: the value is matched exactly, case
  // included.
  for (const char* value : {"avx2", "", "Plain"}) {
    SCOPED_TRACE(value);
    const ProgramResult r = runTool({"--kernel-path", value, "encode", fixture, scratch.file("out.brv")});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_NE(r.err.find("--kernel-path"), std::string::npos) << r.err;
    // The value is refused before encode creates its output.
    EXPECT_FALSE(std::filesystem::exists(scratch.file("out.brv")));
  }
}

}  // namespace
}  // namespace brenvik::testing
