// Every input that ever made a fuzz target crash, hang or misbehave is kept
// in tests/data/crashers/<target>/ and replayed here through the target's own
// input runner (fuzz/fuzz_inputs.h), each in a child process: it must be
// handled normally or refused with the engine's clear error, never crash
// (and for targets whose every input is valid, handled normally).
#include "fuzz_inputs.h"
#include "reliability/child_run.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace brenvik::testing {
namespace {

namespace fs = std::filesystem;

struct InputRunner {
  void (*run)(const std::uint8_t*, std::size_t);
  // Every input of this target is valid, so the engine's error counts as a
  // failure too.
  bool mustSucceed = false;
};

const std::map<std::string, InputRunner>& inputRunners() {
  static const std::map<std::string, InputRunner> runners = {
      {"headers", {fuzz::runHeadersInput}},
      {"decode", {fuzz::runDecodeInput}},
      {"roundtrip", {fuzz::runRoundtripInput, true}},
      {"claimed_size", {fuzz::runClaimedSizeInput}},
      {"bmp_reader", {fuzz::runBmpReaderInput}},
      {"png_reader", {fuzz::runPngReaderInput}},
      {"coefficient_stage", {fuzz::runCoefficientStageInput}},
      {"zstd_stage", {fuzz::runZstdStageInput}},
#ifdef BRENVIK_TOOL_PROGRAM
      {"container", {fuzz::runContainerInput}},
      {"stream_reader", {fuzz::runStreamReaderInput}},
#endif
  };
  return runners;
}

TEST(RegressionInputs, EveryKeptFindingEndsCleanly) {
  const fs::path root = fs::path(BRENVIK_SOURCE_DIR) / "tests/data/crashers";
  ASSERT_TRUE(fs::is_directory(root));
  int replayed = 0;
  for (const auto& targetDir : fs::directory_iterator(root)) {
    if (!targetDir.is_directory()) continue;
    const std::string target = targetDir.path().filename().string();
#ifndef BRENVIK_TOOL_PROGRAM
    // the tool's container and stream readers, built with brenvik-tool only
    if (target == "container" || target == "stream_reader") continue;
#endif
    const auto runner = inputRunners().find(target);
    ASSERT_TRUE(runner != inputRunners().end())
        << "tests/data/crashers/" << target << "/ has no input runner; add its fuzz target's runner to this test";
    for (const auto& entry : fs::recursive_directory_iterator(targetDir.path())) {
      if (!entry.is_regular_file()) continue;
      const std::vector<std::uint8_t> input = readFileBytes(entry.path().string());
      const ChildResult r = runInChild([&] { runner->second.run(input.data(), input.size()); });
      if (runner->second.mustSucceed) {
        EXPECT_TRUE(r.exited && r.exitStatus == 0) << entry.path() << ": " << r.describe();
      } else {
        EXPECT_TRUE(r.endedCleanly()) << entry.path() << ": " << r.describe();
      }
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace brenvik::testing
