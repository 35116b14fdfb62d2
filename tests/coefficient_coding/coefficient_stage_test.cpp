// The coefficient stage: pinned bytes, the code stream back bit for bit (the
// corpus photos at several steps, pictures of several segments on several
// threads), and damaged stages refused.
#include "experiment/experiment_pictures.h"

#include <brenvik/coder/coding.h>
#include <brenvik/coder/coding_threads.h>
#include <brenvik/coefficient_coding/coefficient_stage.h>
#include <brenvik/failure.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace brenvik {
namespace {

using testing::PictureBytes;

std::vector<std::uint8_t> codeOf(const PictureBytes& p, float step) {
  CodingSettings settings = rdctCodingSettings();
  settings.step = step;
  return encodeToMemory(settings, p.pixels.data(), p.width, p.height, 24);
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  char two[3];
  for (std::uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

// The failure text of a call, or "" when it succeeds.
template <typename Call>
std::string failureOf(Call&& call) {
  ScopedFailureMode guard(FailureMode::throwFailure);
  try {
    call();
  } catch (const Failure& failure) {
    return failure.what();
  }
  return "";
}

TEST(CoefficientStage, SmallPictureBytesArePinned) {
  const PictureBytes p = testing::variedPicture(13, 10, 7);
  const std::vector<std::uint8_t> code = codeOf(p, 4);
  const std::vector<std::uint8_t> stage = encodeCoefficientStage(code, p.width, p.height);
  EXPECT_EQ(hex(stage),
            "010000000200000000030000000000000403000000000000ab00000000bfe44c3fcbf9eddf2981c61b25f6d532e0a983"
            "8264056e66a5782842833d7824825e3aec3c1db40f92554f5accd3aa1486f7a7d98d6357b1c907e459ee8e2e0d633580"
            "c28a1d928ed068ac45a0e6d24e057a30a0986100dba6148286f5c2b9032a345ff70863439cb9eac0fbf25691fca0d037"
            "7efe905ccffeb8e8aa05bcd00018e098032d976e33b372b011403900a7cd7862d1270448fc4b17c38bd1e3360ff415ee"
            "3e5fc176b00000");
  EXPECT_EQ(decodeCoefficientStage(stage, p.width, p.height), code);
}

TEST(CoefficientStage, PhotosComeBackBitForBit) {
  for (const char* name : {"kodim01.bmp", "kodim03.bmp", "kodim05.bmp", "kodim09.bmp", "kodim15.bmp", "chelsea.bmp"}) {
    const PictureBytes p = testing::readPictureFile(testing::photoPath(name));
    for (float step : {1.0f, 8.0f, 32.0f}) {
      const std::vector<std::uint8_t> code = codeOf(p, step);
      const std::vector<std::uint8_t> stage = encodeCoefficientStage(code, p.width, p.height);
      EXPECT_LT(stage.size(), code.size() / 2) << name << " step " << step;
      EXPECT_EQ(decodeCoefficientStage(stage, p.width, p.height), code) << name << " step " << step;
    }
  }
}

TEST(CoefficientStage, SegmentsGiveTheSameBytesOnAnyNumberOfThreads) {
  // 160 x 80 blocks a plane: three segments of 27, 27 and 26 block rows.
  const PictureBytes p = testing::variedPicture(1275, 633, 3);
  const StageGeometry g = stageGeometry(p.width, p.height);
  EXPECT_EQ(g.segmentCount, 3);
  EXPECT_EQ(g.segmentRows, 27);
  const std::vector<std::uint8_t> code = codeOf(p, 2);
  const std::vector<std::uint8_t> one = encodeCoefficientStage(code, p.width, p.height);
  for (int threads : {2, 3, 8}) {
    EXPECT_EQ(encodeCoefficientStage(code, p.width, p.height, threads), one) << threads;
    EXPECT_EQ(decodeCoefficientStage(one, p.width, p.height, threads), code) << threads;
  }
}

// The stage straight to the pixels (no code stream made) gives the code
// stream's pixels bit for bit, with every edge filter, on any number of
// threads, and says the code stream's length; step 1 has words of two and
// three bytes.
TEST(CoefficientStage, ValuesGiveTheCodeStreamsPixels) {
  // Three segments, and padded blocks at the right and bottom edges.
  const PictureBytes p = testing::variedPicture(1275, 633, 3);
  const int before = codingThreads();
  for (float step : {1.0f, 8.0f}) {
    CodingSettings settings = rdctCodingSettings();
    settings.step = step;
    const std::vector<std::uint8_t> code = codeOf(p, step);
    const std::vector<std::uint8_t> stage = encodeCoefficientStage(code, p.width, p.height);
    for (EdgeFilter filter : {EdgeFilter::blockEdges, EdgeFilter::innerBlockEdges, EdgeFilter::none}) {
      settings.filter = filter;
      // Row fill bytes are left as they were: the same in both.
      std::vector<std::uint8_t> expected(p.pixels.size(), 0x55), pixels(p.pixels.size());
      setCodingThreads(1);
      decodeFromMemory(settings, code, expected.data(), p.width, p.height, 24);
      for (int threads : {1, 4}) {
        const CoefficientValues values = decodeCoefficientValues(stage, p.width, p.height, threads);
        EXPECT_EQ(values.count, 3u * 64 * 160 * 80);
        EXPECT_EQ(values.streamBytes, code.size());
        setCodingThreads(threads);
        std::fill(pixels.begin(), pixels.end(), std::uint8_t{0x55});
        decodeFromValues(settings, values.values.get(), pixels.data(), p.width, p.height, 24);
        EXPECT_EQ(pixels, expected) << "step " << step << " filter " << edgeFilterName(filter) << " threads "
                                    << threads;
      }
    }
  }
  setCodingThreads(before);
}

TEST(CoefficientStage, GeometryOfSmallAndEmptyPictures) {
  const StageGeometry none = stageGeometry(0, 0);
  EXPECT_EQ(none.segmentCount, 0);
  EXPECT_EQ(none.coefficients, 0u);
  const StageGeometry small = stageGeometry(9, 17);
  EXPECT_EQ(small.blocksAcross, 2);
  EXPECT_EQ(small.rowsOfBlocks, 3);
  EXPECT_EQ(small.segmentCount, 1);
  EXPECT_EQ(small.coefficients, 3u * 16 * 24);
  // 8192 blocks a plane make two segments, 8191 one.
  EXPECT_EQ(stageGeometry(8 * 128, 8 * 64).segmentCount, 2);
  EXPECT_EQ(stageGeometry(8 * 8191, 8).segmentCount, 1);
}

TEST(CoefficientStage, CodeThatIsNotThePicturesIsRefused) {
  const PictureBytes p = testing::variedPicture(16, 8, 1);
  std::vector<std::uint8_t> code = codeOf(p, 1);
  std::vector<std::uint8_t> longer = code;
  longer.push_back(0);
  EXPECT_EQ(failureOf([&] { encodeCoefficientStage(longer, p.width, p.height); }),
            "code stream longer than the picture");
  code.pop_back();
  EXPECT_EQ(failureOf([&] { encodeCoefficientStage(code, p.width, p.height); }), "code file ends inside a picture");
}

TEST(CoefficientStage, DamagedStagesAreRefused) {
  const PictureBytes p = testing::variedPicture(40, 24, 9);
  const std::vector<std::uint8_t> code = codeOf(p, 4);
  const std::vector<std::uint8_t> stage = encodeCoefficientStage(code, p.width, p.height);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Case> cases;
  const auto with = [&](std::size_t at, std::uint8_t value) {
    std::vector<std::uint8_t> b = stage;
    b[at] = value;
    return b;
  };
  cases.push_back({"empty", {}});
  cases.push_back({"header cut", std::vector<std::uint8_t>(stage.begin(), stage.begin() + 10)});
  cases.push_back({"last byte cut", std::vector<std::uint8_t>(stage.begin(), stage.end() - 1)});
  std::vector<std::uint8_t> grown = stage;
  grown.push_back(0);
  cases.push_back({"a byte more", grown});
  cases.push_back({"version 2", with(0, 2)});
  cases.push_back({"reserved byte set", with(2, 1)});
  cases.push_back({"no rows a segment", with(4, 0)});
  cases.push_back({"more rows a segment than the picture", with(4, 4)});
  cases.push_back({"a huge coefficient count", with(15, 0x10)});
  cases.push_back({"segment length off", with(24, static_cast<std::uint8_t>(stage[24] + 1))});
  cases.push_back({"first coded byte not zero", with(28, 1)});
  cases.push_back({"stream length one more", with(16, static_cast<std::uint8_t>(stage[16] + 1))});
  cases.push_back({"stream length below a byte a coefficient", with(17, 0)});
  for (std::size_t at = 29; at + 5 < stage.size(); at += 7)
    cases.push_back({"a coded byte changed", with(at, static_cast<std::uint8_t>(stage[at] ^ 0x5A))});
  for (const Case& c : cases) {
    std::string failure;
    std::vector<std::uint8_t> back;
    failure = failureOf([&] { back = decodeCoefficientStage(c.bytes, p.width, p.height); });
    // The values are refused exactly where the code stream is.
    EXPECT_EQ(failureOf([&] { decodeCoefficientValues(c.bytes, p.width, p.height); }), failure) << c.what;
    // A changed coded byte may, rarely, still decode to a stream of the
    // right length; it must then differ from the code.
    if (failure.empty() && std::string(c.what) == "a coded byte changed") {
      EXPECT_NE(back, code) << c.what;
      continue;
    }
    EXPECT_EQ(failure, coefficientStageDamaged) << c.what;
  }
}

}  // namespace
}  // namespace brenvik
