// Death-test helper for the engine's failure path: runs a statement in a
// child process with its standard output sent to a file, expects exit status
// 1, and returns what the child printed. Needs the "fast" death-test style
// (the default), in which the child shares the parent's scratch path.
#pragma once

#include "support/test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace brenvik::testing {

template <typename F>
std::string failureOutput(F&& f) {
  ScratchDir scratch;
  const std::string outPath = scratch.file("stdout");
  EXPECT_EXIT(
      {
        const int fd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::fflush(stdout);
        ::dup2(fd, 1);
        f();
        std::fflush(stdout);
        std::_Exit(0);  // no failure: the expectation on the exit status fails
      },
      ::testing::ExitedWithCode(1), "");
  const std::vector<std::uint8_t> bytes = readFileBytes(outPath);
  return {bytes.begin(), bytes.end()};
}

}  // namespace brenvik::testing
