// transform NAME: the forward matrix of a block transform, its inversion and
// orthogonality errors, and its 64 basis images as one picture.
#pragma once

#include <string>

namespace brenvik {

struct TransformOptions {
  std::string name;    // a transform name or a matrix file
  std::string image;   // when set, the basis images go here
  std::string format;  // of the image: bmp, png, or "" for by its name
  int scale = 4;       // pixels per basis sample
};

int runTransform(const TransformOptions& options);

}  // namespace brenvik
