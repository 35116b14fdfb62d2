/*
 * Fills the two process-wide block matrices with one cosine matrix, which buildRdctMatrix or
 * setupBlockTransform must do before code that reads them runs.
 */
#include <brenvik/transform/rdct_matrix.h>

#include <brenvik/extended.h>

#include <cmath>
#include <cstdio>

namespace brenvik {

BlockMatrix forwardBlockMatrix{};
BlockMatrix inverseBlockMatrix{};

namespace {

bool rdctBuilt = false;

// The value nearest to 1/7 with a 64-bit significand.
constexpr Extended oneSeventh = 1.0L / 7.0L;
constexpr double pi = 3.141592653589793;

}  // namespace

void computeRdctMatrix(BlockMatrix& matrix) {
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      const double s = std::sqrt(14.0);
      const double w = (static_cast<double>(2 - kroneckerDelta(j, 0)) - kroneckerDelta(j, 7)) / s;
      // i * j is a whole number up to 49, and the angle is rounded to double only after the
      // extended products, just before the cosine.
      const double angle = static_cast<double>(static_cast<Extended>(i * j) * pi * oneSeventh);
      matrix[8 * i + j] = static_cast<float>(static_cast<Extended>(std::cos(angle)) * w);
    }
}

void buildRdctMatrix() {
  std::printf("Used Color Transform: \n");
  std::printf("Direct: \n");
  std::printf("Inverse: \n");
  std::printf("RDCT ");
  computeRdctMatrix(forwardBlockMatrix);
  // A copy suffices because the matrix is its own inverse.
  inverseBlockMatrix = forwardBlockMatrix;
  rdctBuilt = true;
}

void setupBlockTransform() { buildRdctMatrix(); }

// Index 0 gives sqrt(14), about 3.742, and index 3 gives half that, about 1.871.
double rdctWeight(int a) {
  const double s = std::sqrt(14.0);
  return s / (static_cast<double>(2 - kroneckerDelta(a, 0)) - kroneckerDelta(a, 7));
}

bool rdctMatrixBuilt() { return rdctBuilt; }

}  // namespace brenvik
