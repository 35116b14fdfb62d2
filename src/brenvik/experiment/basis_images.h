// The basis images of a block transform: what each single coefficient
// decodes to, as one picture of 8 x 8 tiles (brenvik-tool transform --image,
// the reports of rd).
#pragma once

#include <brenvik/io/bmp_reader.h>
#include <brenvik/transform/block_matrix.h>

namespace brenvik {

// The 8 x 8 grid of basis images (row u, column v: what a coefficient (u, v)
// of 1 decodes to with `inverse`), each scaled on its own to 0..255, each
// sample `scale` x `scale` pixels, with one-pixel gaps; rows bottom-up.
BmpPicture basisImages(const BlockMatrix& inverse, int scale);

}  // namespace brenvik
