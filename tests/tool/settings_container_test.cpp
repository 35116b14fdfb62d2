// The container's version 2: encode with coding settings, decode without
// options, the CRC-32C that refuses any damaged byte, and version 1 left as
// it was when no setting is given.
#include "experiment/experiment_pictures.h"
#include "tool/tool_program_support.h"

#include <brenvik/coder/coding.h>
#include <brenvik/coefficient_coding/coefficient_stage.h>
#include <brenvik/experiment/transforms.h>
#include <brenvik/experiment/zstd_stage.h>
#include <brenvik/io/coded_file.h>
#include <brenvik/io/crc32c.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>

namespace brenvik::testing {
namespace {

// Runs brenvik-tool as a program and holds its coded files against the library called in-process.
// The fixture encodes one photo into a scratch folder; a test then parses the file, takes the
// stream behind the header, and compares it or the decoded BMP with what encodeToMemory and
// decodeFromMemory give for the same settings. Other tests damage or forge bytes; a forged header
// needs its checksum computed last, or the parser answers checksumMismatch. Exit status 1 stands
// for a refused file, 2 for wrong usage.
const std::string photo = photoPath("kodim05.bmp");

TEST(Crc32c, HasTheCastagnoliCheckValueAndChainsPieces) {
  const std::uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(crc32c(0, digits, 9), 0xE3069283u);
  // The sum of the first piece is the seed for the next: "1234" and then "56789" give the sum of
  // all nine digits, so data can be summed in pieces without joining them.
  EXPECT_EQ(crc32c(crc32c(0, digits, 4), digits + 4, 5), 0xE3069283u);
  EXPECT_EQ(crc32c(0, nullptr, 0), 0u);
  // 32 bytes of zeros, and of 0xFF (the test vectors of RFC 3720, B.4).
  std::vector<std::uint8_t> zeros(32, 0), ones(32, 0xFF);
  EXPECT_EQ(crc32c(0, zeros.data(), 32), 0x8A9136AAu);
  EXPECT_EQ(crc32c(0, ones.data(), 32), 0x62A8AB43u);
}

class SettingsContainer : public ::testing::Test {
 protected:
  // Every test codes the photo: without it, each fails here naming it.
  void SetUp() override {
    std::vector<std::uint8_t> bytes;
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to run the
    // tool without its photo.
    ASSERT_TRUE(readCorpusFile(photo, bytes));
  }
  std::vector<std::uint8_t> encoded(const std::vector<std::string>& options, const std::string& name) {
    std::vector<std::string> arguments = {"encode"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(photo);
    arguments.push_back(dir.file(name));
    const ProgramResult r = runTool(arguments);
    // EXPECT, since the ASSERT macros return without a value and cannot stand in a function that
    // returns one. After a failed run the file is still read, and the caller's own checks follow.
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    return readFileBytes(dir.file(name));
  }
  ProgramResult decoded(const std::string& name, const std::string& bmp) {
    return runTool({"decode", dir.file(name), dir.file(bmp)});
  }
  ScratchDir dir;
};

TEST_F(SettingsContainer, WithoutOptionsEncodeWritesVersionTwoAroundTheEngineStream) {
  // The engine's stream, byte for byte, in the checked container; version 1
  // on request holds the same stream.
  const std::vector<std::uint8_t> v2 = encoded({}, "v2.brv");
  const std::vector<std::uint8_t> v1 = encoded({"--container-version", "1"}, "v1.brv");
  const std::vector<std::uint8_t> raw = encoded({"--raw"}, "v1.raw");
  ASSERT_EQ(v1.size(), 24 + raw.size());
  // The version is a little-endian 16-bit field at bytes 4 and 5. The shift binds tighter than the
  // or, so bytes 1 and 0 give 1 | (0 << 8) = 1.
  EXPECT_EQ(v1[4] | v1[5] << 8, 1);
  EXPECT_TRUE(std::equal(raw.begin(), raw.end(), v1.begin() + 24));
  ASSERT_EQ(v2.size(), settingsCodedFileHeaderSize + raw.size());
  EXPECT_EQ(v2[4] | v2[5] << 8, 2);
  EXPECT_TRUE(std::equal(raw.begin(), raw.end(), v2.begin() + settingsCodedFileHeaderSize));
  CodedFileHeader header;
  EXPECT_EQ(parseSettingsCodedFile(v2, header), CodedFileError::none);
  // Settings need version 2.
  const ProgramResult r = runTool({"encode", "--container-version", "1", "--step", "2", photo, dir.file("x.brv")});
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_NE(r.err.find("--container-version 1 holds no coding settings"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.brv")));
}

TEST_F(SettingsContainer, ChecksumAloneHoldsTheSameStreamAndDecodesToTheSamePicture) {
  // --checksum goes through the memory coder: the same file as encode's default.
  const std::vector<std::uint8_t> v1 = encoded({"--container-version", "1"}, "v1.brv");
  const std::vector<std::uint8_t> v2 = encoded({"--checksum"}, "v2.brv");
  EXPECT_EQ(v2, encoded({}, "default.brv"));
  ASSERT_EQ(v2.size(), settingsCodedFileHeaderSize + v1.size() - 24);
  EXPECT_EQ(v2[4] | v2[5] << 8, 2);
  EXPECT_TRUE(std::equal(v1.begin() + 24, v1.end(), v2.begin() + settingsCodedFileHeaderSize));
  ASSERT_EQ(decoded("v1.brv", "v1.bmp").exitStatus, 0);
  const ProgramResult r = decoded("v2.brv", "v2.bmp");
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(readFileBytes(dir.file("v1.bmp")), readFileBytes(dir.file("v2.bmp")));
}

TEST_F(SettingsContainer, DecodeNeedsNoOptionsAndGivesTheMemoryCodersPicture) {
  const PictureBytes original = readPictureFile(photo);
  struct Case {
    std::vector<std::string> options;
    const char* transform;
    float step;
    EdgeFilter filter;
    // The header's number for how the stream is stored: 0 as it is, 1 through zstd, 2 through the
    // coefficient stage.
    std::uint8_t stage;
  };
  // An option left out shows its default: rdct for the transform, blockEdges for the filter, stage
  // 0. --zstd, --zstd=1 and --entropy zstd all give stage 1, so the number after --zstd= does not
  // show in it.
  const Case cases[] = {
      {{"--transform", "chebyshev", "--step", "4", "--zstd"}, "chebyshev", 4, EdgeFilter::blockEdges, 1},
      {{"--transform", "haar", "--step", "0.5", "--filter", "inner"}, "haar", 0.5f, EdgeFilter::innerBlockEdges, 0},
      {{"--step", "16", "--filter", "none", "--zstd=1"}, "rdct", 16, EdgeFilter::none, 1},
      {{"--step", "8", "--filter", "none", "--entropy", "ac"}, "rdct", 8, EdgeFilter::none, 2},
      {{"--transform", "walsh", "--step", "2", "--entropy", "zstd"}, "walsh", 2, EdgeFilter::blockEdges, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transform);
    const std::vector<std::uint8_t> file = encoded(c.options, "c.brv");
    TransformPair pair;
    ASSERT_TRUE(namedTransform(c.transform, pair));
    // Built from the table and not from the file's header, so a setting that the tool recorded
    // wrongly shows up as a different picture.
    const CodingSettings settings{pair.forward, pair.inverse, c.step, c.filter};
    const std::vector<std::uint8_t> stream =
        encodeToMemory(settings, original.pixels.data(), original.width, original.height, 24);
    CodedFileHeader header;
    ASSERT_EQ(parseSettingsCodedFile(file, header), CodedFileError::none);
    // streamBytes counts the stream before the stage, not the bytes stored in the file;
    // decompressCodeStream below is given the same count.
    EXPECT_EQ(header.streamBytes, stream.size());
    EXPECT_EQ(header.stage, c.stage);
    const std::span<const std::uint8_t> stored(file.data() + settingsCodedFileHeaderSize,
                                               file.size() - settingsCodedFileHeaderSize);
    if (c.stage == 1) {
      EXPECT_LT(stored.size(), stream.size() / 2);
      EXPECT_EQ(decompressCodeStream(stored, stream.size()), stream);
    } else if (c.stage == 2) {
      // The coefficient stage has to beat zstd on the same stream, and its decoder needs the
      // picture's size to rebuild that stream.
      EXPECT_LT(stored.size(), compressCodeStream(stream, 19).size());
      EXPECT_EQ(decodeCoefficientStage(stored, original.width, original.height), stream);
    } else {
      EXPECT_TRUE(std::equal(stream.begin(), stream.end(), stored.begin(), stored.end()));
    }
    const ProgramResult r = decoded("c.brv", "c.bmp");
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    std::vector<std::uint8_t> expected(original.pixels.size(), 0);
    decodeFromMemory(settings, stream, expected.data(), original.width, original.height, 24);
    const PictureBytes back = readPictureFile(dir.file("c.bmp"));
    EXPECT_EQ(back.pixels, expected);
  }
}

TEST_F(SettingsContainer, AnyDamagedByteIsAChecksumMismatchAndNothingIsWritten) {
  const std::vector<std::uint8_t> good = encoded({"--transform", "walsh", "--step", "3", "--zstd"}, "good.brv");
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
  };
  // Each call starts from a fresh copy of good, so a case differs from it in one byte. XOR with a
  // mask that is not zero changes that byte, whatever it held.
  auto flipped = [&](std::size_t at, std::uint8_t mask) {
    std::vector<std::uint8_t> f = good;
    f[at] ^= mask;
    return f;
  };
  std::vector<std::uint8_t> sevens = good;
  for (std::size_t i = 0; i < 10; ++i) sevens[9000 + i] = 0x7F;
  std::vector<std::uint8_t> grown = good;
  grown.push_back(0);
  // Offsets count from the start of the file: 8 is in the width, 16 in the stream length, 33 in
  // the four-byte step that starts at 32. The last two cases change only the size, so the checksum
  // has to notice a missing or an added end byte.
  const Case cases[] = {
      {"ten bytes of 0x7f in the stream", sevens},
      {"a bit of the width", flipped(8, 0x01)},
      {"a bit of the stream length", flipped(16, 0x01)},
      {"the step", flipped(33, 0x10)},
      {"the filter", flipped(36, 0x01)},
      {"a matrix entry", flipped(100, 0x01)},
      {"the checksum", flipped(settingsChecksumOffset, 0x80)},
      {"the last byte", flipped(good.size() - 1, 0x01)},
      {"cut", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
      {"grown", grown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFileBytes(dir.file("bad.brv"), c.file);
    const ProgramResult r = decoded("bad.brv", "bad.bmp");
    EXPECT_EQ(r.exitStatus, 1);
    // The whole error output is compared, so a damaged step or filter must not be reported as a
    // bad setting: the checksum decides before the fields are judged.
    EXPECT_EQ(r.err, "brenvik-tool: " + dir.file("bad.brv") + ": checksum mismatch\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("bad.bmp")));
  }
  // A version 1 file has no checksum: ten bytes of 0x7f over ten one-byte
  // code words decode (as the bare stream always did). encode's default,
  // version 2, finds the same damage.
  std::vector<std::uint8_t> v1 = encoded({"--container-version", "1"}, "v1.brv");
  std::vector<std::uint8_t> v2 = encoded({}, "v2.brv");
  // An index into the version 1 file, header included. The search moves on until eleven bytes in a
  // row are below 0x80, the ten to overwrite and the one before them: at 9000 it looks at bytes
  // 8999 to 9009.
  std::size_t at = 9000;
  while (!std::all_of(v1.begin() + at - 1, v1.begin() + at + 10, [](std::uint8_t b) { return b < 0x80; })) ++at;
  // Less 24, the index counts from the start of the stream; adding the version 2 header size then
  // finds the same stream byte in the other file. Index 9000 is stream byte 8976 in both.
  for (std::size_t i = 0; i < 10; ++i) v1[at + i] = v2[at - 24 + settingsCodedFileHeaderSize + i] = 0x7F;
  writeFileBytes(dir.file("v1.brv"), v1);
  writeFileBytes(dir.file("v2.brv"), v2);
  EXPECT_EQ(decoded("v1.brv", "v1.bmp").exitStatus, 0);
  const ProgramResult r = decoded("v2.brv", "v2.bmp");
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "brenvik-tool: " + dir.file("v2.brv") + ": checksum mismatch\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("v2.bmp")));
}

TEST(SettingsContainerParse, RandomFilesWithAValidChecksumAreRefusedOrAccepted) {
  // Headers of random bytes behind a right magic, version and checksum:
  // each is a clean verdict; an accepted one describes a picture its stream
  // can hold.
  std::mt19937 random(13);
  int accepted = 0;
  for (int round = 0; round < 4000; ++round) {
    std::vector<std::uint8_t> file(settingsCodedFileHeaderSize + random() % 600);
    for (std::uint8_t& b : file) b = static_cast<std::uint8_t>(random());
    std::memcpy(file.data(), "BRVK\x02\x00\x18\x00", 8);
    // Small pictures and plausible lengths now and then.
    if (round % 2 == 0) {
      // Width and height are little-endian, so a low byte of 0 to 19 under three zero bytes is the
      // whole value, zero included. Fully random sizes would hardly ever describe a picture that
      // fits the at most 599 bytes behind the header.
      file[8] = static_cast<std::uint8_t>(random() % 20), file[9] = file[10] = file[11] = 0;
      file[12] = static_cast<std::uint8_t>(random() % 20), file[13] = file[14] = file[15] = 0;
      const std::uint64_t stored = file.size() - settingsCodedFileHeaderSize;
      for (int k = 0; k < 8; ++k) file[16 + k] = static_cast<std::uint8_t>(stored >> (8 * k));
    }
    // Computed after the last change to the other bytes. The checksum field still holds random
    // bytes here, and the sum must match once it is stored there, so the field's own content
    // cannot count in it.
    const std::uint32_t crc = settingsCodedFileChecksum(file);
    for (int k = 0; k < 4; ++k) file[settingsChecksumOffset + k] = static_cast<std::uint8_t>(crc >> (8 * k));
    CodedFileHeader header;
    const CodedFileError error = parseSettingsCodedFile(file, header);
    EXPECT_NE(error, CodedFileError::checksumMismatch);
    if (error != CodedFileError::none) continue;
    ++accepted;
    EXPECT_EQ(header.codeBytes, file.size() - settingsCodedFileHeaderSize);
    // An accepted stream is at least as many bytes long as the picture has coefficients. The
    // height is signed, hence the abs.
    EXPECT_GE(header.streamBytes, coefficientCount(header.width, std::abs(header.height)));
  }
  EXPECT_LT(accepted, 4000);
}

TEST_F(SettingsContainer, ValidChecksumOverBadSettingsIsRefusedByTheHeaderCheck) {
  std::vector<std::uint8_t> file = encoded({"--checksum"}, "c.brv");
  // NaN compares false with any number, so a test such as step <= 0 alone would let it through.
  // The step is the float at byte 32.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::memcpy(&file[32], &nan, 4);
  // Without a new sum the parser would stop at checksumMismatch and never report the settings.
  const std::uint32_t crc = settingsCodedFileChecksum(file);
  for (int k = 0; k < 4; ++k) file[settingsChecksumOffset + k] = static_cast<std::uint8_t>(crc >> (8 * k));
  CodedFileHeader header;
  EXPECT_EQ(parseSettingsCodedFile(file, header), CodedFileError::badSettings);
  writeFileBytes(dir.file("c.brv"), file);
  const ProgramResult r = decoded("c.brv", "c.bmp");
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("coded settings are not valid"), std::string::npos) << r.err;
}

TEST_F(SettingsContainer, BareStreamsStayHeaderlessAndTakeTheirSettingsOnDecode) {
  const std::vector<std::uint8_t> raw = encoded({"--raw", "--transform", "cospacket", "--step", "2"}, "c.raw");
  const PictureBytes original = readPictureFile(photo);
  TransformPair pair;
  namedTransform("cospacket", pair);
  const CodingSettings settings{pair.forward, pair.inverse, 2.0f, EdgeFilter::blockEdges};
  EXPECT_EQ(raw, encodeToMemory(settings, original.pixels.data(), original.width, original.height, 24));
  const ProgramResult r = runTool({"decode", "--raw", "--width", "768", "--height", "512", "--transform", "cospacket",
                                   "--step", "2", dir.file("c.raw"), dir.file("c.bmp")});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  std::vector<std::uint8_t> expected(original.pixels.size(), 0);
  decodeFromMemory(settings, raw, expected.data(), original.width, original.height, 24);
  EXPECT_EQ(readPictureFile(dir.file("c.bmp")).pixels, expected);
}

TEST_F(SettingsContainer, BadSettingOptionsAreWrongUsage) {
  writeFileBytes(dir.file("m.txt"), {'1'});
  // Refused are unknown or out-of-range values, --raw joined with something that only the
  // container can record, and settings given to decode without --raw, where the file brings its
  // own. --entropy beside --zstd would choose the stage twice.
  const std::vector<std::vector<std::string>> cases = {
      {"encode", "--transform", "dct", photo, dir.file("o")},
      {"encode", "--transform", dir.file("m.txt"), photo, dir.file("o")},
      {"encode", "--step", "0", photo, dir.file("o")},
      {"encode", "--step", "-1", photo, dir.file("o")},
      {"encode", "--step", "nan", photo, dir.file("o")},
      {"encode", "--filter", "soft", photo, dir.file("o")},
      {"encode", "--zstd=99", photo, dir.file("o")},
      {"encode", "--raw", "--zstd", photo, dir.file("o")},
      {"encode", "--raw", "--checksum", photo, dir.file("o")},
      {"encode", "--entropy", "ac", "--zstd", photo, dir.file("o")},
      {"encode", "--raw", "--entropy", "ac", photo, dir.file("o")},
      {"encode", "--entropy", "lzma", photo, dir.file("o")},
      {"decode", "--entropy", "ac", dir.file("o"), dir.file("o.bmp")},
      {"decode", "--step", "2", dir.file("o"), dir.file("o.bmp")},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments[1] + " " + arguments[2]);
    const ProgramResult r = runTool(arguments);
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.err.rfind("brenvik-tool: ", 0), 0u) << r.err;
    // No case may create o, so the decode cases name an input that does not exist and still have
    // to end as wrong usage.
    EXPECT_FALSE(std::filesystem::exists(dir.file("o")));
  }
}

// The CSV fields of roundtrip's row for the photo.
std::vector<std::string> roundtripRow(const std::vector<std::string>& options) {
  std::vector<std::string> arguments = {"roundtrip", "--csv", "--no-summary"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.push_back(photo);
  const ProgramResult r = runTool(arguments);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  // Drops the heading line. If there is no line end, npos + 1 wraps to 0 and the whole output is
  // taken.
  const std::string row = r.out.substr(r.out.find('\n') + 1);
  std::vector<std::string> fields;
  std::size_t from = 0;
  // A field is stored when the comma after it is found, so text behind the last comma is left out:
  // "a,b,c" gives a and b.
  for (std::size_t comma; (comma = row.find(',', from)) != std::string::npos; from = comma + 1)
    fields.push_back(row.substr(from, comma - from));
  return fields;
}

TEST(RoundtripSettings, RdctAtStepOneIsTheEngineCoderAndZstdCountsTheFrame) {
  const std::vector<std::string> plain = roundtripRow({});
  const std::vector<std::string> rdct = roundtripRow({"--transform", "rdct", "--step", "1"});
  ASSERT_GE(plain.size(), 8u);
  ASSERT_EQ(rdct.size(), plain.size());
  // Code bytes, bits per pixel and the three PSNRs.
  for (std::size_t i = 3; i < 8; ++i) EXPECT_EQ(rdct[i], plain[i]) << i;
  const std::vector<std::string> zstd = roundtripRow({"--zstd=3"});
  EXPECT_LT(std::stod(zstd[3]), std::stod(plain[3]) / 2);
  // Starts at 5, since zstd changes the code bytes and bits per pixel in fields 3 and 4. It gives
  // the same stream back, so the PSNRs stay equal.
  for (std::size_t i = 5; i < 8; ++i) EXPECT_EQ(zstd[i], plain[i]) << i;
  const std::vector<std::string> coarse = roundtripRow({"--transform", "walsh", "--step", "8", "--filter", "none"});
  EXPECT_LT(std::stod(coarse[3]), std::stod(plain[3]));
  EXPECT_NE(coarse[5], plain[5]);
}

TEST_F(SettingsContainer, InfoShowsTheSettings) {
  encoded({"--step", "8", "--filter", "inner", "--zstd"}, "c.brv");
  const ProgramResult r = runTool({"info", dir.file("c.brv")});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find("format: brenvik coded file, version 2\n"), std::string::npos) << r.out;
  // The line end is part of the text, so a step such as 8.5 cannot match.
  EXPECT_NE(r.out.find("quantizer step: 8\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("edge filter: inner\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(stored through zstd)"), std::string::npos) << r.out;
  encoded({"--entropy", "ac"}, "a.brv");
  const ProgramResult a = runTool({"info", dir.file("a.brv")});
  ASSERT_EQ(a.exitStatus, 0) << a.err;
  EXPECT_NE(a.out.find("(stored through the coefficient stage, ac)\n"), std::string::npos) << a.out;
}

}  // namespace
}  // namespace brenvik::testing
