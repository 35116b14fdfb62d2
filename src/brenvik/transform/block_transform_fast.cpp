// transformBlocks with AVX2 + FMA, bit for bit the plain x87 result.
//
// Each block is transformed on its own (row runs, then column runs of the
// same block): no sample of one block enters another block, so this order
// gives the same values as the plain order of a whole row pass followed by
// a whole column pass.
//
// Eight runs go through multiplyMatrix8 at once, one run per lane: for
// output i, s = fma(M[i][j], x[j], s) for j = 0..7 in order, rounded to float
// after every term, as the plain step s = fl24(fl64(M[i][j] * x[j] + s)).
//
// Why eight float FMAs are exact. A float FMA rounds the exact value
// z = m * x + s once to float. x87 rounds z to 64 bits first, which changes
// nothing when z fits a 64-bit significand. In one run every product
// M[i][j] * x[j] is a multiple of 2^L with L = (lowest set bit over the
// matrix entries) + (lowest set bit over the run's 8 inputs), and so is every
// running sum (rounding to float only drops bits at or above 2^L, and a float
// ulp is a power of two). Every |z| is at most maxM * sum|x| * (1 + 2^-20)
// (eight roundings of 2^-24 each). So maxM * sum|x| * 1.001 < 2^(L + 64)
// proves all 64 steps of the run identical to x87. The bound is computed in
// float with at most nine roundings, far inside the 0.001 margin, and the
// comparison is done on exponents: B < 2^T exactly when exponent(B) < T.
//
// A zero matrix entry: the plain step skips the term; the FMA adds m * x =
// +-0 to s, which leaves s unchanged because s is never -0 here (it starts
// at +0, an exact zero sum of a +0 operand rounds to +0, and no partial sum
// can underflow to zero within the accepted ranges of exact_simd.h).
//
// Runs that fail the test (about one block in ten on encoder Y floats, none
// on integer planes) take the four-double path with its midpoint test; the
// few steps that land inexactly on a float midpoint, and runs with inputs
// outside the accepted range, run the plain multiplyMatrix8.
#include <brenvik/transform/detail/block_transform_fast.h>

#include <brenvik/detail/exact_simd.h>

#include <algorithm>
#include <cmath>

namespace brenvik {

namespace {

using namespace simd;

struct alignas(32) BlockTables {
  float broadcast[64][8];   // broadcast[8i + j]: M[i][j] in every lane
  double columnLow[8][4];   // columnLow[j]: M[0..3][j]
  double columnHigh[8][4];  // columnHigh[j]: M[4..7][j]
  float maxAbs;             // largest |M[i][j]|
  int boundTestOffset;      // lowest set bit over the non-zero entries - boundFieldOffset
};

// The per-call conditions on the matrix: every entry 0 or within the
// constant range, at least one non-zero.
bool prepareTables(const BlockMatrix& m, BlockTables& t) {
  int lowest = 1000;
  float maxAbs = 0.0f;
  for (int k = 0; k < 64; ++k) {
    const float e = m[k];
    if (!constantInRange(e)) return false;
    if (e == 0.0f) continue;
    lowest = std::min(lowest, lowBit(e));
    maxAbs = std::max(maxAbs, std::fabs(e));
  }
  if (maxAbs == 0.0f) return false;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      for (int l = 0; l < 8; ++l) t.broadcast[8 * i + j][l] = m[8 * i + j];
      (i < 4 ? t.columnLow[j][i] : t.columnHigh[j][i - 4]) = m[8 * i + j];
    }
  t.maxAbs = maxAbs;
  // Pass test per lane (exact_simd.h): exponentField(B) < field + lowest -
  // boundFieldOffset, with field = lowBit(inputs) + lowBitFieldOffset, is
  // B < 2^(lowest + lowBit(inputs) + 64).
  t.boundTestOffset = lowest - boundFieldOffset;
  return true;
}

// One run through the four-double path: lanes are the outputs 0..3 and
// 4..7, each step an exactStep (exact_simd.h). Falls back to the plain
// multiplyMatrix8 for inputs outside the accepted range or an inexact
// midpoint.
BRENVIK_FAST void exactRun(const BlockMatrix& m, const BlockTables& t, const float* in, float* out) {
  for (int j = 0; j < 8; ++j)
    if (!inputInRange(in[j])) {
      multiplyMatrix8(m, in, out);
      return;
    }
  __m256d s0 = _mm256_setzero_pd();
  __m256d s1 = _mm256_setzero_pd();
  __m256i unsure = _mm256_setzero_si256();
  for (int j = 0; j < 8; ++j) {
    // A float times a float is exact in double (48 significant bits).
    const __m256d x = _mm256_set1_pd(in[j]);
    s0 = exactStep(_mm256_mul_pd(_mm256_load_pd(t.columnLow[j]), x), s0, unsure);
    s1 = exactStep(_mm256_mul_pd(_mm256_load_pd(t.columnHigh[j]), x), s1, unsure);
  }
  if (!_mm256_testz_si256(unsure, unsure)) {
    multiplyMatrix8(m, in, out);
    return;
  }
  _mm_storeu_ps(out, _mm256_cvtpd_ps(s0));
  _mm_storeu_ps(out + 4, _mm256_cvtpd_ps(s1));
}

// Eight runs, lane l of x[j] holding input j of run l: out[i] = M * run in
// every lane. Returns the mask of lanes whose run passed the bound test.
BRENVIK_FAST inline int multiplyRuns(const BlockTables& t, const __m256 x[8], __m256 out[8]) {
  __m256i bad = _mm256_setzero_si256();
  __m256i field = _mm256_set1_epi32(zeroLowBitField);
  __m256 sumAbs = _mm256_setzero_ps();
  for (int j = 0; j < 8; ++j) {
    field = _mm256_min_epi32(field, lowBitField(x[j], bad));
    sumAbs = _mm256_add_ps(sumAbs, absolute(x[j]));
  }
  const __m256 bound = _mm256_mul_ps(_mm256_mul_ps(sumAbs, _mm256_set1_ps(t.maxAbs)), _mm256_set1_ps(1.001f));
  const __m256i pass = _mm256_andnot_si256(
      bad, _mm256_cmpgt_epi32(_mm256_add_epi32(field, _mm256_set1_epi32(t.boundTestOffset)), exponentField(bound)));
  for (int i = 0; i < 8; ++i) {
    __m256 s = _mm256_setzero_ps();
    for (int j = 0; j < 8; ++j) s = _mm256_fmadd_ps(_mm256_load_ps(t.broadcast[8 * i + j]), x[j], s);
    out[i] = s;
  }
  return _mm256_movemask_ps(_mm256_castsi256_ps(pass));
}

BRENVIK_FAST void transformBlock(float* const rows[8], int column, const BlockMatrix& m, const BlockTables& t) {
  __m256 x[8];
  for (int r = 0; r < 8; ++r) x[r] = _mm256_loadu_ps(rows[r] + column);
  transpose8x8(x);  // x[j]: column j, lane r = run of row r
  __m256 y[8];
  const int rowPass = multiplyRuns(t, x, y);  // y[i]: column i of the row pass
  transpose8x8(y);                            // y[r]: row r of the row pass
  alignas(32) float mid[64];
  bool midStored = false;
  if (rowPass != 0xFF) {
    for (int r = 0; r < 8; ++r) _mm256_store_ps(mid + 8 * r, y[r]);
    midStored = true;
    for (int r = 0; r < 8; ++r)
      if (!(rowPass >> r & 1)) exactRun(m, t, rows[r] + column, mid + 8 * r);
    for (int r = 0; r < 8; ++r) y[r] = _mm256_load_ps(mid + 8 * r);
  }
  __m256 z[8];
  const int columnPass = multiplyRuns(t, y, z);  // lanes are the columns
  if (columnPass != 0xFF) {
    if (!midStored)
      for (int r = 0; r < 8; ++r) _mm256_store_ps(mid + 8 * r, y[r]);
    alignas(32) float out[64];
    for (int r = 0; r < 8; ++r) _mm256_store_ps(out + 8 * r, z[r]);
    for (int c = 0; c < 8; ++c) {
      if (columnPass >> c & 1) continue;
      float run[8];
      float result[8];
      for (int r = 0; r < 8; ++r) run[r] = mid[8 * r + c];
      exactRun(m, t, run, result);
      for (int r = 0; r < 8; ++r) out[8 * r + c] = result[r];
    }
    for (int r = 0; r < 8; ++r) z[r] = _mm256_load_ps(out + 8 * r);
  }
  for (int r = 0; r < 8; ++r) _mm256_storeu_ps(rows[r] + column, z[r]);
}

}  // namespace

BRENVIK_FAST bool blockRunPassesBoundTest(const BlockMatrix& matrix, const float* run) {
  BlockTables tables;
  if (!prepareTables(matrix, tables)) return false;
  __m256 x[8];
  for (int j = 0; j < 8; ++j) x[j] = _mm256_set1_ps(run[j]);
  __m256 out[8];
  return (multiplyRuns(tables, x, out) & 1) != 0;
}

bool transformBlocksFast(std::array<Plane, 3>& planes, const std::array<int, 3>& planeWidths,
                         const std::array<int, 3>& planeHeights, int count, const BlockMatrix& matrix) {
  BlockTables tables;
  if (!prepareTables(matrix, tables)) return false;
  for (int k = 0; k < count; ++k) {
    const int pw = paddedSize(planeWidths[k]);
    const int ph = paddedSize(planeHeights[k]);
    Plane& plane = planes[k];
    for (int by = 0; by < ph; by += 8) {
      float* rows[8];
      for (int r = 0; r < 8; ++r) rows[r] = plane[by + r].data();
      for (int bx = 0; bx < pw; bx += 8) transformBlock(rows, bx, matrix, tables);
    }
  }
  return true;
}

}  // namespace brenvik
