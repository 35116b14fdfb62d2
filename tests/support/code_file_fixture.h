// The starting point of the codestream tests: a fresh code buffer and an
// empty code file, open for reading and writing, in a scratch directory.
#pragma once

#include "support/test_support.h"

#include <brenvik/codestream/code_buffer.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace brenvik::testing {

class CodeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    codeBuffer = CodeBuffer{};
    path = scratch.file("code");
    file = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
  }
  void TearDown() override { ::close(file); }

  ScratchDir scratch;
  std::string path;
  int file = -1;
};

}  // namespace brenvik::testing
