#include <brenvik/extended.h>
#include <brenvik/filters/plane_smoothing.h>

#include "support/fast_path_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace brenvik::testing {
namespace {

// A work line of `samples` with `margin` zero cells at each end.
std::vector<float> workLine(const std::vector<float>& samples, int margin) {
  std::vector<float> line(samples.size() + 2 * margin, 0.0f);
  for (size_t i = 0; i < samples.size(); ++i) line[i + margin] = samples[i];
  return line;
}

std::vector<float> samplesOf(const std::vector<float>& line, int margin) {
  return {line.begin() + margin, line.end() - margin};
}

std::vector<std::uint32_t> bitsOf(const std::vector<float>& values) {
  std::vector<std::uint32_t> bits;
  for (float v : values) bits.push_back(floatBits(v));
  return bits;
}

std::vector<float> smoothed(const std::vector<float>& samples) {
  std::vector<float> line = workLine(samples, 2);
  smoothLine(line.data(), static_cast<int>(line.size()));
  return samplesOf(line, 2);
}

std::vector<float> run(float value, int n) { return std::vector<float>(n, value); }

std::vector<float> step(float low, float high) {
  std::vector<float> s = run(low, 8);
  s.resize(16, high);
  return s;
}

// Planes 0..2 of rows x columns samples, all `value`.
std::array<Plane, 3> flatPlanes(int rows, int columns, float value) {
  std::array<Plane, 3> planes;
  for (Plane& p : planes) p.assign(rows, PlaneRow(columns, value));
  return planes;
}

// The five-point candidate the slow obvious way, for building fixtures.
float fivePoint(float a, float b, float c, float d, float e) {
  const Extended sum = -3.0L * a + 12.0L * b + 17.0L * c + 12.0L * d - 3.0L * e;
  return static_cast<float>(sum * (1.0L / 35.0L));
}

TEST(PlaneSmoothing, EdgeThresholdIsTwenty) { EXPECT_EQ(floatBits(edgeThreshold), floatBits(20.0f)); }

TEST(PlaneSmoothing, SmoothLineKeepsEdgesAndSoftensSmallSteps) {
  struct Case {
    const char* name;
    std::vector<float> in;
    std::vector<float> out;
  };
  const Case cases[] = {
      // The ends' candidates (74.28571) differ by 25.7 and are refused.
      {"flat 100", run(100, 8), {100, 108.57143f, 100, 100, 100, 100, 108.57143f, 100}},
      // Here they differ by only 12.9 and are taken.
      {"flat 50", run(50, 8), {37.142857f, 54.285713f, 50, 50, 50, 50, 54.285713f, 37.142857f}},
      {"step 0 to 30",
       step(0, 30),
       {0, 0, 0, 0, 0, 0, -2.5714285f, 7.714286f, 22.285715f, 32.57143f, 30, 30, 30, 30, 32.57143f, 22.285715f}},
      // The samples beside the step keep their values; two away they move.
      {"step 0 to 100",
       step(0, 100),
       {0, 0, 0, 0, 0, 0, -8.571428f, 0, 100, 108.57143f, 100, 100, 100, 100, 108.57143f, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bitsOf(smoothed(c.in)), bitsOf(c.out));
  }
}

TEST(PlaneSmoothing, ADifferenceOfExactlyTwentyKeepsTheSample) {
  // Window (0, f, 0, f, 0) gives the candidate 24 f / 35 for a sample 0.
  const float atLimit = 29.166666f;
  ASSERT_EQ(fivePoint(0, atLimit, 0, atLimit, 0), 20.0f);
  const float below = std::nextafter(atLimit, 0.0f);
  ASSERT_LT(fivePoint(0, below, 0, below, 0), 20.0f);
  EXPECT_EQ(smoothed({0, 0, 0, atLimit, 0, atLimit, 0, 0, 0})[4], 0.0f);
  EXPECT_EQ(smoothed({0, 0, 0, below, 0, below, 0, 0, 0})[4], fivePoint(0, below, 0, below, 0));
  // The three-point limited form at sample 0: (2 * 0 + 0 + 80) / 4 = 20.
  std::vector<float> line = workLine({0, 80, 0, 0, 0, 0, 0, 0}, 1);
  blurLineBlockEdges(line.data(), static_cast<int>(line.size()));
  EXPECT_EQ(line[1], 0.0f);
  line = workLine({0, 79, 0, 0, 0, 0, 0, 0}, 1);
  blurLineBlockEdges(line.data(), static_cast<int>(line.size()));
  EXPECT_EQ(line[1], 19.75f);
}

// The limit decides on the difference as it is, not rounded to float: here
// candidate - sample is 20 - 2^-21 exactly (taken), which as a float would
// round to 20.0 (kept). The sample is -1.5 * 2^-20, the candidate 20 - 2^-19.
TEST(PlaneSmoothing, TheLimitDecidesOnTheUnroundedDifference) {
  const float tiny = -std::ldexp(1.5f, -20);
  const float nearLimit = 20.0f - std::ldexp(1.0f, -19);
  ASSERT_EQ(nearLimit - tiny, 20.0f);
  // Five-point: window (0, x, tiny, x, 0) with x = 0x1.d2aaa8p+4.
  const float x = std::ldexp(static_cast<float>(0xE95554), -19);
  ASSERT_EQ(floatBits(fivePoint(0, x, tiny, x, 0)), floatBits(nearLimit));
  EXPECT_EQ(floatBits(smoothed({0, x, tiny, x, 0})[2]), floatBits(nearLimit));
  // Three-point limited form at sample 8: ((2 tiny + (80 - 2^-17)) + 3 * 2^-20) / 4.
  std::vector<float> samples(16, 0.0f);
  samples[7] = 80.0f - std::ldexp(1.0f, -17);
  samples[8] = tiny;
  samples[9] = std::ldexp(3.0f, -20);
  std::vector<float> line = workLine(samples, 1);
  blurLineBlockEdges(line.data(), static_cast<int>(line.size()));
  EXPECT_EQ(floatBits(line[9]), floatBits(nearLimit));
}

TEST(PlaneSmoothing, SmoothPlanesRunsRowsThenColumnsOnEveryPlane) {
  std::array<Plane, 3> planes = flatPlanes(8, 8, 100);
  smoothPlanes(planes, 8, 8);
  for (int p = 0; p < 3; ++p)
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) {
        const bool rowEdge = r == 1 || r == 6;
        const bool columnEdge = c == 1 || c == 6;
        const float expected = rowEdge && columnEdge ? 117.87755f : rowEdge || columnEdge ? 108.57143f : 100.0f;
        ASSERT_EQ(floatBits(planes[p][r][c]), floatBits(expected)) << p << " " << r << " " << c;
      }
}

TEST(PlaneSmoothing, PlaneFiltersLeaveThePaddingAlone) {
  // A 5 x 3 area of 8 x 8 planes; 50 inside, 7 outside.
  auto makePlanes = [] {
    std::array<Plane, 3> planes = flatPlanes(8, 8, 7);
    for (Plane& p : planes)
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c) p[r][c] = 50;
    return planes;
  };
  using Filter = void (*)(std::array<Plane, 3>&);
  const Filter filters[] = {
      [](std::array<Plane, 3>& p) { smoothPlanes(p, 5, 3); },
      [](std::array<Plane, 3>& p) { smoothBlockEdges(p, 5, 3, 0, 3); },
      [](std::array<Plane, 3>& p) { blurBlockEdges(p, 5, 3, 0, 3); },
      [](std::array<Plane, 3>& p) { blurPlanes(p, 5, 3, 0, 3); },
  };
  for (const Filter f : filters) {
    std::array<Plane, 3> planes = makePlanes();
    f(planes);
    for (int p = 0; p < 3; ++p)
      for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
          if (r >= 3 || c >= 5) {
            ASSERT_EQ(planes[p][r][c], 7.0f) << p << " " << r << " " << c;
          }
    EXPECT_NE(planes[2][0][0], 50.0f) << "the area itself is filtered";
  }
}

TEST(PlaneSmoothing, BlurLineSoftensEverySampleWithoutLimit) {
  std::vector<float> line = workLine(run(100, 8), 1);
  blurLine(line.data(), static_cast<int>(line.size()));
  EXPECT_EQ(samplesOf(line, 1), (std::vector<float>{75, 100, 100, 100, 100, 100, 100, 75}));
  // A step of 200 is blurred, not refused.
  line = workLine({0, 0, 200, 200}, 1);
  blurLine(line.data(), static_cast<int>(line.size()));
  EXPECT_EQ(samplesOf(line, 1), (std::vector<float>{0, 50, 150, 150}));
}

TEST(PlaneSmoothing, BlurPlanesTreatsOnlyThePlanesInRange) {
  std::array<Plane, 3> planes = flatPlanes(8, 8, 100);
  blurPlanes(planes, 8, 8, 1, 2);
  EXPECT_EQ(planes[1][0][0], 56.25f);
  EXPECT_EQ(planes[1][0][3], 75.0f);
  EXPECT_EQ(planes[1][7][0], 56.25f);
  EXPECT_EQ(planes[1][4][4], 100.0f);
  for (int p : {0, 2})
    for (const PlaneRow& row : planes[p])
      for (float v : row) ASSERT_EQ(v, 100.0f);
}

// Which samples of a line of n a block-edge line filter changes, on a
// pattern whose every candidate differs a little from its sample.
template <typename LineFilter>
std::vector<int> changedSamples(LineFilter filter, int n, int margin) {
  std::vector<float> samples;
  for (int i = 0; i < n; ++i) samples.push_back(i % 2 ? 5.0f : 9.0f);
  std::vector<float> line = workLine(samples, margin);
  filter(line.data(), static_cast<int>(line.size()));
  std::vector<int> changed;
  for (int i = 0; i < n; ++i)
    if (line[i + margin] != samples[i]) changed.push_back(i);
  return changed;
}

TEST(PlaneSmoothing, BlockEdgeLineFiltersTreatTheFirstAndLastSampleOfEveryBlock) {
  EXPECT_EQ(changedSamples(smoothLineBlockEdges, 12, 2), (std::vector<int>{0, 7, 8}));
  EXPECT_EQ(changedSamples(smoothLineBlockEdges, 16, 2), (std::vector<int>{0, 7, 8, 15}));
  EXPECT_EQ(changedSamples(smoothLineBlockEdges, 5, 2), (std::vector<int>{0}));
  EXPECT_EQ(changedSamples(blurLineBlockEdges, 12, 1), (std::vector<int>{0, 7, 8}));
  EXPECT_EQ(changedSamples(blurLineBlockEdges, 24, 1), (std::vector<int>{0, 7, 8, 15, 16, 23}));
}

TEST(PlaneSmoothing, TheLastSampleOfABlockSeesTheNewFirstSampleOfTheNext) {
  // Pass A changes sample 8 before pass B computes sample 7 from it.
  std::vector<float> line = workLine(step(0, 7), 2);
  smoothLineBlockEdges(line.data(), static_cast<int>(line.size()));
  const float first = fivePoint(0, 0, 7, 7, 7);
  EXPECT_EQ(floatBits(line[10]), floatBits(first));
  EXPECT_EQ(floatBits(line[9]), floatBits(fivePoint(0, 0, 0, first, 7)));

  line = workLine(step(0, 12), 1);
  blurLineBlockEdges(line.data(), static_cast<int>(line.size()));
  EXPECT_EQ(samplesOf(line, 1), (std::vector<float>{0, 0, 0, 0, 0, 0, 0, 2.25f, 9, 12, 12, 12, 12, 12, 12, 9}));
}

TEST(PlaneSmoothing, InnerBlockEdgesNeedAnInnerBoundary) {
  // A plane 8 wide: no inner boundary along the rows, while smoothBlockEdges
  // still treats samples 0 and 7.
  std::array<Plane, 3> planes = flatPlanes(8, 8, 50);
  smoothInnerBlockEdges(planes, 8, 8, 0, 3);
  for (const Plane& p : planes)
    for (const PlaneRow& row : p)
      for (float v : row) ASSERT_EQ(v, 50.0f);
  smoothBlockEdges(planes, 8, 1, 0, 1);
  EXPECT_NE(planes[0][0][0], 50.0f);
  EXPECT_NE(planes[0][0][7], 50.0f);
  EXPECT_EQ(planes[0][0][3], 50.0f);
  EXPECT_EQ(planes[0][1][0], 50.0f);
}

TEST(PlaneSmoothing, InnerAndAllBlockEdgesAgreeInsideThePicture) {
  // A 16 x 16 picture of small random steps: the samples the two filters
  // both treat, away from the outer edges, come out bit for bit the same.
  std::array<Plane, 3> a;
  std::uint32_t seed = 12345;
  for (Plane& p : a) {
    p.assign(16, PlaneRow(16));
    for (PlaneRow& row : p)
      for (float& v : row) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(seed >> 20) / 128.0f;  // 0 .. 32, so some steps are refused
      }
  }
  std::array<Plane, 3> b = a;
  std::array<Plane, 3> original = a;
  smoothBlockEdges(a, 16, 16, 0, 3);
  smoothInnerBlockEdges(b, 16, 16, 0, 3);
  int changed = 0;
  for (int p = 0; p < 3; ++p)
    for (int r = 1; r < 15; ++r)
      for (int c = 1; c < 15; ++c) {
        ASSERT_EQ(floatBits(a[p][r][c]), floatBits(b[p][r][c])) << p << " " << r << " " << c;
        changed += a[p][r][c] != original[p][r][c];
      }
  EXPECT_GT(changed, 100);
  // At the outer edge only smoothBlockEdges acts.
  EXPECT_EQ(b[0][0][3], original[0][0][3]);
}

// The plane filters the slow obvious way, for the reference test below: a
// line is filtered from a copy of itself with zeros beyond its ends; the
// block-edge variants decide the first sample of every block from the line as
// it came in, then the last sample from the line as that left it.
enum class Kernel { fivePoint, threePoint };
enum class Samples { all, blockEdges };

float referenceCandidate(Kernel kernel, const std::vector<float>& s, int k) {
  auto at = [&](int i) { return i < 0 || i >= static_cast<int>(s.size()) ? 0.0f : s[i]; };
  if (kernel == Kernel::fivePoint) return fivePoint(at(k - 2), at(k - 1), at(k), at(k + 1), at(k + 2));
  return static_cast<float>(((2.0L * at(k) + at(k - 1)) + at(k + 1)) * 0.25L);
}

std::vector<float> referenceLine(Kernel kernel, Samples samples, bool limited, std::vector<float> s) {
  const int n = static_cast<int>(s.size());
  auto decide = [&](float sample, float candidate) {
    return !limited || std::fabs(static_cast<Extended>(candidate) - sample) < 20.0L ? candidate : sample;
  };
  if (samples == Samples::all) {
    std::vector<float> out(s);
    for (int k = 0; k < n; ++k) out[k] = decide(s[k], referenceCandidate(kernel, s, k));
    return out;
  }
  for (int first : {0, 7}) {
    const std::vector<float> before = s;
    for (int k = first; k < n; k += 8) s[k] = decide(before[k], referenceCandidate(kernel, before, k));
  }
  return s;
}

// Rows first, then columns (or the other way round, to show that the order
// matters on this fixture), over the width x height area only.
void referencePlaneFilter(Plane& plane, int width, int height, Kernel kernel, Samples samples, bool limited,
                          bool columnsFirst = false) {
  auto rows = [&] {
    for (int y = 0; y < height; ++y) {
      const std::vector<float> out =
          referenceLine(kernel, samples, limited, {plane[y].begin(), plane[y].begin() + width});
      std::copy(out.begin(), out.end(), plane[y].begin());
    }
  };
  auto columns = [&] {
    for (int x = 0; x < width; ++x) {
      std::vector<float> column;
      for (int y = 0; y < height; ++y) column.push_back(plane[y][x]);
      const std::vector<float> out = referenceLine(kernel, samples, limited, column);
      for (int y = 0; y < height; ++y) plane[y][x] = out[y];
    }
  };
  if (columnsFirst) {
    columns();
    rows();
  } else {
    rows();
    columns();
  }
}

// Smooth ramps with noise of up to about +-25 over a 16 x 16 plane, so that
// the limit refuses some candidates and takes others; planes differ.
std::array<Plane, 3> asymmetricPlanes() {
  std::array<Plane, 3> planes;
  std::uint32_t seed = 2024;
  for (int p = 0; p < 3; ++p) {
    planes[p].assign(16, PlaneRow(16));
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const float noise = static_cast<float>(static_cast<int>(seed >> 24) - 128) / 5.0f;
        planes[p][y][x] = static_cast<float>(40 * p + 3 * y + 7 * x) + noise;
      }
  }
  return planes;
}

TEST(PlaneSmoothing, PlaneFiltersMatchTheSlowReferenceOnAnAsymmetricPicture) {
  const int width = 13, height = 10;  // inner boundaries at 8, a partial last block, padding around
  struct Case {
    const char* name;
    void (*filter)(std::array<Plane, 3>&, int, int);
    Kernel kernel;
    Samples samples;
    bool limited;
    int firstPlane, endPlane;
  };
  const Case cases[] = {
      {"smoothPlanes", [](std::array<Plane, 3>& p, int w, int h) { smoothPlanes(p, w, h); }, Kernel::fivePoint,
       Samples::all, true, 0, 3},
      {"smoothBlockEdges", [](std::array<Plane, 3>& p, int w, int h) { smoothBlockEdges(p, w, h, 0, 3); },
       Kernel::fivePoint, Samples::blockEdges, true, 0, 3},
      {"blurBlockEdges", [](std::array<Plane, 3>& p, int w, int h) { blurBlockEdges(p, w, h, 1, 3); },
       Kernel::threePoint, Samples::blockEdges, true, 1, 3},
      {"blurPlanes", [](std::array<Plane, 3>& p, int w, int h) { blurPlanes(p, w, h, 0, 2); }, Kernel::threePoint,
       Samples::all, false, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::array<Plane, 3> original = asymmetricPlanes();
    std::array<Plane, 3> expected = original;
    for (int p = c.firstPlane; p < c.endPlane; ++p)
      referencePlaneFilter(expected[p], width, height, c.kernel, c.samples, c.limited);
    std::array<Plane, 3> swapped = original;
    referencePlaneFilter(swapped[c.firstPlane], width, height, c.kernel, c.samples, c.limited, true);
    if (c.limited) {
      ASSERT_NE(swapped[c.firstPlane], expected[c.firstPlane]) << "the fixture tells rows-first from columns-first";
    }
    for (const KernelPath path : {KernelPath::plain, KernelPath::fast}) {
      SCOPED_TRACE(path == KernelPath::plain ? "plain path" : "fast path");
      KernelPathScope scope(path);
      std::array<Plane, 3> planes = original;
      c.filter(planes, width, height);
      for (int p = 0; p < 3; ++p)
        for (int y = 0; y < 16; ++y)
          for (int x = 0; x < 16; ++x)
            ASSERT_EQ(floatBits(planes[p][y][x]), floatBits(expected[p][y][x])) << p << ":" << y << "," << x;
    }
  }
}

// At a last boundary whose window reaches past width or height, the inner
// variant reads the plane's own padding, not zeros: width 10 and height 9
// put the boundary samples 8 at two (columns) and one (rows) from the edge.
TEST(PlaneSmoothing, InnerBlockEdgesReadThePaddingBeyondTheLastBoundary) {
  const int width = 10, height = 9;
  const std::array<Plane, 3> original = asymmetricPlanes();
  std::array<Plane, 3> expected = original;
  auto limited = [](float& sample, float candidate) {
    if (std::fabs(static_cast<Extended>(candidate) - sample) < 20.0L) sample = candidate;
  };
  for (Plane& s : expected) {
    for (int y = 0; y < height; ++y) {
      limited(s[y][8], fivePoint(s[y][6], s[y][7], s[y][8], s[y][9], s[y][10]));
      limited(s[y][7], fivePoint(s[y][5], s[y][6], s[y][7], s[y][8], s[y][9]));
    }
    for (int x = 0; x < width; ++x) {
      limited(s[8][x], fivePoint(s[6][x], s[7][x], s[8][x], s[9][x], s[10][x]));
      limited(s[7][x], fivePoint(s[5][x], s[6][x], s[7][x], s[8][x], s[9][x]));
    }
  }
  std::array<Plane, 3> planes = original;
  smoothInnerBlockEdges(planes, width, height, 0, 3);
  int changed = 0;
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        ASSERT_EQ(floatBits(planes[p][y][x]), floatBits(expected[p][y][x])) << p << ":" << y << "," << x;
        changed += planes[p][y][x] != original[p][y][x];
      }
  EXPECT_GT(changed, 20);
}

}  // namespace
}  // namespace brenvik::testing
