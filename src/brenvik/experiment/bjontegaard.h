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

}  // namespace brenvik
