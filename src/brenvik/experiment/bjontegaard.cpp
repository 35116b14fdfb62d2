/*
 * Compares two rate-distortion curves through the integrals of fitted cubics, once with PSNR as x
 * and once with log10 of the rate. Both curves pass curveProblem before any fit, because fitCubic
 * divides by the x range and by its pivots and so needs four or more distinct x values. axesOf
 * then splits the points into parallel vectors, and meanDifference runs twice with the axes
 * swapped. An empty overlap leaves meanDifference as NaN, which the entry turns into text at the
 * end.
 */
#include <brenvik/experiment/bjontegaard.h>

#include <brenvik/extended.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace brenvik {

namespace {

// A cubic c0 + c1 t + c2 t^2 + c3 t^3 in t = (x - centre) / scale, the
// shift and scale keeping the normal equations well conditioned.
struct Cubic {
  std::array<Extended, 4> c{};
  Extended centre = 0;
  Extended scale = 1;

  // The integral of the fit over [a, b] in x.
  Extended integral(Extended a, Extended b) const {
    // The leading scale comes from dx = scale * dt and makes this an integral in x. With centre
    // 35, scale 5 and a constant fit of 2, x from 30 to 40 is t from -1 to 1 and gives 10 - (-10)
    // = 20, twice the width.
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
  // Maps the x range onto t in [-1, 1]; if all x were equal, scale would be zero and t undefined.
  fit.scale = (*hi - *lo) / 2;
  Extended a[4][5] = {};
  for (std::size_t k = 0; k < x.size(); ++k) {
    const Extended t = (x[k] - fit.centre) / fit.scale;
    Extended powers[7];
    powers[0] = 1;
    for (int p = 1; p < 7; ++p) powers[p] = powers[p - 1] * t;
    for (int i = 0; i < 4; ++i) {
      // Entry (i, j) sums t^(i + j), so powers up to t^6 suffice; column 4 is the right-hand side
      // and follows every row operation.
      for (int j = 0; j < 4; ++j) a[i][j] += powers[i + j];
      a[i][4] += powers[i] * y[k];
    }
  }
  for (int col = 0; col < 4; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 4; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    for (int j = 0; j < 5; ++j) std::swap(a[col][j], a[pivot][j]);
    for (int r = col + 1; r < 4; ++r) {
      const Extended f = a[r][col] / a[col][col];
      for (int j = col; j < 5; ++j) a[r][j] -= f * a[col][j];
    }
  }
  // Runs from the last row up, since row i needs the coefficients after it.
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
  if (curve.size() < 4) return name + " curve has fewer than four points";
  std::vector<double> rates, psnrs;
  for (const RatePoint& p : curve) {
    if (!(std::isfinite(p.rate) && p.rate > 0)) return name + " curve has a rate that is not finite and positive";
    if (!std::isfinite(p.psnr)) return name + " curve has a PSNR that is not finite";
    rates.push_back(p.rate);
    psnrs.push_back(p.psnr);
  }
  // Sorting each list alone loses the pairing but puts equal values side by side for
  // adjacent_find.
  std::sort(rates.begin(), rates.end());
  std::sort(psnrs.begin(), psnrs.end());
  if (std::adjacent_find(rates.begin(), rates.end()) != rates.end()) return name + " curve has two points at one rate";
  if (std::adjacent_find(psnrs.begin(), psnrs.end()) != psnrs.end()) return name + " curve has two points at one PSNR";
  return "";
}

struct Axes {
  std::vector<Extended> logRate, psnr;
};

Axes axesOf(std::span<const RatePoint> curve) {
  Axes axes;
  for (const RatePoint& p : curve) {
    axes.logRate.push_back(std::log10(static_cast<Extended>(p.rate)));
    axes.psnr.push_back(p.psnr);
  }
  return axes;
}

// The mean over the overlap of the x ranges of fit(test) - fit(anchor), y
// fitted over x; NaN when the ranges do not overlap.
Extended meanDifference(const std::vector<Extended>& anchorX, const std::vector<Extended>& anchorY,
                        const std::vector<Extended>& testX, const std::vector<Extended>& testY) {
  const Extended lo =
      std::max(*std::min_element(anchorX.begin(), anchorX.end()), *std::min_element(testX.begin(), testX.end()));
  const Extended hi =
      std::min(*std::max_element(anchorX.begin(), anchorX.end()), *std::max_element(testX.begin(), testX.end()));
  // Ranges that merely touch also give NaN: 30 to 35 against 35 to 40 has hi = lo, a zero width to
  // divide by.
  if (!(hi > lo)) return std::numeric_limits<Extended>::quiet_NaN();
  const Cubic anchor = fitCubic(anchorX, anchorY);
  const Cubic test = fitCubic(testX, testY);
  return (test.integral(lo, hi) - anchor.integral(lo, hi)) / (hi - lo);
}

}  // namespace

BjontegaardDelta bjontegaardDelta(std::span<const RatePoint> anchor, std::span<const RatePoint> test) {
  BjontegaardDelta delta;
  delta.missing = curveProblem(anchor, "anchor");
  if (delta.missing.empty()) delta.missing = curveProblem(test, "test");
  if (!delta.missing.empty()) {
    delta.rate = delta.psnr = std::numeric_limits<double>::quiet_NaN();
    return delta;
  }
  const Axes a = axesOf(anchor);
  const Axes t = axesOf(test);
  const Extended logRateDifference = meanDifference(a.psnr, a.logRate, t.psnr, t.logRate);
  const Extended psnrDifference = meanDifference(a.logRate, a.psnr, t.logRate, t.psnr);
  // A mean difference of 0.1 in log10(rate) gives 10^0.1 - 1, about 25.9 percent; a NaN passes
  // through pow and is named below.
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

}  // namespace brenvik
