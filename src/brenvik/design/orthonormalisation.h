// Gram-Schmidt orthonormalisation of the columns of an 8x8 matrix (column c
// is the entries (r, c), r = 0..7). Each operation reads a and writes q; a is
// not changed unless q is a itself. Inner products and lengths are sums over
// r = 0..7 in increasing order.
//
// Dependent columns: the columns of a must be linearly independent. Nothing
// is tested. A column that depends on earlier ones reduces to zero or to
// rounding noise: normalising zero gives infinities and NaN, which pass into
// q and into every later column (traps are never unmasked here); normalising
// noise gives a finite column that is not orthogonal to the others. Every
// call still ends; see orthonormaliseColumns8Repeated for how its passes are
// bounded.
#pragma once

#include <brenvik/design/matrix_inversion.h>
#include <brenvik/transform/block_matrix.h>

namespace brenvik {

// Classical Gram-Schmidt in one pass. For column i: copy column i of a into
// q; for each earlier column j, coef = <a_i, q_j> / <q_j, q_j> (the input
// column, and the divisor kept although q_j has unit length) and q_i -= coef
// q_j; then q_i *= 1 / sqrt(<q_i, q_i>), the root in extended precision. In
// the float version every stored value (sum, quotient, entry) is rounded to
// float. q may be the same matrix as a.
void orthonormaliseColumns8(const BlockMatrix& a, BlockMatrix& q);
void orthonormaliseColumns8Extended(const ExtendedBlockMatrix& a, ExtendedBlockMatrix& q);

// The most passes orthonormaliseColumns8Repeated runs for one column.
inline constexpr int maxOrthonormalisationPasses = 8;

// Gram-Schmidt with repeated passes, in extended precision. q := a first (so
// q may be a itself), column 0 is normalised, and each column i >= 1 runs
// passes until the length N of the projection a pass removed is below 0.01
// (the double, absolute): a pass sums P = sum over j < i of <q_i, q_j> /
// <q_j, q_j> q_j with q_i as it stood at the start of the pass, subtracts P
// from q_i, normalises q_i and sets N = |P|. A column already orthogonal to
// the earlier ones takes one pass. The passes also stop when N is not a
// number, and after maxOrthonormalisationPasses passes of a column whatever
// N is, so a dependent column cannot keep the loop running.
void orthonormaliseColumns8Repeated(const ExtendedBlockMatrix& a, ExtendedBlockMatrix& q);
// The same, also storing in passCounts[i] the number of passes column i took
// (passCounts[0] = 0: column 0 is only normalised). passCounts holds 8 ints.
void orthonormaliseColumns8Repeated(const ExtendedBlockMatrix& a, ExtendedBlockMatrix& q, int* passCounts);

}  // namespace brenvik
