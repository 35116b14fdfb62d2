// Transform design tools: basis-function families, matrix inversion by
// bordering, Gram-Schmidt orthonormalisation and the integer binomial matrix.
#pragma once

#include <brenvik/design/basis_functions.h>
#include <brenvik/design/binomial_matrix.h>
#include <brenvik/design/matrix_inversion.h>
#include <brenvik/design/orthonormalisation.h>
