// transform NAME: the forward matrix of a block transform, its inversion and
// orthogonality errors, and its 64 basis images as one picture.
#pragma once

#include <brenvik/io/bmp_reader.h>
#include <brenvik/transform/block_matrix.h>

#include <string>

namespace brenvik {

struct TransformOptions {
  std::string name;    // a transform name or a matrix file
  std::string image;   // when set, the basis images go here
  std::string format;  // of the image: bmp, png, or "" for by its name
  int scale = 4;       // pixels per basis sample
};

int runTransform(const TransformOptions& options);

// The 8 x 8 grid of basis images (row u, column v: what a coefficient (u, v)
// of 1 decodes to with `inverse`), each scaled on its own to 0..255, each
// sample `scale` x `scale` pixels, with one-pixel gaps; rows bottom-up.
BmpPicture basisImages(const BlockMatrix& inverse, int scale);

}  // namespace brenvik
