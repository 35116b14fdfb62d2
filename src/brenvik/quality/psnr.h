// Peak signal-to-noise ratio of two plane sets, per component: with peak 255,
// PSNR = 10 * log10(255^2 / mse) in decibels, mse being the mean squared
// difference of the samples over the unextended width x height of a plane.
// The computation and the printing are separate so that every program that
// shows a PSNR shows the value that printPsnr prints.
#pragma once

#include <brenvik/extended.h>
#include <brenvik/planes/plane_set.h>

#include <array>

namespace brenvik {

// The PSNR of components 0 .. min(componentCount, 3)-1 of two plane sets that
// share planeWidths and planeHeights; the entries beyond are 0. For each
// component, in extended precision: w = (1 / H) / W; over the rows, and
// within a row the columns, of the unextended area, saa += (a * a) * w,
// sab += (a * b) * w, sbb += (b * b) * w; mse = (saa - 2 * sab) + sbb and
// PSNR = (log10(65025) - log10(mse)) * 10. Where mse is 0 or below
// (identical components, or nearly identical ones through rounding) and
// where the component has no samples (W or H of 0 or less), the PSNR is
// +infinity; no logarithm of 0 and no division by 0 is formed. A plane with
// fewer rows or columns than its dimensions is refused through reportFailure.
std::array<Extended, 3> psnrValues(const std::array<Plane, 3>& first, const std::array<Plane, 3>& second,
                                   const std::array<int, 3>& planeWidths, const std::array<int, 3>& planeHeights,
                                   int componentCount);

// Prints entries 0 .. min(componentCount, 3)-1 as "PSNR(%d)=%5.2Lf " and then
// "\n", on standard output: one line. +infinity prints as "  inf".
void printPsnrLine(const std::array<Extended, 3>& psnr, int componentCount);

// printPsnrLine of psnrValues.
void printPsnr(const std::array<Plane, 3>& first, const std::array<Plane, 3>& second,
               const std::array<int, 3>& planeWidths, const std::array<int, 3>& planeHeights, int componentCount);

}  // namespace brenvik
