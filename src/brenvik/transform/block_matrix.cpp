/*
 * Does the small dense arithmetic beneath the block transform: applying a matrix to a vector,
 * multiplying matrices in place, building diagonals, and moving rows and columns. Nothing checks
 * indices or pointers, so callers supply eight-element vectors and row or column numbers from 0 to
 * 7. The float products accumulate in a float s, so the order of the terms is part of the result.
 */
#include <brenvik/transform/block_matrix.h>

#include <brenvik/extended.h>

namespace brenvik {

int kroneckerDelta(int a, int b) { return a == b ? 1 : 0; }

void multiplyMatrix8(const BlockMatrix& m, const float* input, float* output) {
  for (int i = 0; i < 8; ++i) {
    float s = +0.0f;
    for (int j = 0; j < 8; ++j) {
      const float e = m[8 * i + j];
      // Skipping is more than a shortcut: zero times an infinite or NaN input would turn s into
      // NaN. product8 has no such skip.
      if (e == 0.0f) continue;
      s = static_cast<float>(static_cast<Extended>(e) * input[j] + s);
    }
    output[i] = s;
  }
}

void multiplyMatrix8Truncated(const BlockMatrix& m, const float* input, float* output) {
  for (int i = 0; i < 8; ++i) {
    float s = +0.0f;
    for (int j = 0; j < 8; ++j) {
      const float e = m[8 * i + j];
      if (e == 0.0f) continue;
      // The truncated value must fit in 32 bits, since converting an out-of-range float is
      // undefined. An input of 2.9 becomes 2 and -2.9 becomes -2.
      const std::int32_t t = static_cast<std::int32_t>(input[j]);
      s = static_cast<float>(static_cast<Extended>(t) * e + s);
    }
    output[i] = s;
  }
}

namespace {

BlockMatrix product8(const BlockMatrix& a, const BlockMatrix& b) {
  BlockMatrix t;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      float s = +0.0f;
      for (int k = 0; k < 8; ++k) s = static_cast<float>(static_cast<Extended>(a[8 * i + k]) * b[8 * k + j] + s);
      t[8 * i + j] = s;
    }
  return t;
}

}  // namespace

void leftMultiply8(const BlockMatrix& a, BlockMatrix& b) { b = product8(a, b); }

void rightMultiply8(BlockMatrix& a, const BlockMatrix& b) { a = product8(a, b); }

void diagonalMatrix8(const float* v, BlockMatrix& d) {
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) d[8 * i + j] = static_cast<float>(static_cast<Extended>(kroneckerDelta(i, j)) * v[i]);
}

void reciprocalDiagonal8(const float* v, IntegerBlockMatrix& e) {
  // Off the diagonal this is 0 / v[i], hence 0, but a zero v[i] would give NaN there. On the
  // diagonal, v[i] = 0.25 stores 4, while v[i] = 3 stores 0.
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j)
      e[8 * i + j] = static_cast<std::int32_t>(static_cast<Extended>(kroneckerDelta(i, j)) / v[i]);
}

void transpose8(const BlockMatrix& source, BlockMatrix& destination) {
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < 8; ++i) destination[8 * j + i] = source[8 * i + j];
}

void transpose8(const IntegerBlockMatrix& source, IntegerBlockMatrix& destination) {
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < 8; ++i) destination[8 * j + i] = source[8 * i + j];
}

void copyVector8(const std::int32_t* source, std::int32_t* destination) {
  for (int i = 0; i < 8; ++i) destination[i] = source[i];
}

void getColumn8(const IntegerBlockMatrix& m, std::int32_t* destination, int column) {
  for (int i = 0; i < 8; ++i) destination[i] = m[8 * i + column];
}

void setColumn8(IntegerBlockMatrix& m, const std::int32_t* source, int column) {
  for (int i = 0; i < 8; ++i) m[8 * i + column] = source[i];
}

void getRow8(const IntegerBlockMatrix& m, std::int32_t* destination, int row) {
  for (int i = 0; i < 8; ++i) destination[i] = m[8 * row + i];
}

void setRow8(IntegerBlockMatrix& m, const std::int32_t* source, int row) {
  for (int i = 0; i < 8; ++i) m[8 * row + i] = source[i];
}

void scaleVector8(std::int32_t* v, int factor) {
  // Multiplying as unsigned makes overflow wrap, where signed overflow would be undefined: 2^30
  // times 4 gives 0.
  for (int i = 0; i < 8; ++i)
    v[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(v[i]) * static_cast<std::uint32_t>(factor));
}

}  // namespace brenvik
