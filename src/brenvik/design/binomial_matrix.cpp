#include <brenvik/design/binomial_matrix.h>

#include <cstdlib>

namespace brenvik {

void buildBinomialMatrix8(IntegerBlockMatrix& matrix) {
  IntegerBlockMatrix work;
  matrix.fill(0);
  work.fill(0);
  matrix[8 * 6 + 6] = 1;
  matrix[8 * 6 + 7] = 1;
  matrix[8 * 7 + 6] = 1;
  matrix[8 * 7 + 7] = -1;
  // Block s covers rows and columns 7 - s to 7. The caller's matrix holds the
  // odd sizes and the working one the even sizes, so size 7 ends in matrix.
  for (int s = 2; s <= 7; ++s) {
    const IntegerBlockMatrix& old = (s % 2 == 0) ? matrix : work;
    IntegerBlockMatrix& next = (s % 2 == 0) ? work : matrix;
    for (int j = 7; j >= 8 - s; --j)
      for (int k = 7; k >= 7 - s; --k) {
        const std::int32_t shifted = (k == 7) ? 0 : old[8 * j + k + 1];
        const std::int32_t kept = (k == 7 - s) ? 0 : old[8 * j + k];
        next[8 * j + k] = shifted - kept;
      }
    for (int k = 7; k >= 7 - s; --k) next[8 * (7 - s) + k] = std::abs(next[8 * 7 + k]);
  }
}

void multiplyCorner3(const IntegerBlockMatrix& matrix, const std::int32_t* input, std::int32_t* out) {
  const std::int32_t v[3] = {input[0], input[1], input[2]};
  for (int j = 0; j < 3; ++j) {
    std::uint32_t sum = 0;
    for (int i = 0; i < 3; ++i) sum += static_cast<std::uint32_t>(matrix[8 * j + i]) * static_cast<std::uint32_t>(v[i]);
    out[j] = static_cast<std::int32_t>(sum);
  }
}

}  // namespace brenvik
