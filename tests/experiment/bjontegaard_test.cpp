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
