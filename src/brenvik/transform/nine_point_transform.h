// Nine-point fast cosine transform: one half of the type-I discrete cosine
// transform of length 9,
//   y[k] = 1/2 * sum over n = 0..8 of w(n) * x[n] * cos(pi * n * k / 8),
// with w(0) = w(8) = 1/2 and w(n) = 1 otherwise. The square of the unscaled
// DCT-I matrix of length 9 is 4*I, so with the factor 1/2 the transform is its
// own inverse up to float rounding. It is computed by a butterfly of sums and
// differences with five multiplications by cached cosine constants.
#pragma once

namespace brenvik {

// The butterfly constants K1..K5 at indices 0 to 4 and their one-byte flags,
// all zero at program start. The first call of ninePointTransform stores each
// constant and sets its flag; they are never recomputed or cleared.
//   K1 = cos(pi/8) / 2, K2 = cos(pi/4) / 2, K3 = cos(3pi/8) / 2 (the double
//   cosine of the double angle, halved, rounded to float);
//   K4 = K1 + K3 and K5 = K1 - K3 of the stored floats, rounded to float.
// Filled without locking: the engine runs on one thread.
extern float ninePointConstants[5];
extern unsigned char ninePointConstantStored[5];

// Transforms x[0..8] in place. Every intermediate value is formed in extended
// precision and rounded to float when it is formed; the outputs are written
// in the order y[0] to y[8].
void ninePointTransform(float* x);

}  // namespace brenvik
