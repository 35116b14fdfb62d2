// Colour transform between the B,G,R planes of a PixelArray and Y,Cb,Cr.
// Matrices are nine floats in row-major order (entry (i, j) at 3*i + j):
// columns are the input components in plane order, rows the outputs.
#pragma once

#include <brenvik/planes/plane_set.h>

#include <array>

namespace brenvik {

// B,G,R to Y,Cb,Cr with the JFIF coefficients, written for plane order B,G,R.
extern const std::array<float, 9> forwardColourMatrix;
// Y,Cb,Cr to B,G,R.
extern const std::array<float, 9> inverseColourMatrix;

// out := matrix * in. For each row a running float sum starts at +0 and takes
// matrix[3i+j] * in[j] + s for j = 0, 1, 2, in extended precision and rounded
// to float after every term; a term whose matrix entry is zero is skipped.
// out must not overlap in.
void multiplyMatrix3(const float* matrix, const float* in, float* out);

// As multiplyMatrix3, with each input first truncated toward zero to an int.
void multiplyMatrix3Truncated(const float* matrix, const float* in, float* out);

// At every position of the padded width x height area of all three planes:
// in[k] = sample + preOffset[k] (rounded to float), out = matrix * in, and the
// sample becomes out[k] + postOffset[k] (rounded to float).
void colourTransformPlanes(std::array<Plane, 3>& planes, int width, int height, const float* matrix,
                           const float* preOffset, const float* postOffset);

}  // namespace brenvik
