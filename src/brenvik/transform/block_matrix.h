// 8x8 matrices of the block transform's shape, stored as 64 elements in
// row-major order (entry (i, j) at 8*i + j), and small fixed-size helpers on
// them and on 8-vectors. Float products and sums are formed in extended
// precision and rounded to float after every term, in the order given.
#pragma once

#include <array>
#include <cstdint>

namespace brenvik {

using BlockMatrix = std::array<float, 64>;
using IntegerBlockMatrix = std::array<std::int32_t, 64>;

// 1 when a == b, else 0.
int kroneckerDelta(int a, int b);

// output := m * input over 8 floats; a term whose entry of m is zero (of
// either sign) is skipped. output must not overlap input.
void multiplyMatrix8(const BlockMatrix& m, const float* input, float* output);
// As multiplyMatrix8 with each input first truncated toward zero to an int.
void multiplyMatrix8Truncated(const BlockMatrix& m, const float* input, float* output);

// b := a * b, and a := a * b. The full product is formed first, so a and b may
// be the same matrix.
void leftMultiply8(const BlockMatrix& a, BlockMatrix& b);
void rightMultiply8(BlockMatrix& a, const BlockMatrix& b);

// d := diag(v).
void diagonalMatrix8(const float* v, BlockMatrix& d);
// e := diag(1 / v[i]), each reciprocal formed in extended precision and
// truncated toward zero. Every v[i] must be non-zero.
void reciprocalDiagonal8(const float* v, IntegerBlockMatrix& e);

// destination := transpose of source; the two must be distinct.
void transpose8(const BlockMatrix& source, BlockMatrix& destination);
void transpose8(const IntegerBlockMatrix& source, IntegerBlockMatrix& destination);

void copyVector8(const std::int32_t* source, std::int32_t* destination);
void getColumn8(const IntegerBlockMatrix& m, std::int32_t* destination, int column);
void setColumn8(IntegerBlockMatrix& m, const std::int32_t* source, int column);
void getRow8(const IntegerBlockMatrix& m, std::int32_t* destination, int row);
void setRow8(IntegerBlockMatrix& m, const std::int32_t* source, int row);
// v[i] := v[i] * factor, keeping the low 32 bits of each product.
void scaleVector8(std::int32_t* v, int factor);

}  // namespace brenvik
