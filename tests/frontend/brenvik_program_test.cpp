#include "support/test_support.h"

#include <gtest/gtest.h>

namespace brenvik::testing {
namespace {

TEST(BrenvikProgram, PrintsHeightAndWidthTimesFour) {
  const ProgramResult r = runProgram(BRENVIK_PROGRAM, {"tests/data/f6x5.bmp"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, "Height=20 Width=24 \n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace brenvik::testing
