// The bad-input table: files that users did not make, given to the
// programs. Each row names the input, the program and its arguments, the
// exit status and the message expected. Every row also checks that the
// input is unchanged afterwards and that the run left no file behind except
// the output of a run that succeeded (no partial output, no temporary
// file). Run with BRENVIK_MEMCHECK=1 to put every program run under
// Valgrind's memcheck as well.
#include "reliability/guarded_run.h"
#include "support/test_support.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace brenvik::testing {
namespace {

namespace fs = std::filesystem;

const std::string corpus = "../shared/corpus";

enum class InputKind {
  corpusFile,  // a file of the shared corpus, used where it stands
  bytes,       // a file made in the scratch folder from `bytes`
  unreadable,  // the same, with mode 000
  directory,   // a folder in the scratch folder
  missing,     // a path that does not exist
};

struct BadInputRow {
  std::string name;
  std::string program;
  // "{in}" stands for the input's path, "{out}" for an output path in the
  // scratch folder, "{missing}/" for a folder that does not exist.
  std::vector<std::string> arguments;
  InputKind kind = InputKind::bytes;
  std::string corpusPath;  // corpusFile
  std::vector<std::uint8_t> bytes;
  int exitStatus = 1;
  std::optional<std::string> out;  // exact standard output, when given
  std::string errFragment;         // standard error contains this; empty: standard error is empty
  bool writesOutput = false;       // on success, "{out}" exists afterwards
};

void PrintTo(const BadInputRow& row, std::ostream* os) { *os << row.name; }

// BMP headers with the given fields and nothing after them.
std::vector<std::uint8_t> bmpHeaders(std::uint32_t fileSize, std::int32_t width, std::int32_t height,
                                     std::uint16_t bitCount) {
  std::vector<std::uint8_t> b(54, 0);
  auto put = [&](std::size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put(2, fileSize, 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, static_cast<std::uint32_t>(width), 4);
  put(22, static_cast<std::uint32_t>(height), 4);
  put(26, 1, 2);
  put(28, bitCount, 2);
  return b;
}

struct ManifestEntry {
  std::int32_t width = 0, height = 0;
};

std::map<std::string, ManifestEntry> readManifest() {
  std::map<std::string, ManifestEntry> entries;
  std::ifstream in(corpus + "/manifest.csv");
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, ',')) fields.push_back(cell);
    if (fields.size() < 7) continue;
    entries[fields[0]] = {static_cast<std::int32_t>(std::stol(fields[5])), static_cast<std::int32_t>(std::stol(fields[6]))};
  }
  return entries;
}

std::vector<std::string> corpusFiles(const std::string& set) {
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(corpus + "/bmpsuite/" + set))
    if (e.path().extension() == ".bmp") files.push_back("bmpsuite/" + set + "/" + e.path().filename().string());
  std::sort(files.begin(), files.end());
  return files;
}

std::string sizeLine(std::int64_t height, std::int64_t width) {
  const auto times4 = [](std::int64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(v)) * 4u);
  };
  return "Height=" + std::to_string(times4(height)) + " Width=" + std::to_string(times4(width)) + " \n";
}

std::string testName(std::string s) {
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

// The brenvik program reads the two headers and nothing else: every
// corpus file gives its header's size line, and only files it cannot open
// or read fail.
std::vector<BadInputRow> brenvikRows() {
  std::vector<BadInputRow> rows;
  const auto manifest = readManifest();
  for (const std::string set : {"b", "q"})
    for (const std::string& path : corpusFiles(set)) {
      const auto entry = manifest.find(path);
      if (entry == manifest.end()) continue;
      BadInputRow row;
      row.name = "brenvik_" + path;
      row.program = BRENVIK_PROGRAM;
      row.arguments = {"{in}"};
      row.kind = InputKind::corpusFile;
      row.corpusPath = corpus + "/" + path;
      row.exitStatus = 0;
      row.out = sizeLine(entry->second.height, entry->second.width);
      rows.push_back(row);
    }
  const std::string program = BRENVIK_PROGRAM;
  rows.push_back({"brenvik_zero_byte_file", program, {"{in}"}, InputKind::bytes, "", {}, 0, "Height=0 Width=0 \n", ""});
  rows.push_back({"brenvik_huge_claimed_size", program, {"{in}"}, InputKind::bytes, "",
                  bmpHeaders(0xFFFFFFFFu, (1 << 29) + 1, 1 << 30, 24), 0, sizeLine(1 << 30, (1 << 29) + 1), ""});
  rows.push_back({"brenvik_directory", program, {"{in}"}, InputKind::directory, "", {}, 1,
                  "Read BITMAPFILEHEADER Failed.\n", ""});
  rows.push_back({"brenvik_unreadable_file", program, {"{in}"}, InputKind::unreadable, "",
                  bmpHeaders(54, 6, 5, 24), 1, "Error Opening File\n", ""});
  rows.push_back({"brenvik_missing_file", program, {"{in}"}, InputKind::missing, "", {}, 1, "Error Opening File\n", ""});
  return rows;
}

std::set<std::string> filesBelow(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) names.insert(fs::relative(e.path(), dir).string());
  return names;
}

class BadInput : public ::testing::TestWithParam<BadInputRow> {};

TEST_P(BadInput, EndsAsExpectedAndLeavesNothingBehind) {
  const BadInputRow& row = GetParam();
  const ScratchDir scratch;
  std::string input = scratch.file("in");
  switch (row.kind) {
    case InputKind::corpusFile: input = row.corpusPath; break;
    case InputKind::bytes:
    case InputKind::unreadable:
      writeFileBytes(input, row.bytes);
      if (row.kind == InputKind::unreadable) ::chmod(input.c_str(), 0);
      break;
    case InputKind::directory: fs::create_directory(input); break;
    case InputKind::missing: input = scratch.file("does-not-exist.bmp"); break;
  }
  const std::vector<std::uint8_t> inputBefore =
      fs::is_regular_file(input) ? readFileBytes(input) : std::vector<std::uint8_t>{};
  const std::set<std::string> before = filesBelow(scratch.path);

  GuardedRun run;
  run.withoutFileAccessOverride = row.kind == InputKind::unreadable;
  for (std::string a : row.arguments) {
    const auto replace = [&](const std::string& key, const std::string& value) {
      for (auto at = a.find(key); at != std::string::npos; at = a.find(key, at + value.size())) a.replace(at, key.size(), value);
    };
    replace("{in}", input);
    replace("{out}", scratch.file("out"));
    replace("{missing}", scratch.file("no-such-folder"));
    run.arguments.push_back(a);
  }
  const GuardedResult r = runGuarded(row.program, run);
  if (r.restrictionRefused) GTEST_SKIP() << "this machine does not allow the restriction the row needs";

  EXPECT_FALSE(r.memcheckFailed) << r.memcheckLog;
  EXPECT_EQ(r.exitStatus, row.exitStatus) << "signal " << r.signal << "\nstdout: " << r.out << "\nstderr: " << r.err;
  if (row.out) {
    EXPECT_EQ(r.out, *row.out);
  }
  if (row.errFragment.empty()) {
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_NE(r.err.find(row.errFragment), std::string::npos) << "stderr: " << r.err;
  }

  if (fs::is_regular_file(input)) {
    ::chmod(input.c_str(), 0600);
    EXPECT_EQ(readFileBytes(input), inputBefore) << "the input was changed";
  }
  std::set<std::string> expected = before;
  if (row.writesOutput && r.exitStatus == 0) expected.insert("out");
  EXPECT_EQ(filesBelow(scratch.path), expected) << "files left in the output folder";
  if (row.writesOutput && r.exitStatus == 0) {
    EXPECT_GT(fs::file_size(scratch.file("out")), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Brenvik, BadInput, ::testing::ValuesIn(brenvikRows()),
                         [](const auto& info) { return testName(info.param.name); });

}  // namespace
}  // namespace brenvik::testing
