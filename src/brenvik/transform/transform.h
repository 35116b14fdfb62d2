// Block transform: block matrices and helpers, the 8x8 block transform, the
// RDCT matrix, the nine-point fast cosine transform and the quantizer.
#pragma once

#include <brenvik/transform/block_matrix.h>
#include <brenvik/transform/block_transform.h>
#include <brenvik/transform/nine_point_transform.h>
#include <brenvik/transform/quantizer.h>
#include <brenvik/transform/rdct_matrix.h>
