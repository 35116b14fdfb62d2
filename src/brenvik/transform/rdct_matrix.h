// The RDCT matrix: the type-I discrete cosine transform of length 8, scaled
// by sqrt(2/7) so that it is its own inverse. Entry (i, j) is
// c(j) * cos(pi * i * j / 7) with c(0) = c(7) = 1/sqrt(14) and c(1..6) =
// 2/sqrt(14). M * M = I in real arithmetic (within 1e-7 with float entries);
// M is neither symmetric nor orthogonal.
#pragma once

#include <brenvik/transform/block_matrix.h>

namespace brenvik {

// The encoder's and the decoder's block matrices: all zero until
// buildRdctMatrix has run, which is their only writer.
extern BlockMatrix forwardBlockMatrix;
extern BlockMatrix inverseBlockMatrix;

// Prints "Used Color Transform: \n", "Direct: \n", "Inverse: \n" and "RDCT "
// (no line end) on standard output and fills both block matrices.
void buildRdctMatrix();

// The matrix that buildRdctMatrix stores in both block matrices, into
// `matrix`, without printing and without touching any process-wide record.
void computeRdctMatrix(BlockMatrix& matrix);

// Runs buildRdctMatrix and nothing else.
void setupBlockTransform();

// sqrt(14) / (2 - delta(a, 0) - delta(a, 7)): 1 / c(a) of the matrix formula.
double rdctWeight(int a);

// True once buildRdctMatrix has filled the block matrices.
bool rdctMatrixBuilt();

}  // namespace brenvik
