// Running brenvik-tool from the tests.
#pragma once

#include "tool/tool_test_support.h"

#include <filesystem>
#include <string>
#include <vector>

namespace brenvik::testing {

inline ProgramResult runTool(const std::vector<std::string>& arguments) {
  return runProgram(BRENVIK_TOOL_PROGRAM, arguments);
}

// The names in a folder, sorted: shows left-over temporary files too.
inline std::vector<std::string> folderEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What the engine's RDCT builder prints, and the line end the tool adds.
inline const std::string rdctHeader = "Used Color Transform: \nDirect: \nInverse: \nRDCT ";

inline const std::string fixture = "tests/data/f6x5.bmp";

// A run of brenvik-tool with standard input from a file, and the peak
// resident memory of its process, in KiB.
struct MeasuredRun {
  ProgramResult result;
  long peakKiB = 0;
};

inline MeasuredRun runToolMeasured(const std::vector<std::string>& arguments,
                                   const std::string& stdinPath = "/dev/null") {
  const ProgramResult result = runProgram(BRENVIK_TOOL_PROGRAM, arguments, {}, stdinPath);
  return {result, result.peakKiB};
}

// Runs a shell command line with "$T" standing for brenvik-tool.
inline ProgramResult runToolShell(const std::string& commandLine) {
  return runProgram("/bin/sh", {"-c", "T=\"$0\"; " + commandLine, BRENVIK_TOOL_PROGRAM});
}

}  // namespace brenvik::testing
