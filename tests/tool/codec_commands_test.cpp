/*
 * Runs brenvik-tool's encode and decode as separate processes, and smooth and compare in one test,
 * checking exit status, output streams and the files left behind. Pictures go through encode into
 * a checked container, an old container or a bare stream, and decode turns these back into BMP
 * files that are compared byte for byte. The BMP reader and the header parsers run in the test
 * process itself, as a second witness to what the tool wrote or refused. Each test has its own
 * ScratchDir, and its later steps read files that earlier ones wrote.
 */
#include "tool/tool_program_support.h"

#include <brenvik/io/coded_file.h>

#include <gtest/gtest.h>

namespace brenvik::testing {
namespace {

// Only the end is clamped to the vector's size, so a count that is too large means "to the end":
// slice(code, 24, code.size()) drops the first 24 bytes. The start is not clamped, so from must
// not exceed bytes.size().
std::vector<std::uint8_t> slice(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t count) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(from),
          bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), from + count))};
}

TEST(CodecCommands, EncodeWritesTheContainerAroundTheEngineStream) {
  // The checked container (version 2) by default, the old one on request:
  // the same engine stream in both, after headers of 556 and 24 bytes.
  ScratchDir dir;
  const std::string coded = dir.file("f.brv");
  const std::string old = dir.file("f1.brv");
  const std::string raw = dir.file("f.raw");
  const ProgramResult r = runTool({"encode", "--container-version", "1", fixture, old});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const auto code = readFileBytes(old);
  // A 6 x 5 picture fills one 8 x 8 block, and 64 coefficients in each of 3 components make 192.
  // Stopping here on a short file also keeps the unsigned code.size() - 24 below from wrapping
  // round.
  ASSERT_GT(code.size(), 24u + 192u);  // 192 coefficients of at least one byte
  // Standard output stays empty: the engine's report header and the summary
  // go to standard error.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(
      r.err, rdctHeader + "\n" + old + ": 6 x 5 bottom-up, " + std::to_string(code.size() - 24) + " code bytes, " +
                 [&] {
                   // The rate counts the code without its header, over the 6 * 5 = 30 pixels of
                   // the picture: 240 code bytes would give 240 * 8 / 30 = 64.000.
                   char bpp[32];
                   std::snprintf(bpp, sizeof bpp, "%.3f", (code.size() - 24) * 8.0 / 30);
                   return std::string(bpp);
                 }() +
                 " bits per pixel\n");
  CodedFileHeader header;
  ASSERT_EQ(parseCodedFileHeader(code.data(), code.size(), code.size(), header), CodedFileError::none);
  // Width and height take four bytes each, lowest byte first. The same 16 bytes are expected of
  // version 2 further down, except for the fifth, which holds the version.
  EXPECT_EQ(slice(code, 0, 16), (std::vector<std::uint8_t>{'B', 'R', 'V', 'K', 1, 0, 24, 0, 6, 0, 0, 0, 5, 0, 0, 0}));
  EXPECT_EQ(header.codeBytes, code.size() - 24);
  ASSERT_EQ(runTool({"encode", "--raw", fixture, raw}).exitStatus, 0);
  EXPECT_EQ(readFileBytes(raw), slice(code, 24, code.size()));
  const ProgramResult checked = runTool({"encode", fixture, coded});
  ASSERT_EQ(checked.exitStatus, 0) << checked.err;
  // The expected text is the first run's with the path exchanged. Code length and bits per pixel
  // must therefore agree although the version 2 header is 532 bytes longer: the header is not
  // counted.
  EXPECT_EQ(checked.err, r.err.substr(0, r.err.find(old)) + coded + r.err.substr(r.err.find(old) + old.size()));
  const auto code2 = readFileBytes(coded);
  // The same header object is filled again here, so the checks from this point on are about the
  // version 2 file.
  ASSERT_EQ(parseSettingsCodedFile(code2, header), CodedFileError::none);
  EXPECT_EQ(slice(code2, 0, 16), (std::vector<std::uint8_t>{'B', 'R', 'V', 'K', 2, 0, 24, 0, 6, 0, 0, 0, 5, 0, 0, 0}));
  EXPECT_EQ(header.codeBytes, code2.size() - settingsCodedFileHeaderSize);
  // Equal lengths show that, without further options, the container holds the engine stream as it
  // is.
  EXPECT_EQ(header.streamBytes, header.codeBytes);
  EXPECT_EQ(header.stage, 0);
  EXPECT_EQ(header.filter, 0);
  EXPECT_EQ(header.step, 1.0f);
  EXPECT_EQ(readFileBytes(raw), slice(code2, settingsCodedFileHeaderSize, code2.size()));
  // Both decode to the same picture.
  ASSERT_EQ(runTool({"decode", coded, dir.file("d2.bmp")}).exitStatus, 0);
  ASSERT_EQ(runTool({"decode", old, dir.file("d1.bmp")}).exitStatus, 0);
  EXPECT_EQ(readFileBytes(dir.file("d2.bmp")), readFileBytes(dir.file("d1.bmp")));
  // The names are in byte order, where '.' sorts before '1', so f.brv comes before f1.brv. A
  // temporary file left by any of the five runs would show up as an extra entry.
  EXPECT_EQ(folderEntries(dir.path), (std::vector<std::string>{"d1.bmp", "d2.bmp", "f.brv", "f.raw", "f1.brv"}));
}

TEST(CodecCommands, EncodeWritesToAPipeOrADevice) {
  // A pipe cannot seek back to the header, and neither can tell the code
  // length: the tool still writes the same bytes and reports the same length.
  ScratchDir dir;
  // Both passes use the same file names, and the second one overwrites what the first one wrote.
  for (const bool raw : {false, true}) {
    SCOPED_TRACE(raw ? "--raw" : "container");
    std::vector<std::string> encode = {"encode"};
    if (raw) encode.push_back("--raw");
    encode.push_back(fixture);
    std::vector<std::string> direct = encode;
    direct.push_back(dir.file("direct"));
    const ProgramResult toFile = runTool(direct);
    ASSERT_EQ(toFile.exitStatus, 0);
    std::vector<std::string> discarded = encode;
    discarded.push_back("/dev/null");
    const ProgramResult toNull = runTool(discarded);
    EXPECT_EQ(toNull.exitStatus, 0);
    // The search finds where the path starts in the summary line, not the colon itself. What
    // follows the path, from ": " on, must be the same for /dev/null, so the code length is
    // compared as well.
    const std::size_t colon = toFile.err.rfind(dir.file("direct") + ": ");
    ASSERT_NE(colon, std::string::npos) << toFile.err;
    EXPECT_EQ(toNull.err, rdctHeader + "\n/dev/null" + toFile.err.substr(colon + dir.file("direct").size()));
    // The code goes to the pipe on descriptor 3, the tool's own lines to /dev/null.
    std::vector<std::string> arguments = {"-c",
                                          "out=$1; shift; { \"$0\" \"$@\" /dev/fd/3 3>&1 >/dev/null 2>/dev/null; echo "
                                          "$? >\"$out.status\"; } | cat >\"$out\"",
                                          BRENVIK_TOOL_PROGRAM, dir.file("piped")};
    arguments.insert(arguments.end(), encode.begin(), encode.end());
    const ProgramResult r = runProgram("/bin/sh", arguments);
    // The tool's standard error is discarded inside the script, so text here could come only from
    // the shell or from cat.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFileBytes(dir.file("piped.status")), (std::vector<std::uint8_t>{'0', '\n'}));
    EXPECT_EQ(readFileBytes(dir.file("piped")), readFileBytes(dir.file("direct")));
  }
}

TEST(CodecCommands, DecodeGivesTheSamePictureFromContainerAndRawStream) {
  ScratchDir dir;
  // One picture is stored bottom-up and the other top-down, so both row orders are covered. The
  // first path is relative and is found only from the folder that holds tests/data.
  for (const std::string& input : {std::string("tests/data/f6x5.bmp"), corpusDir + "/bmpsuite/g/pal8topdown.bmp"}) {
    SCOPED_TRACE(input);
    BmpPicture original;
    ASSERT_EQ(readBmpBytes(readFileBytes(input), original), BmpError::none);
    ASSERT_EQ(runTool({"encode", input, dir.file("c.brv")}).exitStatus, 0);
    ASSERT_EQ(runTool({"encode", "--raw", input, dir.file("c.raw")}).exitStatus, 0);
    const ProgramResult fromContainer = runTool({"decode", dir.file("c.brv"), dir.file("a.bmp")});
    ASSERT_EQ(fromContainer.exitStatus, 0) << fromContainer.err;
    // A bare stream records neither size nor row order. The sign of --height carries the order, as
    // in a BMP header: a top-down picture 64 rows high is given as -64.
    const std::string height = std::to_string(original.topDown ? -original.height : original.height);
    const ProgramResult fromRaw = runTool({"decode", "--raw", "--width", std::to_string(original.width), "--height",
                                           height, dir.file("c.raw"), dir.file("b.bmp")});
    ASSERT_EQ(fromRaw.exitStatus, 0) << fromRaw.err;
    EXPECT_EQ(fromContainer.out, "");
    EXPECT_EQ(fromContainer.err, rdctHeader + "\n" + dir.file("a.bmp") + ": " + std::to_string(original.width) + " x " +
                                     std::to_string(original.height) +
                                     (original.topDown ? " top-down\n" : " bottom-up\n"));
    const auto a = readFileBytes(dir.file("a.bmp"));
    EXPECT_EQ(a, readFileBytes(dir.file("b.bmp")));
    BmpPicture decoded;
    // Size and row order are compared with the original, but not the samples, because coding at
    // the default settings may change them.
    ASSERT_EQ(readBmpBytes(a, decoded), BmpError::none);
    EXPECT_EQ(decoded.width, original.width);
    EXPECT_EQ(decoded.height, original.height);
    EXPECT_EQ(decoded.topDown, original.topDown);  // the row order survives
  }
}

TEST(CodecCommands, BadSuiteFilesAreRefusedWithoutOutput) {
  ScratchDir dir;
  const std::string out = dir.file("out.brv");
  for (const std::string& file : corpusFiles("bmpsuite/b")) {
    SCOPED_TRACE(file);
    BmpPicture picture;
    // The library's reader decides what to expect of the tool, so no list of good and bad files
    // has to be kept here.
    const BmpError error = readBmpBytes(readFileBytes(file), picture);
    const ProgramResult r = runTool({"encode", file, out});
    if (error == BmpError::none) {  // faulty only in a field the reader never uses
      EXPECT_EQ(r.exitStatus, 0);
      // The output has to go before the next file, or the check for an empty folder would fail on
      // a leftover of this one.
      std::filesystem::remove(out);
      continue;
    }
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "brenvik-tool: " + file + ": " + bmpErrorMessage(error) + "\n");
    EXPECT_TRUE(folderEntries(dir.path).empty());
  }
}

TEST(CodecCommands, DamagedCodeIsRefusedWithoutOutput) {
  // Version 1's header checks (version 2 finds each of these damages as a
  // checksum mismatch first).
  ScratchDir dir;
  ASSERT_EQ(runTool({"encode", "--container-version", "1", fixture, dir.file("good.brv")}).exitStatus, 0);
  ASSERT_EQ(runTool({"encode", "--raw", fixture, dir.file("good.raw")}).exitStatus, 0);
  const auto good = readFileBytes(dir.file("good.brv"));
  const auto raw = readFileBytes(dir.file("good.raw"));
  const std::vector<std::uint8_t> truncated(good.begin(), good.end() - 1);
  auto longer = good;
  longer.push_back(0);
  // The right length, but every byte says "more follows": the engine runs
  // off the end of the file.
  auto endless = good;
  // The 24 header bytes stay as they were, so the file passes the header checks and the failure
  // has to come from decoding the stream.
  std::fill(endless.begin() + 24, endless.end(), 0x80);
  writeFileBytes(dir.file("truncated.brv"), truncated);
  writeFileBytes(dir.file("longer.brv"), longer);
  writeFileBytes(dir.file("endless.brv"), endless);
  writeFileBytes(dir.file("f6x5.bmp"), readFileBytes(fixture));
  auto twice = raw;
  twice.insert(twice.end(), raw.begin(), raw.end());
  writeFileBytes(dir.file("twice.raw"), twice);
  struct Case {
    std::vector<std::string> arguments;
    // The text after "brenvik-tool: ". It is searched for in standard error, not compared with the
    // whole, so lines printed before it do no harm.
    std::string err;
    std::string out;
  };
  // The 384 bytes for 16 x 8 are two blocks of 192 coefficients at one byte each. The doubled
  // stream leaves exactly raw.size() bytes over, since the first copy is a complete picture.
  const std::vector<Case> cases = {
      {{"decode", dir.file("truncated.brv"), dir.file("out.bmp")},
       dir.file("truncated.brv") + ": file ends before the end of the code stream\n",
       ""},
      {{"decode", dir.file("longer.brv"), dir.file("out.bmp")},
       dir.file("longer.brv") + ": file has bytes after the end of the code stream\n",
       ""},
      {{"decode", dir.file("f6x5.bmp"), dir.file("out.bmp")},
       dir.file("f6x5.bmp") + ": not a brenvik coded file (no 'BRVK' magic)\n",
       ""},
      // The engine's own failure, named like the tool's.
      {{"decode", dir.file("endless.brv"), dir.file("out.bmp")},
       dir.file("endless.brv") + ": code word longer than five bytes\n",
       ""},
      // A stream of a 6x5 picture read as 16x8: too few bytes, caught before the engine runs.
      {{"decode", "--raw", "--width", "16", "--height", "8", dir.file("good.raw"), dir.file("out.bmp")},
       dir.file("good.raw") + ": stream too short for a 16 x 8 picture (" + std::to_string(raw.size()) +
           " bytes, at least 384 needed)\n",
       ""},
      // Two pictures' streams read as one leave the second one's bytes over.
      {{"decode", "--raw", "--width", "6", "--height", "5", dir.file("twice.raw"), dir.file("out.bmp")},
       dir.file("twice.raw") + ": stream is not the code of a 6 x 5 picture (" + std::to_string(raw.size()) +
           " bytes left over; wrong --width or --height?)\n",
       ""},
      {{"decode", dir.file("missing.brv"), dir.file("out.bmp")},
       dir.file("missing.brv") + ": cannot open: No such file or directory\n",
       ""},
  };
  for (const Case& c : cases) {
    // The input is the last argument but one in each case, and it tells the cases apart.
    SCOPED_TRACE(c.arguments[c.arguments.size() - 2]);
    const ProgramResult r = runTool(c.arguments);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("brenvik-tool: " + c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.bmp")));
  }
  // Seven files were written above: good.brv, good.raw, truncated.brv, longer.brv, endless.brv,
  // f6x5.bmp and twice.raw. missing.brv is never made.
  EXPECT_EQ(folderEntries(dir.path).size(), 7u);  // the inputs only: no temporary file is left
}

TEST(CodecCommands, NeverWritesOverTheInput) {
  ScratchDir dir;
  const std::string input = dir.file("f.bmp");
  writeFileBytes(input, readFileBytes(fixture));
  ASSERT_EQ(runTool({"encode", input, dir.file("f.brv")}).exitStatus, 0);
  const auto code = readFileBytes(dir.file("f.brv"));
  // The decode case spells the same file in another way, with "/./" in the path, so comparing the
  // two names as text would not catch it. In the compare case it is the --diff picture that would
  // land on an input.
  for (const auto& arguments :
       std::vector<std::vector<std::string>>{{"encode", input, input},
                                             {"decode", dir.file("f.brv"), dir.path + "/./f.brv"},
                                             {"smooth", input, input},
                                             {"compare", input, dir.file("f.bmp"), "--diff", input}}) {
    SCOPED_TRACE(arguments[0]);
    const ProgramResult r = runTool(arguments);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("refusing to write over the input file"), std::string::npos) << r.err;
  }
  // An exit status of 1 alone would not show that the input survived: opening it for writing would
  // already have emptied it. Hence the contents are compared too.
  EXPECT_EQ(readFileBytes(input), readFileBytes(fixture));
  EXPECT_EQ(readFileBytes(dir.file("f.brv")), code);
  EXPECT_EQ(folderEntries(dir.path), (std::vector<std::string>{"f.bmp", "f.brv"}));
}

}  // namespace
}  // namespace brenvik::testing
