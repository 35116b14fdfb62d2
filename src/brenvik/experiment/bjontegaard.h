// Bjøntegaard deltas between two rate-distortion curves (G. Bjøntegaard,
// "Calculation of average PSNR differences between RD-curves", VCEG-M33,
// 2001): each curve is fitted by a least-squares cubic polynomial, and the
// difference of the two fits is averaged over the interval where both
// curves have data.
//
//   BD-rate: log10(rate) as a cubic in PSNR, averaged over the overlap of
//     the PSNR ranges; the result is (10^mean - 1) * 100, the percent more
//     rate (negative: less) that the test curve needs for the same PSNR.
//   BD-PSNR: PSNR as a cubic in log10(rate), averaged over the overlap of
//     the log-rate ranges, in dB (positive: the test curve is better).
//
// With exactly four points the cubic passes through them all.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace brenvik {

struct RatePoint {
  double rate = 0;  // bits per pixel, > 0
  double psnr = 0;  // dB, finite
};

struct BjontegaardDelta {
  // "" when both deltas are defined, else why not (for instance "fewer than
  // four points", "the PSNR ranges do not overlap").
  std::string missing;
  double rate = 0;  // BD-rate in percent
  double psnr = 0;  // BD-PSNR in dB
};

// The deltas of `test` against `anchor`. Points in any order. A curve with
// fewer than four points, a rate that is not finite and positive, a PSNR
// that is not finite, two points of a curve at one PSNR or one rate, or
// ranges that do not overlap give `missing` and no numbers. (When only one
// of the two overlaps is empty, that delta is NaN and `missing` says which.)
BjontegaardDelta bjontegaardDelta(std::span<const RatePoint> anchor, std::span<const RatePoint> test);

// ---- The methods of the rate-distortion tables
//
// cubic: the least-squares cubic above (four points or more).
// pchip: the piecewise cubic Hermite interpolant with Fritsch-Carlson
//   slopes (as scipy's PchipInterpolator), which passes through every point
//   and keeps a monotonic curve monotonic (two points or more).
// akima: Akima's piecewise cubic (as scipy's Akima1DInterpolator; two
//   points or more).
// The interpolants are integrated exactly (Simpson's rule on each cubic
// piece). "psnr" below is the metric of the table in dB, whichever it is.
enum class BdMethod { pchip, akima, cubic };
const char* bdMethodName(BdMethod method);  // "pchip", "akima", "cubic"
bool bdMethodNamed(const std::string& name, BdMethod& method);

struct BdResult {
  std::string missing;      // why there is no BD-rate; "" when there is one
  double rate = 0;          // percent (NaN when missing)
  std::string psnrMissing;  // why there is no BD-PSNR
  double psnr = 0;          // dB (NaN when psnrMissing)
  // The overlap of the two curves' metric ranges, in dB, and how many
  // points of each curve lie in it (its ends included).
  double overlapLow = 0, overlapHigh = 0;
  int anchorInside = 0, testInside = 0;
  // "non-monotonic anchor curve", "overlap under 1 dB", "fewer than 3 test
  // points in the overlap", "anchor fit misses its points by up to 12.0% in
  // rate", ...
  std::vector<std::string> warnings;
};

// BD-PSNR is left out when a curve's rates span less than this factor
// (largest over smallest): its log-rate range is too short to average over.
inline constexpr double smallestBdPsnrRateSpan = 1.2;

BdResult bjontegaard(std::span<const RatePoint> anchor, std::span<const RatePoint> test, BdMethod method);

// A set of per-picture deltas: the mean with its 95% Student-t interval
// (none for one value), the smallest and the largest; NaN values are left
// out (count says how many remain).
struct DeltaSummary {
  int count = 0;
  double mean = 0, low = 0, high = 0, min = 0, max = 0;
};
DeltaSummary summariseDeltas(std::span<const double> values);

}  // namespace brenvik
