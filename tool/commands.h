// The subcommands of brenvik-tool. Each takes its parsed options, prints its
// results on standard output, and returns the exit status (0, or 1 when a
// file was refused or an I/O step failed); a failure that ends the command
// is thrown as ToolError, which the program prints on standard error. Wrong
// usage is caught by the argument parser before a command runs (status 2).
#pragma once

#include "bmp_reader.h"

#include <string>
#include <vector>

namespace brenvik {

struct EncodeOptions {
  std::string input;
  std::string output;
  bool raw = false;  // the bare code stream, without the container header
};

struct DecodeOptions {
  std::string input;
  std::string output;
  bool raw = false;  // input is a bare code stream of width x height
  int width = 0;
  int height = 0;    // negative: the rows were stored top-down
};

struct CompareOptions {
  std::string first;
  std::string second;
  std::string diff;  // when set, the amplified difference picture goes here
  int gain = 8;
};

struct SmoothOptions {
  std::string input;
  std::string output;
  bool pixels = false;  // smoothPixelArray instead of smoothPicture
};

struct RoundtripOptions {
  std::vector<std::string> files;
  bool csv = false;
  std::string outputDir;  // when set, the decoded pictures are kept here
};

struct InfoOptions {
  std::vector<std::string> files;
};

int runEncode(const EncodeOptions& options);
int runDecode(const DecodeOptions& options);
int runCompare(const CompareOptions& options);
int runSmooth(const SmoothOptions& options);
int runRoundtrip(const RoundtripOptions& options);
int runInfo(const InfoOptions& options);

// Shared by the commands: a BMP file read (ToolError naming the file and the
// reason when it is refused), and a picture written as a canonical 24-bit
// BMP through a temporary file.
BmpPicture loadBmp(const std::string& path, BmpInfo* info = nullptr);
void saveBmp(const std::string& path, const BmpPicture& picture);

// The picture with its rows in the opposite storage order.
BmpPicture flipRows(const BmpPicture& picture);

// |a - b| * gain per byte, clamped to 255, in a's row order; a and b have the
// same size and row order.
BmpPicture differencePicture(const BmpPicture& a, const BmpPicture& b, int gain);

}  // namespace brenvik
