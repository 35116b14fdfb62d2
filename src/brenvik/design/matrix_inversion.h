// Matrix inversion by bordering: the inverse of the leading (n+1)x(n+1) block
// is built from that of the leading n x n block, for n = 1 to N - 1, without
// pivoting. With B the inverse so far, u = a(n, 0..n-1) * B, v = B *
// a(0..n-1, n) and the Schur complement d = a(n, n) - u * a(0..n-1, n):
//   B(i, j) += v(i) u(j) / d,  B(n, i) = -u(i) / d,  B(i, n) = -v(i) / d,
//   B(n, n) = 1 / d.
// Every sum runs term by term in increasing index from 0.
//
// Zero pivots: a(0, 0) and every d must be non-zero, which holds exactly when
// every leading principal minor of a is non-zero. Nothing is tested: for a
// zero pivot the division gives infinities or NaN (traps are never unmasked
// here), the call still ends, and the result is meaningless.
#pragma once

#include <brenvik/extended.h>

#include <array>

namespace brenvik {

// An 8x8 matrix of extended reals, row-major, entry (i, j) at 8*i + j.
using ExtendedBlockMatrix = std::array<Extended, 64>;

// inverse := a^-1 for 3x3 float matrices (nine floats, row-major, entry
// (i, j) at 3*i + j). u, v, d and every entry of the inverse are floats,
// rounded to float whenever stored (after each term of a sum, after each
// update of an entry); each product, quotient and sum is formed in extended
// precision. inverse may be the same array as a.
void invertMatrix3(const float* a, float* inverse);

// The same algorithm for 8x8 matrices, entirely in extended precision.
// inverse may be the same matrix as a.
void invertMatrix8Extended(const ExtendedBlockMatrix& a, ExtendedBlockMatrix& inverse);

}  // namespace brenvik
