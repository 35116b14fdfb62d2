// brenvik-tool: codes, decodes, compares and smooths BMP files with the
// brenvik engine. Argument parsing only; the commands live in the library.
#include "commands.h"
#include "rd_command.h"
#include "transform_command.h"
#include "tool_error.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <exception>
#include <new>

#ifndef BRENVIK_VERSION
#define BRENVIK_VERSION "unknown"
#endif

namespace {

// Runs a command; a refused file or failed I/O is printed and gives status 1.
int runCommand(const std::function<int()>& command) {
  try {
    return command();
  } catch (const brenvik::ToolError& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "brenvik-tool: %s\n", e.what());
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fprintf(stderr, "brenvik-tool: out of memory\n");
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "brenvik-tool: %s\n", e.what());
  }
  return 1;
}

// Standard output carries the results (a PSNR line, a table, header
// fields): when they could not all be written (a full disk, a closed pipe
// end), the run failed.
int checkStandardOutput(int status) {
  errno = 0;
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return status;
  const int reason = errno;
  std::fprintf(stderr, "brenvik-tool: standard output: write failed%s%s\n", reason != 0 ? ": " : "",
               reason != 0 ? std::strerror(reason) : "");
  return 1;
}

// Runs a command, then makes sure its results reached standard output.
int report(const std::function<int()>& command) {
  return checkStandardOutput(runCommand(command));
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Codes, decodes, compares and smooths BMP pictures with the brenvik engine.", "brenvik-tool"};
  app.set_version_flag("--version", "brenvik-tool " BRENVIK_VERSION);
  app.require_subcommand(1);
  app.footer("Exit status: 0 on success, 1 on bad input or failed I/O, 2 on wrong usage.\n");

  brenvik::InfoOptions info;
  auto* infoCommand = app.add_subcommand("info", "Show the header fields of BMP and coded files");
  infoCommand->add_option("files", info.files, "BMP or coded files")->required();

  brenvik::EncodeOptions encode;
  auto* encodeCommand = app.add_subcommand("encode", "Code a BMP picture");
  encodeCommand->add_option("input", encode.input, "BMP file to code")->required();
  encodeCommand->add_option("output", encode.output, "coded file to write")->required();
  encodeCommand->add_flag("--raw", encode.raw, "Write the bare code stream, without the container header");

  const CLI::Validator nonZero(
      [](std::string& value) {
        return std::strtol(value.c_str(), nullptr, 10) == 0 ? std::string("must not be 0") : std::string();
      },
      "NONZERO");

  brenvik::DecodeOptions decode;
  auto* decodeCommand = app.add_subcommand("decode", "Decode a coded file to a 24-bit BMP");
  decodeCommand->add_option("input", decode.input, "coded file")->required();
  decodeCommand->add_option("output", decode.output, "BMP file to write")->required();
  auto* raw = decodeCommand->add_flag("--raw", decode.raw, "The input is a bare code stream (needs --width, --height)");
  auto* width = decodeCommand->add_option("--width", decode.width, "Width of a bare stream's picture")
                    ->check(CLI::PositiveNumber);
  auto* height = decodeCommand->add_option("--height", decode.height,
                                           "Height of a bare stream's picture (negative: rows stored top-down)")
                     ->check(CLI::Range(INT32_MIN + 1, INT32_MAX))
                     ->check(nonZero);
  width->needs(raw);
  height->needs(raw);
  raw->needs(width);
  raw->needs(height);

  brenvik::CompareOptions compare;
  auto* compareCommand = app.add_subcommand("compare", "Print the PSNR of Y, Cb and Cr between two pictures");
  compareCommand->add_option("first", compare.first, "BMP file")->required();
  compareCommand->add_option("second", compare.second, "BMP file of the same size")->required();
  compareCommand->add_option("--diff", compare.diff, "Also write the absolute differences, amplified, as a BMP");
  compareCommand->add_option("--gain", compare.gain, "Amplification of the difference picture")
      ->check(CLI::Range(1, 255))
      ->capture_default_str();

  brenvik::SmoothOptions smooth;
  auto* smoothCommand = app.add_subcommand("smooth", "Smooth a picture");
  smoothCommand->add_option("input", smooth.input, "BMP file")->required();
  smoothCommand->add_option("output", smooth.output, "BMP file to write")->required();
  smoothCommand->add_flag("--pixels", smooth.pixels,
                          "Smooth the pixel bytes directly instead of limited smoothing in Y, Cb, Cr");

  brenvik::RoundtripOptions roundtrip;
  auto* roundtripCommand =
      app.add_subcommand("roundtrip", "Encode and decode each picture and tabulate code size, PSNR and time");
  roundtripCommand->add_option("files", roundtrip.files, "BMP files")->required();
  roundtripCommand->add_flag("--csv", roundtrip.csv, "Print the table as CSV");
  roundtripCommand->add_option("-o,--output-dir", roundtrip.outputDir, "Keep the decoded pictures in this folder");

  brenvik::RdOptions rd;
  auto* rdCommand = brenvik::addRdCommand(app, rd);
  brenvik::TransformOptions transform;
  auto* transformCommand = brenvik::addTransformCommand(app, transform);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
  if (*infoCommand) return report([&] { return brenvik::runInfo(info); });
  if (*encodeCommand) return report([&] { return brenvik::runEncode(encode); });
  if (*decodeCommand) return report([&] { return brenvik::runDecode(decode); });
  if (*compareCommand) return report([&] { return brenvik::runCompare(compare); });
  if (*smoothCommand) return report([&] { return brenvik::runSmooth(smooth); });
  if (*rdCommand) return report([&] { return brenvik::runRd(rd); });
  if (*transformCommand) return report([&] { return brenvik::runTransform(transform); });
  return report([&] { return brenvik::runRoundtrip(roundtrip); });
}
