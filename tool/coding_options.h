// The coding-setting options of encode, decode and roundtrip: --transform,
// --step, --filter, --zstd[=LEVEL] and --checksum, and the settings they
// give. Without any of them the commands code as encodePicture does and
// encode writes the container's version 1; with any, the experiment's
// memory coders run and encode writes version 2 (coded_file.h).
#pragma once

#include <brenvik/io/coded_file.h>

#include <brenvik/coder/coding.h>

#include <CLI/CLI.hpp>

#include <string>

namespace brenvik {

struct CodingOptions {
  std::string transform = "rdct";  // a name or a matrix file
  float step = 1.0f;
  std::string filter = "edges";  // edges | inner | none
  int zstdLevel = 19;            // zstd's own meaning: 0 is its default level (3), negative levels are its fast ones
  bool zstd = false;
  std::string zstdText;  // --zstd's value as given
  bool ac = false;       // --entropy ac: the coefficient stage
  bool checksum = false;
  bool given = false;  // any of the options was given
};

// Adds the options to `command`; `withStage` adds --zstd and --checksum
// (the container's), which the commands without a coded file leave out.
// Bad values are wrong usage (status 2), named by their option.
void addCodingOptions(CLI::App* command, CodingOptions& options, bool withStage);

// The settings the options give. Throws ToolError for a matrix file that
// has become unreadable since the options were checked.
CodingSettings codingSettings(const CodingOptions& options);

// A zstd level, with the message naming the range.
CLI::Validator zstdLevelCheck();

// --zstd[=LEVEL] on `command` (level 19 alone): sets options.zstd and
// options.zstdLevel, and marks the settings given. The level is zstd's own
// number, as rd --zstd-level and Python's zstd= take it.
CLI::Option* addZstdFlag(CLI::App* command, CodingOptions& options, const std::string& help);

// --entropy STAGE on `command`: ac sets options.ac, zstd options.zstd (at
// the level --zstd alone takes); it excludes `zstd`, the --zstd flag.
CLI::Option* addEntropyOption(CLI::App* command, CodingOptions& options, CLI::Option* zstd, const std::string& help);

// One transform: a name or a matrix file (the validator of `option`).
CLI::Validator oneTransformCheck(const std::string& option);

}  // namespace brenvik
