// The report folder over a real sweep: every picture the page names is there
// and is a PNG of the size the page says, the crops are the block of the
// anchor's largest error and the difference pictures |decoded - original|
// x 8, the folder appears whole or not at all and replaces only what is its
// own. (The page in a real browser: python/tests/test_report.py.)
#include "experiment/experiment_pictures.h"

#include <brenvik/coder/coding.h>
#include <brenvik/experiment/report.h>
#include <brenvik/experiment/transforms.h>
#include <brenvik/io/picture_file.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <set>

namespace brenvik::testing {
namespace {

namespace fs = std::filesystem;

std::string readText(const std::string& path) {
  const std::vector<std::uint8_t> bytes = readFileBytes(path);
  return {bytes.begin(), bytes.end()};
}

// Every value of `attribute="..."` in the page.
std::vector<std::string> attributeValues(const std::string& page, const std::string& attribute) {
  std::vector<std::string> values;
  const std::string key = " " + attribute + "=\"";
  for (std::size_t at = page.find(key); at != std::string::npos; at = page.find(key, at + 1)) {
    const std::size_t start = at + key.size();
    values.push_back(page.substr(start, page.find('"', start) - start));
  }
  return values;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

SweepCurve transformCurve(const std::string& name, std::vector<double> steps) {
  SweepCurve curve;
  curve.name = name;
  TransformPair pair;
  EXPECT_TRUE(namedTransform(name, pair));
  curve.settings.forward = pair.forward;
  curve.settings.inverse = pair.inverse;
  curve.settings.filter = EdgeFilter::none;
  curve.points = std::move(steps);
  return curve;
}

// The sweep of `pictures` over `curves`, as a report's input.
ReportInput sweptInput(const std::vector<PictureBytes>& pictures, const std::vector<SweepCurve>& curves) {
  ReportInput input;
  input.commandLine = "brenvik-tool rd --report out a.bmp b.bmp";
  input.date = "2026-01-01 00:00:00 UTC";
  input.settings = {{"steps", "1,2,4,8"}};
  std::vector<SweepPicture> swept;
  for (std::size_t p = 0; p < pictures.size(); ++p) {
    ReportPicture picture;
    picture.name = p == 0 ? "a.bmp" : "dir/b.bmp";
    picture.picture.width = pictures[p].width;
    picture.picture.height = pictures[p].height;
    picture.picture.pixels = pictures[p].pixels;
    input.pictures.push_back(picture);
    auto image = std::make_shared<SweepImage>();
    image->width = pictures[p].width;
    image->height = pictures[p].height;
    image->pixels = pictures[p].pixels;
    swept.push_back({picture.name, image, {}});
  }
  input.curves = curves;
  SweepOptions options;
  options.measures.zstdLevel = 1;  // fast; the report reads the rates it is given
  options.measures.similarity = false;
  input.rows = runSweep(swept, curves, options);
  return input;
}

class Report : public ::testing::Test {
 protected:
  void SetUp() override {
    input = sweptInput({variedPicture(300, 200, 1), variedPicture(40, 24, 2)},
                       {transformCurve("rdct", {1, 2, 4, 8}), transformCurve("walsh", {1, 2, 4, 8})});
  }
  ScratchDir scratch;
  ReportInput input;
};

TEST_F(Report, EveryPictureThePageNamesIsAPngOfItsSize) {
  const std::string dir = scratch.file("report");
  const ReportFailure failure = writeReport(input, dir);
  ASSERT_EQ(failure.error, ReportError::none) << reportFailureText(failure);
  const std::string page = readText(dir + "/index.html");
  EXPECT_NE(page.find("brenvik-tool rd --report out a.bmp b.bmp"), std::string::npos);
  EXPECT_NE(page.find(std::string("brenvik ") + reportVersion() + ", 2026-01-01 00:00:00 UTC"), std::string::npos);
  // Nothing from elsewhere: no script, no address with a scheme.
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("http"), std::string::npos);
  EXPECT_EQ(page.find("url("), std::string::npos);

  const std::vector<std::string> sources = attributeValues(page, "src");
  std::set<std::string> files;
  std::size_t crops = 0;
  for (const std::string& source : sources) {
    ASSERT_TRUE(fs::exists(dir + "/" + source)) << source;
    files.insert(source);
    if (source.size() > 4 && source.substr(source.size() - 4) == ".png") {
      const BmpPicture picture = brenvik::readPictureFile(dir + "/" + source);
      EXPECT_GT(picture.width, 0) << source;
      if (source.find("-r0-") != std::string::npos || source.find("-r1-") != std::string::npos ||
          source.find("-r2-") != std::string::npos) {
        ++crops;
        const bool big = source.find("p0-") != std::string::npos;
        EXPECT_EQ(picture.width, big ? 128 : 40) << source;
        EXPECT_EQ(picture.height, big ? 128 : 24) << source;
      }
    }
  }
  // The plot, linear and logarithmic; for each picture three rates of the
  // original and of both curves with their differences; the basis images.
  EXPECT_TRUE(files.count("plots/psnr-y.svg"));
  EXPECT_TRUE(files.count("plots/psnr-y-log.svg"));
  EXPECT_EQ(crops, 2u * 3u * 5u);
  EXPECT_TRUE(files.count("pictures/basis-c0-rdct.png"));
  EXPECT_TRUE(files.count("pictures/basis-c1-walsh.png"));
  // Every image has its alternative text; every link inside the folder
  // leads to a file.
  EXPECT_EQ(occurrences(page, "<img "), sources.size());
  EXPECT_EQ(attributeValues(page, "alt").size(), sources.size());
  for (const std::string& link : attributeValues(page, "href")) {
    if (link[0] != '#') {
      EXPECT_TRUE(fs::exists(dir + "/" + link)) << link;
    }
  }
  // Nothing is left beside the report.
  for (const auto& entry : fs::directory_iterator(scratch.path))
    EXPECT_EQ(entry.path().filename(), "report") << entry.path();
}

// A flat grey picture with a patch of noise at (136, 64): the anchor's
// worst block is the patch; its difference picture is the crop of
// |decoded - original| x 8, the decoded picture coded here again.
TEST(ReportCrops, TheCropIsTheAnchorsWorstBlockAndTheDifferenceIsEightTimesTheError) {
  PictureBytes flat{320, 200, std::vector<std::uint8_t>(bgrRowStride(320) * 200, 0)};
  std::mt19937 random(7);
  const std::size_t stride = bgrRowStride(320);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      for (int k = 0; k < 3; ++k) {
        const bool patch = x >= 136 && x < 264 && y >= 64 && y < 192;  // y from the top
        flat.pixels[static_cast<std::size_t>(199 - y) * stride + 3 * static_cast<std::size_t>(x) + k] =
            static_cast<std::uint8_t>(patch ? random() % 256 : 128);
      }
  const SweepCurve rdct = transformCurve("rdct", {2, 4, 8, 16});
  ReportInput input = sweptInput({flat}, {rdct});
  ScratchDir scratch;
  const std::string dir = scratch.file("report");
  ASSERT_EQ(writeReport(input, dir).error, ReportError::none);
  const std::string page = readText(dir + "/index.html");
  // At each of the three rates: the original's caption and the three
  // pictures' alternative texts.
  EXPECT_EQ(occurrences(page, "block at (136, 64), 128 × 128"), 3u * 4u);

  // The first rate is the anchor's second point: step 8 (rates fall with
  // the step).
  CodingSettings settings = rdct.settings;
  settings.step = 8;
  const std::vector<std::uint8_t> code = encodeToMemory(settings, flat.pixels.data(), 320, 200, 24);
  std::vector<std::uint8_t> decoded(flat.pixels.size());
  decodeFromMemory(settings, code, decoded.data(), 320, 200, 24);
  const BmpPicture d = brenvik::readPictureFile(dir + "/pictures/p0-a_bmp-r0-c0-rdct-difference.png");
  ASSERT_EQ(d.width, 128);
  ASSERT_EQ(d.height, 128);
  EXPECT_NE(page.find("rdct, step 8<br>"), std::string::npos);
  const std::size_t cropStride = bgrRowStride(128);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x)
      for (int k = 0; k < 3; ++k) {
        const std::size_t at =
            static_cast<std::size_t>(199 - (64 + y)) * stride + 3 * static_cast<std::size_t>(136 + x) + k;
        const int expected = std::min(255, 8 * std::abs(decoded[at] - flat.pixels[at]));
        const std::size_t shown =
            static_cast<std::size_t>(d.topDown ? y : 127 - y) * cropStride + 3 * static_cast<std::size_t>(x) + k;
        ASSERT_EQ(d.pixels[shown], expected) << x << "," << y << "," << k;
      }
}

TEST_F(Report, ReplacesAnEarlierReportOrAnEmptyFolderAndNothingElse) {
  input.comparisons = false;
  const std::string dir = scratch.file("report");
  ASSERT_EQ(writeReport(input, dir).error, ReportError::none);
  writeFileBytes(dir + "/extra.txt", {'x'});
  input.date = "2026-02-02 00:00:00 UTC";
  ASSERT_EQ(writeReport(input, dir).error, ReportError::none);
  EXPECT_NE(readText(dir + "/index.html").find("2026-02-02"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir + "/extra.txt"));  // the earlier report went as a whole

  const std::string empty = scratch.file("empty");
  fs::create_directory(empty);
  EXPECT_EQ(writeReport(input, empty).error, ReportError::none);

  // A folder of something else, and a file: refused, untouched.
  const std::string other = scratch.file("other");
  fs::create_directory(other);
  writeFileBytes(other + "/index.html", {'<', 'p', '>'});
  const std::string file = scratch.file("file.txt");
  writeFileBytes(file, {'y'});
  for (const std::string& target : {other, file}) {
    const ReportFailure failure = writeReport(input, target);
    EXPECT_EQ(failure.error, ReportError::folderNotOurs) << target;
    EXPECT_EQ(reportFailureText(failure), target + ": exists and is neither empty nor an earlier report (left alone)");
    EXPECT_EQ(checkReportFolder(target).error, ReportError::folderNotOurs);
  }
  EXPECT_EQ(readText(other + "/index.html"), "<p>");
  EXPECT_EQ(readText(file), "y");

  EXPECT_EQ(writeReport(input, scratch.file("missing/report")).error, ReportError::parentMissing);
  // Nothing half-written is left anywhere.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(scratch.path)) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"report", "empty", "other", "file.txt"}));
}

TEST_F(Report, RefusesInputItCannotShowBeforeMakingAnything) {
  ReportInput bad = input;
  bad.rows[3].at.curve = 7;
  EXPECT_EQ(writeReport(bad, scratch.file("a")).error, ReportError::badIndex);
  bad = input;
  bad.rows[3].at.point = 4;
  EXPECT_EQ(writeReport(bad, scratch.file("b")).error, ReportError::badIndex);
  bad = input;
  bad.anchor = 2;
  EXPECT_EQ(writeReport(bad, scratch.file("c")).error, ReportError::badIndex);
  bad = input;
  bad.metrics.clear();
  EXPECT_EQ(writeReport(bad, scratch.file("d")).error, ReportError::noMetric);
  EXPECT_TRUE(fs::is_empty(scratch.path));
}

TEST_F(Report, ARowThatFailedIsNamedAndItsPointLeftOutOfThePlot) {
  input.comparisons = false;
  input.rows[2].error = "code word longer than five bytes";
  const std::string dir = scratch.file("report");
  ASSERT_EQ(writeReport(input, dir).error, ReportError::none);
  const std::string page = readText(dir + "/index.html");
  EXPECT_NE(page.find("a.bmp: rdct at step 4: code word longer than five bytes"), std::string::npos);
  // rdct (circles) keeps three of its four points, walsh (squares) all
  // four; one more marker each in the legend.
  const std::string svg = readText(dir + "/plots/psnr-y.svg");
  EXPECT_NE(svg.find("rdct (anchor)"), std::string::npos);
  EXPECT_EQ(occurrences(svg, "<circle"), 4u);
  EXPECT_EQ(occurrences(svg, "width=\"7\""), 5u);
}

}  // namespace
}  // namespace brenvik::testing
