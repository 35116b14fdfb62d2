// Block transforms for the coding experiments: forward and inverse 8x8
// matrices made with the engine's design tools, by name, or read from a
// text file.
//
// A forward matrix M codes a block X as M * X * M^T, so row i of M is the
// i-th basis vector, sampled at the eight positions of a block line. Unless
// said otherwise a family is sampled into the columns of an extended matrix,
// orthonormalised with orthonormaliseColumns8Repeated, and transposed into
// the forward matrix; the inverse is then the transpose of the forward matrix
// (each entry rounded to float once, from the extended value).
//
//   rdct       computeRdctMatrix: the type-I cosine transform of length 8
//              scaled to be its own inverse; forward = inverse.
//   walsh      buildWalshMatrix: Walsh functions in Paley order at a point just
//              left of the right end of each eighth of [0, 1); symmetric and
//              orthogonal, forward = inverse.
//   haar       haarValue(n, x), n = 1..8 (the constant, then levels 0, 1, 2),
//              at the midpoints x_j = (j + 1/2) / 8 of the eight eighths of
//              [0, 1), orthonormalised.
//   chebyshev  chebyshevValue(i, x), T_0..T_7, at the eight Chebyshev nodes
//              x_j = cos(pi (2j + 1) / 16), j = 0..7, orthonormalised. As
//              T_i(x_j) = cos(pi i (2j + 1) / 16) this is the orthonormal
//              DCT-II (JPEG's transform).
//   cospacket  dyadicCosPacketValue(i, x), i = 0..7 (the constant, cos x on
//              [0, pi), cos 2x on the halves, cos 4x on the quarters), at the
//              midpoints x_j = (j + 1/2) pi / 8 of the eighths of [0, pi),
//              orthonormalised.
//   binomial   buildBinomialMatrix8 times 1 / sqrt(128): its square is 128 I,
//              so the scaled matrix is its own inverse; forward = inverse.
//   identity   the unit matrix: the samples are coded as they are.
//
// A matrix file holds 64 numbers (the forward matrix, row by row), or 128
// (the forward matrix, then its inverse), separated by white space, commas
// or semicolons; a line's text from '#' on is a comment. A file is at most
// matrixFileLimit (16 KiB) long: 128 numbers of a float's 9 digits with room
// for comments take far less, and nothing longer (/dev/zero, a picture
// given by mistake) is read past that. Without a given inverse it
// is computed with invertMatrix8Extended from the float forward matrix and
// rounded to float. A file with a number that is not finite, another count
// of numbers, or a matrix that cannot be inverted (bordering without
// pivoting needs every leading principal minor non-zero) is refused, as is
// a pair whose product is not the unit matrix within 1e-5.
#pragma once

#include <brenvik/transform/block_matrix.h>

#include <cstddef>
#include <string>
#include <vector>

namespace brenvik {

inline constexpr std::size_t matrixFileLimit = 16 * 1024;

struct TransformPair {
  std::string name;
  BlockMatrix forward{};
  BlockMatrix inverse{};
};

// The names above, in that order.
const std::vector<std::string>& transformNames();

// The named transform; false (pair untouched) for an unknown name.
bool namedTransform(const std::string& name, TransformPair& pair);

// Why a matrix file was refused.
enum class TransformFileError : int {
  none = 0,
  cannotRead,       // osError says why
  tooLong,          // over matrixFileLimit
  notANumber,       // line, word
  notAFiniteFloat,  // line, word
  wrongCount,       // count: neither 64 nor 128 numbers
  cannotInvert,     // 64 numbers whose inverse bordering cannot compute
  notTheInverse,    // 128 numbers: deviation, the largest |F G - I|
  nearlySingular,   // 64 numbers: deviation, the largest |F F^-1 - I|
};

// What readTransformFile and parseTransformText found: the error and what
// its message names.
struct TransformFileFailure {
  TransformFileError error = TransformFileError::none;
  int osError = 0;        // errno
  int line = 0;           // from 1
  std::string word = "";  // as the file has it
  std::size_t count = 0;  // the numbers found
  double deviation = 0.0;
};

// The reason without the path, for example "expected 64 or 128 numbers,
// found 63" or "line 2: 'x' is not a number" (a word shown with bytes
// outside printable ASCII as \xNN, at most 40 of them); "no error" for none.
std::string transformFileErrorMessage(const TransformFileFailure& failure);

// Reads a matrix file into `pair` (untouched on an error). The pair's name
// is the file name without folders and extension.
TransformFileFailure readTransformFile(const std::string& path, TransformPair& pair);

// Parses the text of a matrix file; the same results.
TransformFileFailure parseTransformText(const std::string& text, TransformPair& pair);

// The largest |(a * b)(i, j) - delta(i, j)|, the products summed in extended
// precision.
double largestDeviationFromIdentity(const BlockMatrix& a, const BlockMatrix& b);

// The same for a * a^T: how far a is from orthogonal.
double largestDeviationFromOrthogonal(const BlockMatrix& a);

}  // namespace brenvik
