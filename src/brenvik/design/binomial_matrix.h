// The integer binomial matrix: row r holds the coefficients of z^0..z^7 in
// (1 + z)^(7 - r) * (1 - z)^r. Its square is 128 * I, so it is its own inverse
// up to the factor 128. Its largest magnitude is 35.
#pragma once

#include <brenvik/transform/block_matrix.h>

#include <cstdint>

namespace brenvik {

// Fills every entry of matrix with the binomial matrix, whatever it held. The
// matrix is grown from its lower right 2x2 block (rows 1 + z and 1 - z) by a
// difference recursion between the caller's matrix and a working one: for
// block size s = 2 to 7 every row of the previous block is multiplied by
// (1 - z), new(j, k) = old(j, k + 1) - old(j, k) with entries beyond the
// block taken as 0, and the new top row is the absolute value of the new
// bottom row, the coefficients of (1 + z)^s.
void buildBinomialMatrix8(IntegerBlockMatrix& matrix);

// out[j] = sum over i = 0..2 of matrix(j, i) * v[i], for j = 0..2: the leading
// 3x3 block applied to a 3-vector (32-bit arithmetic, wrapping instead of
// overflowing). No other entry is read. out may be v itself.
void multiplyCorner3(const IntegerBlockMatrix& matrix, const std::int32_t* v, std::int32_t* out);

}  // namespace brenvik
