/*
 * Turns the columns of an 8x8 matrix into an orthonormal set, working from left to right because
 * each column is projected onto the finished ones before it. One template serves the float and
 * extended single-pass versions, and a separate loop repeats the projection until little is
 * removed. Both rely on the same column product and normalising step.
 */
#include <brenvik/design/orthonormalisation.h>

#include <cmath>

namespace brenvik {

namespace {

// Inner product of column i of x and column j of y, running sum stored as T
// after every term.
template <typename T>
T columnProduct(const T* x, int i, const T* y, int j) {
  T s = 0;
  for (int r = 0; r < 8; ++r) s = static_cast<T>(static_cast<Extended>(x[8 * r + i]) * y[8 * r + j] + s);
  return s;
}

template <typename T>
void normaliseColumn(T* q, int i) {
  const T s = columnProduct(q, i, q, i);
  const T f = static_cast<T>(1 / std::sqrt(static_cast<Extended>(s)));
  for (int r = 0; r < 8; ++r) q[8 * r + i] = static_cast<T>(static_cast<Extended>(q[8 * r + i]) * f);
}

template <typename T>
void classicalGramSchmidt(const T* input, T* q) {
  // The coefficients read the input columns: a copy, so that q may be the
  // same matrix.
  T a[64];
  for (int i = 0; i < 64; ++i) a[i] = input[i];
  for (int i = 0; i < 8; ++i) {
    for (int r = 0; r < 8; ++r) q[8 * r + i] = a[8 * r + i];
    for (int j = 0; j < i; ++j) {
      // The product uses the untouched input column, not the partly reduced one in q, which is
      // what makes this the classical form.
      const T num = columnProduct(a, i, q, j);
      const T den = columnProduct(q, j, q, j);
      const T coef = static_cast<T>(static_cast<Extended>(num) / den);
      for (int r = 0; r < 8; ++r)
        q[8 * r + i] = static_cast<T>(q[8 * r + i] - static_cast<Extended>(coef) * q[8 * r + j]);
    }
    normaliseColumn(q, i);
  }
}

// The double nearest to 0.01, held in extended precision.
constexpr Extended passThreshold = 0.01;

}  // namespace

void orthonormaliseColumns8(const BlockMatrix& a, BlockMatrix& q) { classicalGramSchmidt(a.data(), q.data()); }

void orthonormaliseColumns8Extended(const ExtendedBlockMatrix& a, ExtendedBlockMatrix& q) {
  classicalGramSchmidt(a.data(), q.data());
}

// With columns (1, 0, ...) and (1, 1, 0, ...), the first pass on column 1 removes a projection of
// length 1, and the second removes nothing and ends the loop, so the count is 2.
void orthonormaliseColumns8Repeated(const ExtendedBlockMatrix& a, ExtendedBlockMatrix& q, int* passCounts) {
  q = a;
  Extended* m = q.data();
  normaliseColumn(m, 0);
  if (passCounts) passCounts[0] = 0;
  for (int i = 1; i < 8; ++i) {
    // Starting at the threshold makes the first pass run; a NaN length later fails the comparison
    // and ends the loop.
    Extended n = passThreshold;
    int passes = 0;
    while (n >= passThreshold && passes < maxOrthonormalisationPasses) {
      // The projection is gathered here and subtracted only after the loop over j, so every
      // coefficient sees the same column i.
      Extended p[8] = {};
      for (int j = 0; j < i; ++j) {
        const Extended num = columnProduct(m, i, m, j);
        const Extended den = columnProduct(m, j, m, j);
        const Extended coef = num / den;
        for (int r = 0; r < 8; ++r) p[r] = p[r] + coef * m[8 * r + j];
      }
      for (int r = 0; r < 8; ++r) m[8 * r + i] = m[8 * r + i] - p[r];
      normaliseColumn(m, i);
      // The length is that of the removed part, not of the column, which has just been normalised.
      Extended length = 0;
      for (int r = 0; r < 8; ++r) length = p[r] * p[r] + length;
      n = std::sqrt(length);
      ++passes;
    }
    if (passCounts) passCounts[i] = passes;
  }
}

void orthonormaliseColumns8Repeated(const ExtendedBlockMatrix& a, ExtendedBlockMatrix& q) {
  orthonormaliseColumns8Repeated(a, q, nullptr);
}

}  // namespace brenvik
