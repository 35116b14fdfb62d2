// Running brenvik-tool from the tests.
#pragma once

#include "tool/tool_test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
// resident memory of its process (getrusage of the child), in KiB.
struct MeasuredRun {
  ProgramResult result;
  long peakKiB = 0;
};

inline MeasuredRun runToolMeasured(const std::vector<std::string>& arguments,
                                   const std::string& stdinPath = "/dev/null") {
  ScratchDir streams;
  const std::string outPath = streams.file("out"), errPath = streams.file("err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv = {const_cast<char*>(BRENVIK_TOOL_PROGRAM)};
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  MeasuredRun run;
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, BRENVIK_TOOL_PROGRAM, &actions, nullptr, argv.data(), nullptr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return run;
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peakKiB = usage.ru_maxrss;
  const auto out = readFileBytes(outPath), err = readFileBytes(errPath);
  run.result.out.assign(out.begin(), out.end());
  run.result.err.assign(err.begin(), err.end());
  return run;
}

// Runs a shell command line with "$T" standing for brenvik-tool.
inline ProgramResult runToolShell(const std::string& commandLine) {
  return runProgram("/bin/sh", {"-c", "T=\"$0\"; " + commandLine, BRENVIK_TOOL_PROGRAM});
}

}  // namespace brenvik::testing
