/*
 * Computes the average gap between two rate-distortion curves, either with least-squares cubics
 * alone or with a choice of cubic, pchip or Akima fits, and summarises a set of such gaps. Both
 * entry points check the points, turn them into log10 rate and PSNR, fit each curve, integrate the
 * two fits over their shared range and divide by its length; swapping x and y turns the rate delta
 * into the PSNR delta. The fitting helpers check nothing themselves, so the tests for count,
 * finiteness and ties have to run before them.
 */
#include <brenvik/experiment/bjontegaard.h>

#include <brenvik/extended.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <vector>

namespace brenvik {

namespace {

// A cubic c0 + c1 t + c2 t^2 + c3 t^3 in t = (x - centre) / scale, the
// shift and scale keeping the normal equations well conditioned.
struct Cubic {
  std::array<Extended, 4> c{};
  Extended centre = 0;
  Extended scale = 1;

  Extended at(Extended x) const {
    const Extended t = (x - centre) / scale;
    return c[0] + t * (c[1] + t * (c[2] + t * c[3]));
  }
  // The integral of the fit over [a, b] in x.
  Extended integral(Extended a, Extended b) const {
    // An antiderivative that is zero at the centre. The leading factor scale comes from dx = scale
    // dt; without it the area would be measured in t, not in x.
    const auto primitive = [this](Extended x) {
      const Extended t = (x - centre) / scale;
      return scale * t * (c[0] + t * (c[1] / 2 + t * (c[2] / 3 + t * c[3] / 4)));
    };
    return primitive(b) - primitive(a);
  }
};

// Least squares: the normal equations A^T A c = A^T y solved by Gaussian
// elimination with partial pivoting, in extended precision.
Cubic fitCubic(const std::vector<Extended>& x, const std::vector<Extended>& y) {
  Cubic fit;
  const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
  fit.centre = (*lo + *hi) / 2;
  // Half the range, so t runs from -1 to 1: for x from 30 to 42 the centre is 36 and the scale 6,
  // and x = 33 gives t = -0.5. It is zero when all x are equal, which the callers rule out by
  // refusing ties.
  fit.scale = (*hi - *lo) / 2;
  Extended a[4][5] = {};
  for (std::size_t k = 0; k < x.size(); ++k) {
    const Extended t = (x[k] - fit.centre) / fit.scale;
    // Entry (i, j) of A^T A is the sum of t^(i + j), and i + j reaches 6, hence seven powers.
    // Column 4 of the array holds the right-hand side A^T y.
    Extended powers[7];
    powers[0] = 1;
    for (int p = 1; p < 7; ++p) powers[p] = powers[p - 1] * t;
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) a[i][j] += powers[i + j];
      a[i][4] += powers[i] * y[k];
    }
  }
  for (int col = 0; col < 4; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 4; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    // The whole row is swapped, right-hand side included, so each equation stays intact. A usable
    // pivot exists in every column as long as there are at least four distinct x.
    for (int j = 0; j < 5; ++j) std::swap(a[col][j], a[pivot][j]);
    for (int r = col + 1; r < 4; ++r) {
      const Extended f = a[r][col] / a[col][col];
      for (int j = col; j < 5; ++j) a[r][j] -= f * a[col][j];
    }
  }
  // Back substitution from the highest coefficient down, since row i needs the coefficients after
  // it to be known.
  for (int i = 3; i >= 0; --i) {
    Extended s = a[i][4];
    for (int j = i + 1; j < 4; ++j) s -= a[i][j] * fit.c[j];
    fit.c[i] = s / a[i][i];
  }
  return fit;
}

// Why a curve cannot be fitted, or "".
std::string curveProblem(std::span<const RatePoint> curve, const char* which) {
  const std::string name(which);
  // A cubic has four coefficients, so fewer points would leave the normal equations singular.
  if (curve.size() < 4) return name + " curve has fewer than four points";
  std::vector<double> rates, psnrs;
  for (const RatePoint& p : curve) {
    if (!(std::isfinite(p.rate) && p.rate > 0)) return name + " curve has a rate that is not finite and positive";
    if (!std::isfinite(p.psnr)) return name + " curve has a PSNR that is not finite";
    rates.push_back(p.rate);
    psnrs.push_back(p.psnr);
  }
  // The two lists are sorted apart and lose their pairing, which is fine here: sorting only brings
  // equal values next to each other for adjacent_find. Both axes are tested because each serves as
  // x in one of the two fits.
  std::sort(rates.begin(), rates.end());
  std::sort(psnrs.begin(), psnrs.end());
  if (std::adjacent_find(rates.begin(), rates.end()) != rates.end()) return name + " curve has two points at one rate";
  if (std::adjacent_find(psnrs.begin(), psnrs.end()) != psnrs.end()) return name + " curve has two points at one PSNR";
  return "";
}

// One curve as two parallel lists: index k is the same point in both, in the order the caller
// gave.
struct Axes {
  std::vector<Extended> logRate, psnr;
};

Axes axesOf(std::span<const RatePoint> curve) {
  Axes axes;
  for (const RatePoint& p : curve) {
    // Needs a rate above zero, which the problem checks have established by the time this runs.
    axes.logRate.push_back(std::log10(static_cast<Extended>(p.rate)));
    axes.psnr.push_back(p.psnr);
  }
  return axes;
}

// The mean over the overlap of the x ranges of fit(test) - fit(anchor), y
// fitted over x; NaN when the ranges do not overlap.
Extended meanDifference(const std::vector<Extended>& anchorX, const std::vector<Extended>& anchorY,
                        const std::vector<Extended>& testX, const std::vector<Extended>& testY) {
  // The overlap runs from the larger of the two minima to the smaller of the two maxima. It only
  // bounds the integrals; each cubic is still fitted to all points of its curve, those outside the
  // overlap too.
  const Extended lo =
      std::max(*std::min_element(anchorX.begin(), anchorX.end()), *std::min_element(testX.begin(), testX.end()));
  const Extended hi =
      std::min(*std::max_element(anchorX.begin(), anchorX.end()), *std::max_element(testX.begin(), testX.end()));
  if (!(hi > lo)) return std::numeric_limits<Extended>::quiet_NaN();
  const Cubic anchor = fitCubic(anchorX, anchorY);
  const Cubic test = fitCubic(testX, testY);
  return (test.integral(lo, hi) - anchor.integral(lo, hi)) / (hi - lo);
}

}  // namespace

BjontegaardDelta bjontegaardDelta(std::span<const RatePoint> anchor, std::span<const RatePoint> test) {
  BjontegaardDelta delta;
  delta.missing = curveProblem(anchor, "anchor");
  // The test curve is looked at only when the anchor passed, so with two bad curves the message
  // names the anchor.
  if (delta.missing.empty()) delta.missing = curveProblem(test, "test");
  if (!delta.missing.empty()) {
    delta.rate = delta.psnr = std::numeric_limits<double>::quiet_NaN();
    return delta;
  }
  const Axes a = axesOf(anchor);
  const Axes t = axesOf(test);
  const Extended logRateDifference = meanDifference(a.psnr, a.logRate, t.psnr, t.logRate);
  const Extended psnrDifference = meanDifference(a.logRate, a.psnr, t.logRate, t.psnr);
  // Turns a mean gap in log10 rate into percent: a mean of -0.30103 gives 10^mean = 0.5 and so
  // -50, half the rate for the same PSNR. A NaN from an empty overlap passes through pow and is
  // caught below.
  delta.rate = static_cast<double>((std::pow(10.0L, logRateDifference) - 1) * 100);
  delta.psnr = static_cast<double>(psnrDifference);
  if (std::isnan(delta.rate) && std::isnan(delta.psnr))
    delta.missing = "the curves' PSNR ranges and rate ranges do not overlap";
  else if (std::isnan(delta.rate))
    delta.missing = "the curves' PSNR ranges do not overlap";
  else if (std::isnan(delta.psnr))
    delta.missing = "the curves' rate ranges do not overlap";
  return delta;
}

namespace {

// A fit of y over x: the least-squares cubic, or a piecewise cubic Hermite
// interpolant through the points (x increasing) with slopes d.
struct Fit {
  // Decides which of the other members count: cubic uses only the polynomial, while the
  // interpolants use x, y and d, which have equal length and at least two entries.
  BdMethod method = BdMethod::pchip;
  Cubic cubic;
  std::vector<Extended> x, y, d;

  // The cubic Hermite piece k (between points k and k + 1) at v.
  Extended onPiece(std::size_t k, Extended v) const {
    // The slopes are per unit of x while t runs from 0 to 1 over the piece, so each slope is
    // multiplied by h. At t = 0 the sum is y[k], at t = 1 it is y[k + 1].
    const Extended h = x[k + 1] - x[k];
    const Extended t = (v - x[k]) / h;
    const Extended t2 = t * t, t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * y[k] + (t3 - 2 * t2 + t) * h * d[k] + (-2 * t3 + 3 * t2) * y[k + 1] +
           (t3 - t2) * h * d[k + 1];
  }

  Extended at(Extended v) const {
    if (method == BdMethod::cubic) return cubic.at(v);
    // Stops at the last piece at the latest, so a v beyond either end is evaluated on the nearest
    // end piece. A v exactly on an inner point takes the piece to its left.
    std::size_t k = 0;
    while (k + 2 < x.size() && v > x[k + 1]) ++k;
    return onPiece(k, v);
  }

  // Over [lo, hi] inside the points' range: Simpson's rule on each piece,
  // exact for cubics.
  Extended integral(Extended lo, Extended hi) const {
    if (method == BdMethod::cubic) return cubic.integral(lo, hi);
    Extended sum = 0;
    for (std::size_t k = 0; k + 1 < x.size(); ++k) {
      // Clips the piece to [lo, hi]: with points at 30, 34 and 38 and the interval 32 to 37, the
      // parts are 32 to 34 and 34 to 37. Pieces wholly outside are skipped.
      const Extended a = std::max(lo, x[k]), b = std::min(hi, x[k + 1]);
      if (!(b > a)) continue;
      const Extended m = (a + b) / 2;
      // Evaluated on piece k itself, whatever at() would pick at its ends.
      sum += (b - a) / 6 * (onPiece(k, a) + 4 * onPiece(k, m) + onPiece(k, b));
    }
    return sum;
  }
};

int signOf(Extended v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// Fritsch-Carlson slopes with scipy's ends.
std::vector<Extended> pchipSlopes(const std::vector<Extended>& x, const std::vector<Extended>& y) {
  const std::size_t n = x.size();
  std::vector<Extended> h(n - 1), delta(n - 1), d(n, 0);
  for (std::size_t k = 0; k + 1 < n; ++k) {
    h[k] = x[k + 1] - x[k];
    delta[k] = (y[k + 1] - y[k]) / h[k];
  }
  // Two points have a single secant, and the end formula below needs two, so the interpolant
  // becomes the straight line.
  if (n == 2) {
    d[0] = d[1] = delta[0];
    return d;
  }
  for (std::size_t k = 1; k + 1 < n; ++k) {
    // At a local peak, a dip or beside a flat piece the slope stays 0, which prevents overshoot
    // and also keeps zero secants out of the divisions below.
    if (signOf(delta[k - 1]) * signOf(delta[k]) <= 0) continue;
    const Extended w1 = 2 * h[k] + h[k - 1], w2 = h[k] + 2 * h[k - 1];
    // A weighted harmonic mean, which leans to the flatter secant: with equal spacing 1 and
    // secants 1 and 3 both weights are 3 and the slope is 6 / (3 + 1) = 1.5, not 2.
    d[k] = (w1 + w2) / (w1 / delta[k - 1] + w2 / delta[k]);
  }
  // A one-sided three-point estimate, then limited to keep the shape: 0 if it points against the
  // end secant, at most three times that secant if the secants change sign. With spacing 1 and
  // secants 1 and -5 the estimate is 4 and is cut to 3.
  const auto edge = [](Extended h0, Extended h1, Extended m0, Extended m1) {
    Extended e = ((2 * h0 + h1) * m0 - h0 * m1) / (h0 + h1);
    if (signOf(e) != signOf(m0))
      e = 0;
    else if (signOf(m0) != signOf(m1) && std::fabs(e) > 3 * std::fabs(m0))
      e = 3 * m0;
    return e;
  };
  d[0] = edge(h[0], h[1], delta[0], delta[1]);
  // The right end is the mirror image, so the piece nearest the end is passed first.
  d[n - 1] = edge(h[n - 2], h[n - 3], delta[n - 2], delta[n - 3]);
  return d;
}

// Akima's slopes, the secants extended by two on each side.
std::vector<Extended> akimaSlopes(const std::vector<Extended>& x, const std::vector<Extended>& y) {
  const std::size_t n = x.size();
  // Holds n - 1 real secants at indices 2 to n, with two invented ones before and two after, so
  // that every point has two on each side.
  std::vector<Extended> m(n + 3);  // m[k + 2] is the secant of piece k
  for (std::size_t k = 0; k + 1 < n; ++k) m[k + 2] = (y[k + 1] - y[k]) / (x[k + 1] - x[k]);
  if (n == 2) {
    m[1] = m[0] = m[3] = m[4] = m[2];
  } else {
    // The invented secants continue the last difference linearly: real secants 5 and 4 at the left
    // end give 6 and then 7.
    m[1] = 2 * m[2] - m[3];
    m[0] = 3 * m[2] - 2 * m[3];
    m[n + 1] = 2 * m[n] - m[n - 1];
    m[n + 2] = 3 * m[n] - 2 * m[n - 1];
  }
  std::vector<Extended> d(n);
  for (std::size_t k = 0; k < n; ++k) {
    // Each secant is weighted by the change on the opposite side, so the calmer side wins: around
    // a point with secants 1, 1, 4, 6 the weights are 2 and 0 and the slope is 1. When both
    // weights are 0 the plain mean avoids 0 / 0.
    const Extended w1 = std::fabs(m[k + 3] - m[k + 2]), w2 = std::fabs(m[k + 1] - m[k]);
    d[k] = w1 + w2 > 0 ? (w1 * m[k + 1] + w2 * m[k + 2]) / (w1 + w2) : (m[k + 1] + m[k + 2]) / 2;
  }
  return d;
}

Fit fitOf(std::vector<Extended> x, std::vector<Extended> y, BdMethod method) {
  Fit fit;
  fit.method = method;
  if (method == BdMethod::cubic) {
    fit.cubic = fitCubic(x, y);
    return fit;
  }
  // Sorts indices, not values, so that each y stays with its x. The interpolants need strictly
  // increasing x, as equal neighbours would make a piece of width 0; the least-squares fit above
  // does not depend on order.
  std::vector<std::size_t> order(x.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return x[a] < x[b]; });
  for (std::size_t i : order) {
    fit.x.push_back(x[i]);
    fit.y.push_back(y[i]);
  }
  fit.d = method == BdMethod::pchip ? pchipSlopes(fit.x, fit.y) : akimaSlopes(fit.x, fit.y);
  return fit;
}

// Unlike curveProblem, this leaves ties to the caller, because a tie on one axis rules out only
// the delta that fits over that axis.
std::string pointsProblem(std::span<const RatePoint> curve, const std::string& name, std::size_t least) {
  if (curve.size() < least) return name + " curve has fewer than " + (least == 4 ? "four" : "two") + " points";
  for (const RatePoint& p : curve) {
    if (!(std::isfinite(p.rate) && p.rate > 0)) return name + " curve has a rate that is not finite and positive";
    if (!std::isfinite(p.psnr)) return name + " curve has a value that is not finite";
  }
  return "";
}

// Takes its own copy to sort, so the caller's lists keep their pairing.
bool hasTies(std::vector<Extended> v) {
  std::sort(v.begin(), v.end());
  return std::adjacent_find(v.begin(), v.end()) != v.end();
}

// Ordered by rate, the metric has to rise strictly; two successive points at an equal value
// already count as non-monotonic.
bool monotonic(std::span<const RatePoint> curve) {
  std::vector<RatePoint> sorted(curve.begin(), curve.end());
  std::sort(sorted.begin(), sorted.end(), [](const RatePoint& a, const RatePoint& b) { return a.rate < b.rate; });
  for (std::size_t k = 1; k < sorted.size(); ++k)
    if (!(sorted[k].psnr > sorted[k - 1].psnr)) return false;
  return true;
}

// The largest |10^(fit - log10 rate) - 1| over the curve's points, log-rate
// fitted over the metric.
double fitMiss(const Fit& fit, const Axes& axes) {
  double worst = 0;
  for (std::size_t k = 0; k < axes.psnr.size(); ++k)
    worst =
        std::max(worst, static_cast<double>(std::fabs(std::pow(10.0L, fit.at(axes.psnr[k]) - axes.logRate[k]) - 1)));
  return worst;
}

std::string percentText(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", v * 100);
  return text;
}

}  // namespace

const char* bdMethodName(BdMethod method) {
  switch (method) {
    case BdMethod::pchip: return "pchip";
    case BdMethod::akima: return "akima";
    case BdMethod::cubic: return "cubic";
  }
  return "";
}

// Matches the exact spelling; on false, method is left as it was.
bool bdMethodNamed(const std::string& name, BdMethod& method) {
  for (BdMethod m : {BdMethod::pchip, BdMethod::akima, BdMethod::cubic})
    if (name == bdMethodName(m)) {
      method = m;
      return true;
    }
  return false;
}

BdResult bjontegaard(std::span<const RatePoint> anchor, std::span<const RatePoint> test, BdMethod method) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  BdResult r;
  // Set to NaN first, so every path that does not compute a value leaves it marked as absent.
  r.rate = r.psnr = r.overlapLow = r.overlapHigh = nan;
  const std::size_t least = method == BdMethod::cubic ? 4 : 2;
  r.missing = pointsProblem(anchor, "anchor", least);
  if (r.missing.empty()) r.missing = pointsProblem(test, "test", least);
  if (!r.missing.empty()) {
    // Bad points rule out both deltas, so both reasons are filled in before leaving.
    r.psnrMissing = r.missing;
    return r;
  }
  const Axes a = axesOf(anchor), t = axesOf(test);
  // Kept apart per axis: ties in the metric block only BD-rate and ties in the rate only BD-PSNR.
  const bool psnrTies = hasTies(a.psnr) || hasTies(t.psnr);
  const bool rateTies = hasTies(a.logRate) || hasTies(t.logRate);
  for (const auto& [curve, name] : {std::pair{anchor, "anchor"}, std::pair{test, "test"}})
    if (!monotonic(curve)) r.warnings.push_back(std::string("non-monotonic ") + name + " curve");
  // The overlap of the metric ranges and the points in it.
  const auto [aLo, aHi] = std::minmax_element(a.psnr.begin(), a.psnr.end());
  const auto [tLo, tHi] = std::minmax_element(t.psnr.begin(), t.psnr.end());
  const Extended lo = std::max(*aLo, *tLo), hi = std::min(*aHi, *tHi);
  // Filled in even when ties prevent BD-rate. Without an overlap the bounds stay NaN, the counts
  // stay 0 and the warnings about it are not raised.
  if (hi > lo) {
    r.overlapLow = static_cast<double>(lo);
    r.overlapHigh = static_cast<double>(hi);
    for (const Extended v : a.psnr) r.anchorInside += v >= lo && v <= hi;
    for (const Extended v : t.psnr) r.testInside += v >= lo && v <= hi;
    if (hi - lo < 1) r.warnings.push_back("overlap under 1 dB");
    if (r.anchorInside < 3) r.warnings.push_back("fewer than 3 anchor points in the overlap");
    if (r.testInside < 3) r.warnings.push_back("fewer than 3 test points in the overlap");
  }
  if (psnrTies) {
    r.missing = "a curve has two points at one value of the metric";
  } else if (!(hi > lo)) {
    r.missing = "the curves' ranges of the metric do not overlap";
  } else {
    const Fit fa = fitOf(a.psnr, a.logRate, method), ft = fitOf(t.psnr, t.logRate, method);
    const Extended mean = (ft.integral(lo, hi) - fa.integral(lo, hi)) / (hi - lo);
    // Percent as in bjontegaardDelta: a mean of 0.0414 gives about +10.
    r.rate = static_cast<double>((std::pow(10.0L, mean) - 1) * 100);
    const auto checkFit = [&r](const Fit& fit, const Axes& axes, const char* name) {
      const double miss = fitMiss(fit, axes);
      // Only a warning, from a miss above 2% in rate; the delta stays.
      if (miss > 0.02)
        r.warnings.push_back(std::string(name) + " fit misses its points by up to " + percentText(miss) + " in rate");
    };
    checkFit(fa, a, "anchor");
    checkFit(ft, t, "test");
  }
  // BD-PSNR: the metric over log-rate, where the rates span enough.
  const auto spanOf = [](const Axes& axes) {
    const auto [l, h] = std::minmax_element(axes.logRate.begin(), axes.logRate.end());
    return static_cast<double>(std::pow(10.0L, *h - *l));
  };
  const Extended rateLo = std::max(*std::min_element(a.logRate.begin(), a.logRate.end()),
                                   *std::min_element(t.logRate.begin(), t.logRate.end()));
  const Extended rateHi = std::min(*std::max_element(a.logRate.begin(), a.logRate.end()),
                                   *std::max_element(t.logRate.begin(), t.logRate.end()));
  if (rateTies) {
    r.psnrMissing = "a curve has two points at one rate";
  } else if (spanOf(a) < smallestBdPsnrRateSpan || spanOf(t) < smallestBdPsnrRateSpan) {
    char text[160];
    std::snprintf(text, sizeof text, "the %s curve's rates span a factor of %.3f only (under %.1f)",
                  spanOf(a) < smallestBdPsnrRateSpan ? "anchor" : "test", std::min(spanOf(a), spanOf(t)),
                  smallestBdPsnrRateSpan);
    r.psnrMissing = text;
  } else if (!(rateHi > rateLo)) {
    r.psnrMissing = "the curves' rate ranges do not overlap";
  } else {
    // The same steps with the axes swapped, over the shared log-rate range; the result is already
    // in dB and needs no conversion.
    const Fit fa = fitOf(a.logRate, a.psnr, method), ft = fitOf(t.logRate, t.psnr, method);
    r.psnr = static_cast<double>((ft.integral(rateLo, rateHi) - fa.integral(rateLo, rateHi)) / (rateHi - rateLo));
  }
  return r;
}

namespace {

// The 97.5% quantile of Student's t with `dof` degrees of freedom.
double tQuantile975(int dof) {
  static constexpr double table[] = {12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228,
                                     2.201,  2.179, 2.160, 2.145, 2.131, 2.120, 2.110, 2.101, 2.093, 2.086,
                                     2.080,  2.074, 2.069, 2.064, 2.060, 2.056, 2.052, 2.048, 2.045, 2.042};
  // The table starts at one degree of freedom, hence the - 1. Larger values use the series: 40
  // gives about 2.021. The caller passes at least 1, so 1 / dof is defined.
  if (dof >= 1 && dof <= 30) return table[dof - 1];
  // Beyond the table: the normal quantile with the first terms of the expansion in 1 / dof.
  const double z = 1.959964, g = 1.0 / dof;
  return z + (z * z * z + z) / 4 * g + (5 * std::pow(z, 5) + 16 * z * z * z + 3 * z) / 96 * g * g;
}

}  // namespace

DeltaSummary summariseDeltas(std::span<const double> values) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> v;
  for (double x : values)
    if (!std::isnan(x)) v.push_back(x);
  DeltaSummary s;
  s.count = static_cast<int>(v.size());
  if (v.empty()) {
    s.mean = s.low = s.high = s.min = s.max = nan;
    return s;
  }
  s.mean = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
  s.min = *std::min_element(v.begin(), v.end());
  s.max = *std::max_element(v.begin(), v.end());
  // One value has a mean, a minimum and a maximum, but its spread would divide by n - 1 = 0, so
  // the interval is NaN.
  if (v.size() < 2) {
    s.low = s.high = nan;
    return s;
  }
  double squares = 0;
  for (double x : v) squares += (x - s.mean) * (x - s.mean);
  const double sd = std::sqrt(squares / static_cast<double>(v.size() - 1));
  // Half the interval's width, t * sd / sqrt(n): for 2, 4 and 6 the mean is 4, sd is 2, t is 4.303
  // and the half width about 4.97, giving -0.97 to 8.97.
  const double half = tQuantile975(static_cast<int>(v.size()) - 1) * sd / std::sqrt(static_cast<double>(v.size()));
  s.low = s.mean - half;
  s.high = s.mean + half;
  return s;
}

}  // namespace brenvik
