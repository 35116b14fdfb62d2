// Block transform: block matrices and helpers, the 8x8 block transform and the
// RDCT matrix.
#pragma once

#include <brenvik/transform/block_matrix.h>
#include <brenvik/transform/block_transform.h>
#include <brenvik/transform/rdct_matrix.h>
