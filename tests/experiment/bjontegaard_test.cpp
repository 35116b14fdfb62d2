// Bjøntegaard deltas against values worked out here another way: for four
// points the cubic is the interpolating polynomial, integrated here by
// Simpson's rule on its Lagrange form; curves that lie exactly on a cubic
// have deltas known in closed form.
#include <brenvik/experiment/bjontegaard.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace brenvik {
namespace {

// The Lagrange polynomial through (x[k], y[k]) at t.
double lagrange(const std::vector<double>& x, const std::vector<double>& y, double t) {
  double sum = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    double term = y[i];
    for (std::size_t j = 0; j < x.size(); ++j)
      if (j != i) term *= (t - x[j]) / (x[i] - x[j]);
    sum += term;
  }
  return sum;
}

// The mean of the difference of two interpolants over [lo, hi], Simpson's
// rule on 2000 intervals (exact for cubics up to rounding).
double meanDifference(const std::vector<double>& ax, const std::vector<double>& ay, const std::vector<double>& tx,
                      const std::vector<double>& ty, double lo, double hi) {
  const int n = 2000;
  const double h = (hi - lo) / n;
  double sum = 0;
  for (int i = 0; i <= n; ++i) {
    const double t = lo + i * h;
    const double w = (i == 0 || i == n) ? 1 : (i % 2 ? 4 : 2);
    sum += w * (lagrange(tx, ty, t) - lagrange(ax, ay, t));
  }
  return sum * h / 3 / (hi - lo);
}

struct Curve {
  std::vector<RatePoint> points;
  std::vector<double> logRate, psnr;
};

Curve curve(const std::vector<double>& rates, const std::vector<double>& psnrs) {
  Curve c;
  for (std::size_t k = 0; k < rates.size(); ++k) {
    c.points.push_back({rates[k], psnrs[k]});
    c.logRate.push_back(std::log10(rates[k]));
    c.psnr.push_back(psnrs[k]);
  }
  return c;
}

TEST(Bjontegaard, FourPointCurvesMatchTheIntegratedInterpolants) {
  // Two codecs' curves (bits per pixel, dB), points given out of order.
  const Curve anchor = curve({0.25, 1.6, 0.5, 0.9}, {30.1, 38.9, 33.0, 36.2});
  const Curve test = curve({0.31, 0.55, 1.02, 1.9}, {31.0, 34.1, 37.0, 39.6});
  const BjontegaardDelta d = bjontegaardDelta(anchor.points, test.points);
  ASSERT_EQ(d.missing, "");
  const double rateMean = meanDifference(anchor.psnr, anchor.logRate, test.psnr, test.logRate, 31.0, 38.9);
  const double psnrMean =
      meanDifference(anchor.logRate, anchor.psnr, test.logRate, test.psnr, std::log10(0.31), std::log10(1.6));
  EXPECT_NEAR(d.rate, (std::pow(10.0, rateMean) - 1) * 100, 1e-9);
  EXPECT_NEAR(d.psnr, psnrMean, 1e-10);
  // The test curve is the better one.
  EXPECT_LT(d.rate, 0);
  EXPECT_GT(d.psnr, 0);
  // Swapping the roles gives the opposite PSNR delta.
  const BjontegaardDelta back = bjontegaardDelta(test.points, anchor.points);
  EXPECT_NEAR(back.psnr, -d.psnr, 1e-12);
}

TEST(Bjontegaard, CurvesOnACubicHaveTheirDeltasInClosedForm) {
  // log10(rate) an exact cubic of PSNR at six points; the test curve needs
  // 0.8 times the rate at every PSNR, so BD-rate is exactly -20 %.
  std::vector<double> psnr, anchorRate, testRate;
  for (double p : {30.0, 33.0, 35.5, 38.0, 41.0, 44.0}) {
    const double t = (p - 37) / 7;
    const double logRate = 0.2 + 0.6 * t + 0.1 * t * t - 0.05 * t * t * t;
    psnr.push_back(p);
    anchorRate.push_back(std::pow(10.0, logRate));
    testRate.push_back(0.8 * std::pow(10.0, logRate));
  }
  const BjontegaardDelta d = bjontegaardDelta(curve(anchorRate, psnr).points, curve(testRate, psnr).points);
  ASSERT_EQ(d.missing, "");
  EXPECT_NEAR(d.rate, -20.0, 1e-9);
  // PSNR an exact cubic of log10(rate), the test curve 0.5 dB higher.
  std::vector<double> rate, low, high;
  for (double r : {0.1, 0.3, 0.7, 1.5, 3.0, 6.0, 12.0}) {
    const double x = std::log10(r);
    rate.push_back(r);
    low.push_back(35 + 8 * x - 1.5 * x * x + 0.3 * x * x * x);
    high.push_back(35.5 + 8 * x - 1.5 * x * x + 0.3 * x * x * x);
  }
  const BjontegaardDelta p = bjontegaardDelta(curve(rate, low).points, curve(rate, high).points);
  ASSERT_EQ(p.missing, "");
  EXPECT_NEAR(p.psnr, 0.5, 1e-10);
  const BjontegaardDelta same = bjontegaardDelta(curve(rate, low).points, curve(rate, low).points);
  EXPECT_NEAR(same.rate, 0, 1e-10);
  EXPECT_NEAR(same.psnr, 0, 1e-12);
}

TEST(Bjontegaard, SaysWhyADeltaIsMissing) {
  const Curve four = curve({0.25, 0.5, 0.9, 1.6}, {30.1, 33.0, 36.2, 38.9});
  struct Case {
    const char* name;
    Curve anchor, test;
    const char* missing;
    bool rateDefined, psnrDefined;
  };
  const Case cases[] = {
      {"three points", curve({0.25, 0.5, 0.9}, {30.1, 33.0, 36.2}), four, "anchor curve has fewer than four points",
       false, false},
      {"empty test", four, curve({}, {}), "test curve has fewer than four points", false, false},
      {"zero rate", four, curve({0, 0.5, 0.9, 1.6}, {30.1, 33.0, 36.2, 38.9}),
       "test curve has a rate that is not finite and positive", false, false},
      {"infinite PSNR", four, curve({0.25, 0.5, 0.9, 1.6}, {30.1, 33.0, 36.2, INFINITY}),
       "test curve has a PSNR that is not finite", false, false},
      {"repeated PSNR", four, curve({0.25, 0.5, 0.9, 1.6}, {30.1, 33.0, 33.0, 38.9}),
       "test curve has two points at one PSNR", false, false},
      {"apart", four, curve({10, 20, 40, 80}, {50, 52, 54, 56}),
       "the curves' PSNR ranges and rate ranges do not overlap", false, false},
      {"PSNR apart only", four, curve({0.3, 0.6, 1.0, 1.5}, {40, 42, 44, 46}), "the curves' PSNR ranges do not overlap",
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BjontegaardDelta d = bjontegaardDelta(c.anchor.points, c.test.points);
    EXPECT_EQ(d.missing, c.missing);
    EXPECT_EQ(std::isfinite(d.rate), c.rateDefined);
    EXPECT_EQ(std::isfinite(d.psnr), c.psnrDefined);
  }
}

}  // namespace
}  // namespace brenvik

namespace brenvik {
namespace {

std::vector<RatePoint> pointsOf(const std::vector<double>& rates, const std::vector<double>& values) {
  std::vector<RatePoint> points;
  for (std::size_t k = 0; k < rates.size(); ++k) points.push_back({rates[k], values[k]});
  return points;
}

// A photograph-like curve: PSNR rising ever more slowly with the rate.
const std::vector<double> curveRates = {0.2, 0.35, 0.6, 1.0, 1.7, 2.9, 5.0};
const std::vector<double> curveValues = {28.0, 30.5, 33.2, 35.9, 38.6, 41.4, 44.0};

TEST(BjontegaardMethods, ACopyAtAConstantFactorOfRateGivesThatFactorForEveryMethod) {
  const std::vector<RatePoint> anchor = pointsOf(curveRates, curveValues);
  for (const BdMethod method : {BdMethod::pchip, BdMethod::akima, BdMethod::cubic}) {
    SCOPED_TRACE(bdMethodName(method));
    for (const double factor : {0.8, 1.0, 1.37}) {
      std::vector<RatePoint> test = anchor;
      for (RatePoint& p : test) p.rate *= factor;
      const BdResult d = bjontegaard(anchor, test, method);
      ASSERT_EQ(d.missing, "");
      EXPECT_NEAR(d.rate, (factor - 1) * 100, 1e-9);
      EXPECT_EQ(d.overlapLow, 28.0);
      EXPECT_EQ(d.overlapHigh, 44.0);
      EXPECT_EQ(d.anchorInside, 7);
      EXPECT_EQ(d.testInside, 7);
    }
    // The same curve 0.75 dB higher: BD-PSNR exactly that.
    std::vector<RatePoint> higher = anchor;
    for (RatePoint& p : higher) p.psnr += 0.75;
    const BdResult d = bjontegaard(anchor, higher, method);
    ASSERT_EQ(d.psnrMissing, "");
    EXPECT_NEAR(d.psnr, 0.75, 1e-10);
  }
}

TEST(BjontegaardMethods, StraightLinesOfDifferentSlopesGiveTheMeanOverTheOverlap) {
  // log10 rate = a + b * psnr on each curve, which every method reproduces:
  // the mean difference over [lo, hi] is (a' - a) + (b' - b) (lo + hi) / 2.
  const auto line = [](double a, double b, const std::vector<double>& values) {
    std::vector<RatePoint> points;
    for (double v : values) points.push_back({std::pow(10.0, a + b * v), v});
    return points;
  };
  const std::vector<RatePoint> anchor = line(-3.0, 0.1, {30, 32, 34, 36, 38, 40});
  const std::vector<RatePoint> test = line(-2.5, 0.085, {33, 35, 37, 39, 41, 43});
  const double mean = (-2.5 + 3.0) + (0.085 - 0.1) * (33 + 40) / 2.0;
  for (const BdMethod method : {BdMethod::pchip, BdMethod::akima, BdMethod::cubic}) {
    SCOPED_TRACE(bdMethodName(method));
    const BdResult d = bjontegaard(anchor, test, method);
    ASSERT_EQ(d.missing, "");
    EXPECT_NEAR(d.rate, (std::pow(10.0, mean) - 1) * 100, 1e-8);
    EXPECT_EQ(d.anchorInside, 4);  // 34, 36, 38, 40
    EXPECT_EQ(d.testInside, 4);    // 33, 35, 37, 39
    EXPECT_TRUE(d.warnings.empty()) << d.warnings.front();
  }
}

bool hasWarning(const BdResult& d, const std::string& start) {
  for (const std::string& w : d.warnings)
    if (w.rfind(start, 0) == 0) return true;
  return false;
}

TEST(BjontegaardMethods, EachDegenerateCaseHasItsWarningOrReason) {
  const std::vector<RatePoint> anchor = pointsOf(curveRates, curveValues);
  // One point out of order.
  std::vector<RatePoint> disordered = anchor;
  std::swap(disordered[3].psnr, disordered[4].psnr);
  const BdResult a = bjontegaard(anchor, disordered, BdMethod::pchip);
  EXPECT_TRUE(hasWarning(a, "non-monotonic test curve")) << testing::PrintToString(a.warnings);
  EXPECT_FALSE(hasWarning(a, "non-monotonic anchor curve"));
  // A test curve that only touches the anchor's range: an overlap of 0.4 dB
  // with one point of each curve in it.
  const std::vector<RatePoint> above = pointsOf({5.5, 7, 9, 12}, {43.6, 45, 46, 47});
  const BdResult b = bjontegaard(anchor, above, BdMethod::pchip);
  EXPECT_EQ(b.missing, "");
  EXPECT_NEAR(b.overlapHigh - b.overlapLow, 0.4, 1e-12);
  EXPECT_TRUE(hasWarning(b, "overlap under 1 dB"));
  EXPECT_TRUE(hasWarning(b, "fewer than 3 anchor points in the overlap"));
  EXPECT_TRUE(hasWarning(b, "fewer than 3 test points in the overlap"));
  // A wide overlap with only two test points in it.
  const BdResult c = bjontegaard(anchor, pointsOf({0.3, 4.0}, {29.0, 43.0}), BdMethod::pchip);
  EXPECT_FALSE(hasWarning(c, "overlap under 1 dB"));
  EXPECT_TRUE(hasWarning(c, "fewer than 3 test points in the overlap"));
  EXPECT_FALSE(hasWarning(c, "fewer than 3 anchor points"));
  // A saturating curve that no cubic follows: the least-squares fit misses
  // its own points by more than 2% in rate; the interpolants pass through them.
  const std::vector<RatePoint> saturating =
      pointsOf({0.2, 0.4, 0.8, 1.6, 3.2, 6.4, 12.8, 25.6}, {28, 33, 37, 40, 41.5, 41.9, 42.0, 42.05});
  const BdResult cubic = bjontegaard(anchor, saturating, BdMethod::cubic);
  EXPECT_TRUE(hasWarning(cubic, "test fit misses its points by up to ")) << testing::PrintToString(cubic.warnings);
  EXPECT_FALSE(hasWarning(bjontegaard(anchor, saturating, BdMethod::pchip), "test fit misses"));
  // Rates within 24.0 .. 24.5 bits per pixel: no BD-PSNR, with the reason.
  const std::vector<RatePoint> narrow = pointsOf({24.0, 24.1, 24.3, 24.5}, {30, 34, 38, 42});
  const BdResult n = bjontegaard(anchor, narrow, BdMethod::pchip);
  EXPECT_TRUE(std::isnan(n.psnr));
  EXPECT_EQ(n.psnrMissing, "the test curve's rates span a factor of 1.021 only (under 1.2)");
  EXPECT_EQ(n.missing, "");  // BD-rate is still defined
  // No overlap at all, and too few points for the cubic.
  const BdResult apart = bjontegaard(anchor, pointsOf({1, 2, 3, 4}, {50, 51, 52, 53}), BdMethod::pchip);
  EXPECT_EQ(apart.missing, "the curves' ranges of the metric do not overlap");
  EXPECT_EQ(bjontegaard(anchor, pointsOf({1, 2, 3}, {30, 33, 36}), BdMethod::cubic).missing,
            "test curve has fewer than four points");
  EXPECT_EQ(bjontegaard(anchor, pointsOf({1}, {30}), BdMethod::pchip).missing, "test curve has fewer than two points");
}

TEST(BjontegaardMethods, NamesAndThePerPictureSummary) {
  BdMethod method;
  for (const BdMethod m : {BdMethod::pchip, BdMethod::akima, BdMethod::cubic}) {
    ASSERT_TRUE(bdMethodNamed(bdMethodName(m), method));
    EXPECT_EQ(method, m);
  }
  EXPECT_FALSE(bdMethodNamed("spline", method));
  // Mean 2, sample deviation 1, t(0.975, 2) = 4.303: 2 -+ 4.303 / sqrt(3).
  const std::vector<double> values = {1, 2, 3, std::nan("")};
  const DeltaSummary s = summariseDeltas(values);
  EXPECT_EQ(s.count, 3);
  EXPECT_DOUBLE_EQ(s.mean, 2);
  EXPECT_DOUBLE_EQ(s.min, 1);
  EXPECT_DOUBLE_EQ(s.max, 3);
  EXPECT_NEAR(s.high - s.mean, 4.303 / std::sqrt(3.0), 1e-12);
  EXPECT_NEAR(s.mean - s.low, 4.303 / std::sqrt(3.0), 1e-12);
  const std::vector<double> one = {5};
  EXPECT_TRUE(std::isnan(summariseDeltas(one).low));
}

}  // namespace
}  // namespace brenvik
