/*
 * Runs the tool's info command as a separate program and checks its exit status, standard output
 * and standard error against the files' headers. One run may take several files, so a refused file
 * must cost the run its status 0 but not the descriptions of the others. The inputs are the
 * fixture, corpus pictures and files built in a ScratchDir; the last test feeds the command
 * through a shell pipe.
 */
#include "tool/tool_program_support.h"

#include <gtest/gtest.h>

namespace brenvik::testing {
namespace {

TEST(InfoCommand, BmpAndCodedFileFields) {
  ScratchDir dir;
  ASSERT_EQ(runTool({"encode", fixture, dir.file("f.brv")}).exitStatus, 0);
  const std::string coded = dir.file("f.brv");
  const std::string bitfields = corpusDir + "/bmpsuite/g/rgb16-565pal.bmp";
  const std::string badPlanes = corpusDir + "/bmpsuite/b/badplanes.bmp";
  const ProgramResult r = runTool({"info", fixture, coded, bitfields, badPlanes});
  EXPECT_EQ(r.exitStatus, 1);
  // The numbers follow from the headers: a row of 6 pixels is 18 bytes, padded to 20, and 54 + 5 x
  // 20 = 154. In the 16-bit file 127 x 2 = 254 is padded to 256, and 1090 + 64 x 256 = 17474. The
  // coded file's path changes with the scratch folder, so it is spliced in.
  EXPECT_EQ(r.out,
            "file: tests/data/f6x5.bmp\n"
            "format: BMP, 40-byte info header\n"
            "size: 6 x 5\n"
            "bits per pixel: 24\n"
            "compression: none\n"
            "row order: bottom-up\n"
            "row stride: 20 bytes\n"
            "pixel array offset: 54\n"
            "file size: 154 bytes\n"
            "\n"
            "file: " +
                coded +
                "\n"
                "format: brenvik coded file, version 2\n"
                "size: 6 x 5\n"
                "bits per pixel: 24\n"
                "row order: bottom-up\n"
                "code bytes: " +
                std::to_string(readFileBytes(coded).size() - 556) +
                "\n"
                "code stream bytes: 227\n"
                "quantizer step: 1\n"
                "edge filter: edges\n"
                "forward matrix row 0: 0.26726124 0.53452247 ... 0.26726124\n"
                "checksum: 0x8705f8f3 (CRC-32C; checked by decode)\n"
                "\n"
                "file: " +
                bitfields +
                "\n"
                "format: BMP, 40-byte info header\n"
                "size: 127 x 64\n"
                "bits per pixel: 16\n"
                "compression: bit fields\n"
                "bit masks: red 0x0000f800, green 0x000007e0, blue 0x0000001f\n"
                "row order: bottom-up\n"
                "row stride: 256 bytes\n"
                "pixel array offset: 1090\n"
                "file size: 17474 bytes\n");
  EXPECT_EQ(r.err, "brenvik-tool: " + badPlanes + ": number of planes is not 1\n");
}

TEST(InfoCommand, QuestionableFilesAreReadOrRefusedClearly) {
  const auto files = corpusFiles("bmpsuite/q");
  ASSERT_FALSE(files.empty());
  std::vector<std::string> arguments = {"info"};
  arguments.insert(arguments.end(), files.begin(), files.end());
  const ProgramResult r = runTool(arguments);
  EXPECT_EQ(r.exitStatus, 1);  // some are refused
  // Every file either has its block on standard output or one line on
  // standard error naming it and the reason.
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const bool described = r.out.find("file: " + file + "\n") != std::string::npos;
    const bool refused = r.err.find("brenvik-tool: " + file + ": ") != std::string::npos;
    // Two bools that differ mean exactly one is true: a file both described and refused fails, as
    // does one passed over in silence.
    EXPECT_NE(described, refused);
  }
}

TEST(InfoCommand, AStreamIsReadOnlyAsFarAsItsHeaders) {
  // 2 MiB of picture behind the headers on a pipe: info reads the headers,
  // says the length is not known, and the writer's pipe is closed on it.
  ScratchDir dir;
  // 1024 x 3 = 3072 is already a multiple of 4, so rows need no padding and the file has 54 + 3072
  // x 683 = 2098230 bytes.
  std::vector<std::uint8_t> big = bmpHeaderBytes(1024, 683, 24, 54 + 3072 * 683);
  big.resize(54 + 3072 * 683, 7);
  writeFileBytes(dir.file("big.bmp"), big);
  // With sh -c the first argument after the script becomes $0, here the tool, and the next one $1,
  // the picture.
  const ProgramResult r =
      runProgram("/bin/sh", {"-c", "cat \"$1\" | \"$0\" info -; echo \"cat: ${PIPESTATUS:-done}\" >&2",
                             BRENVIK_TOOL_PROGRAM, dir.file("big.bmp")});
  EXPECT_EQ(r.out,
            "file: standard input\n"
            "format: BMP, 40-byte info header\n"
            "size: 1024 x 683\n"
            "bits per pixel: 24\n"
            "compression: none\n"
            "row order: bottom-up\n"
            "row stride: 3072 bytes\n"
            "pixel array offset: 54\n"
            "file size: unknown (a stream, read only as far as its headers)\n");
  // cat and the echo may write to standard error too, so only the tool's name is looked for.
  EXPECT_EQ(r.err.find("brenvik-tool"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace brenvik::testing
