// The brenvik program as a process: its exact output and exit status for
// every kind of argument and file, and for every BMP of the shared corpus.
#include "support/corpus.h"
#include "support/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace brenvik::testing {
namespace {

const std::string corpus = corpusDir();

std::string sizeLine(std::int64_t height, std::int64_t width) {
  return "Height=" + std::to_string(height) + " Width=" + std::to_string(width) + " \n";
}

// biHeight * 4 and biWidth * 4 as 32-bit two's-complement products.
std::int32_t times4(std::int32_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) * 4u); }

TEST(BrenvikProgram, PrintsHeightAndWidthTimesFour) {
  const ProgramResult r = runProgram(BRENVIK_PROGRAM, {"tests/data/f6x5.bmp"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, "Height=20 Width=24 \n");
  EXPECT_EQ(r.err, "");
}

TEST(BrenvikProgram, WithoutArgumentPrintsUsageAndCreditLine) {
  const ProgramResult r = runProgram(BRENVIK_PROGRAM, {});
  EXPECT_EQ(r.exitStatus, 1);
  const std::string usage = "Usage: brenvik.exe <BMP file> \n";
  ASSERT_EQ(r.out.substr(0, usage.size()), usage);
  // Then exactly one further, non-empty line.
  const std::string credit = r.out.substr(usage.size());
  ASSERT_GT(credit.size(), 1u);
  EXPECT_EQ(credit.find('\n'), credit.size() - 1);
  EXPECT_EQ(r.err, "");
}

TEST(BrenvikProgram, MissingFileIsReportedAndNotCreated) {
  ScratchDir dir;
  const std::string path = dir.file("absent.bmp");
  const ProgramResult r = runProgram(BRENVIK_PROGRAM, {path});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, "Error Opening File\n");
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(BrenvikProgram, ReadErrorOnFileHeaderIsReported) {
  // A directory opens read-only but every read of it fails.
  ScratchDir dir;
  const ProgramResult r = runProgram(BRENVIK_PROGRAM, {dir.path});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, "Read BITMAPFILEHEADER Failed.\n");
  EXPECT_EQ(r.err, "");
}

// Header contents, including files too short to hold both headers: the bytes
// that are missing count as zero.
struct HeaderCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  std::string expected;
};

std::vector<std::uint8_t> truncated(std::vector<std::uint8_t> bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

TEST(BrenvikProgram, HeaderTable) {
  std::vector<std::uint8_t> twentyBytes = truncated(bmpHeaderBytes(0x7ABCFFFF, 77), 20);
  const HeaderCase cases[] = {
      {"empty file", {}, sizeLine(0, 0)},
      // fileHeader complete, only biSize and the low half of biWidth read.
      {"20 bytes", twentyBytes, sizeLine(0, 0xFFFF * 4)},
      {"file header only", truncated(bmpHeaderBytes(10, 20), 14), sizeLine(0, 0)},
      {"one byte short", truncated(bmpHeaderBytes(0x01020304, 0x0A0B0C0D), 53),
       sizeLine(0x0A0B0C0D * 4, 0x01020304 * 4)},
      {"top-down", bmpHeaderBytes(6, -10), sizeLine(-40, 24)},
      {"width 2^29 wraps", bmpHeaderBytes(1 << 29, 5), sizeLine(20, -2147483648LL)},
      {"height 2^29 wraps", bmpHeaderBytes(5, 1 << 29), sizeLine(-2147483648LL, 20)},
      {"2^29 + 1", bmpHeaderBytes((1 << 29) + 1, -(1 << 29)), sizeLine(-2147483648LL, -2147483644LL)},
      {"2^30", bmpHeaderBytes(1 << 30, 3 << 29), sizeLine(-2147483648LL, 0)},
      {"largest", bmpHeaderBytes(0x7FFFFFFF, INT32_MIN), sizeLine(0, -4)},
      {"-1", bmpHeaderBytes(-1, -(1 << 29) - 1), sizeLine(2147483644LL, -4)},
      {"bit depth ignored", bmpHeaderBytes(3, 2, 0), sizeLine(8, 12)},
  };
  ScratchDir dir;
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("picture.bmp");
    writeFileBytes(path, c.bytes);
    const ProgramResult r = runProgram(BRENVIK_PROGRAM, {path});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, c.expected);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFileBytes(path), c.bytes) << "the file must not change";
  }
}

// Waits (at most ten seconds) until the reader of the pipe `fd` has taken
// every byte written to it.
void waitUntilTaken(int fd) {
  int waiting = 1;
  for (int tries = 0; tries < 20000 && waiting > 0; ++tries) {
    if (::ioctl(fd, FIONREAD, &waiting) != 0) return;
    if (waiting > 0) ::usleep(500);
  }
}

// Writes `pieces` one after another into the pipe `fd`, each only once the
// reader has taken the one before, then closes it.
void feedInPieces(int fd, const std::vector<std::vector<std::uint8_t>>& pieces) {
  for (const auto& piece : pieces) {
    waitUntilTaken(fd);
    EXPECT_EQ(::write(fd, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
  }
  waitUntilTaken(fd);
  ::close(fd);
}

TEST(BrenvikProgram, AHeaderThatArrivesInPiecesIsReadWhole) {
  // A pipe delivers what has been written so far: the program must read on
  // until each header is complete or the input ends.
  const std::vector<std::uint8_t> header = bmpHeaderBytes(6, 5);
  const auto cut = [&](std::vector<std::size_t> ends) {
    std::vector<std::vector<std::uint8_t>> pieces;
    std::size_t from = 0;
    for (const std::size_t end : ends) {
      pieces.emplace_back(header.begin() + static_cast<std::ptrdiff_t>(from),
                          header.begin() + static_cast<std::ptrdiff_t>(end));
      from = end;
    }
    return pieces;
  };
  struct Case {
    std::vector<std::size_t> ends;
    std::string expected;
  };
  const Case cases[] = {
      {{7, 54}, sizeLine(20, 24)},
      {{14, 54}, sizeLine(20, 24)},
      {{1, 2, 13, 14, 15, 30, 53, 54}, sizeLine(20, 24)},
      {{10, 20}, sizeLine(0, 6 * 4)},  // the input ends inside the info header
  };
  ScratchDir dir;
  const std::string fifo = dir.file("header.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ends.front());
    // Read and write, so that opening it never waits for the program.
    // Not inherited: the program must see the input end when this closes.
    const int fd = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::thread writer(feedInPieces, fd, cut(c.ends));
    const ProgramResult r = runProgram(BRENVIK_PROGRAM, {fifo});
    writer.join();
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, c.expected);
  }
}

TEST(BrenvikProgram, UsesOnlyTheFirstArgument) {
  ScratchDir dir;
  const std::string good = dir.file("good.bmp");
  writeFileBytes(good, bmpHeaderBytes(7, 3));
  const std::string missing = dir.file("missing.bmp");

  ProgramResult r = runProgram(BRENVIK_PROGRAM, {good, missing});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, sizeLine(12, 28));

  r = runProgram(BRENVIK_PROGRAM, {missing, good});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, "Error Opening File\n");

  r = runProgram(BRENVIK_PROGRAM, {good, good, "--help", ""});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, sizeLine(12, 28));
}

struct ManifestRow {
  std::int32_t biWidth;
  std::int32_t biHeight;
};

// path (relative to the corpus folder) -> row, from manifest.csv.
std::map<std::string, ManifestRow> readManifest() {
  std::ifstream in(corpus + "/manifest.csv");
  std::map<std::string, ManifestRow> rows;
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line.rfind("path,size,bfType,bfOffBits,biSize,biWidth,biHeight,", 0), 0u) << line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
    if (fields.size() < 7) {
      ADD_FAILURE() << "short manifest line: " << line;
      continue;
    }
    rows[fields[0]] = {static_cast<std::int32_t>(std::stoll(fields[5])),
                       static_cast<std::int32_t>(std::stoll(fields[6]))};
  }
  return rows;
}

TEST(BrenvikProgram, EveryCorpusFileReportsTheManifestSize) {
  ASSERT_TRUE(std::filesystem::is_directory(corpus)) << missingCorpusMessage(corpus);
  const std::map<std::string, ManifestRow> manifest = readManifest();
  int checked = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".bmp") continue;
    const std::string relative = std::filesystem::relative(entry.path(), corpus).generic_string();
    SCOPED_TRACE(relative);
    const auto row = manifest.find(relative);
    if (row == manifest.end()) {
      ADD_FAILURE() << "not in the manifest";
      continue;
    }
    const ProgramResult r = runProgram(BRENVIK_PROGRAM, {entry.path().string()});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, sizeLine(times4(row->second.biHeight), times4(row->second.biWidth)));
    EXPECT_EQ(r.err, "");
    ++checked;
  }
  EXPECT_GT(checked, 0) << missingCorpusMessage(corpus + "/manifest.csv");
  EXPECT_EQ(checked, static_cast<int>(manifest.size())) << "every manifest row names a file";
}

}  // namespace
}  // namespace brenvik::testing
