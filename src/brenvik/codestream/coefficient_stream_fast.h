// The AVX2 kernels of writeCoefficients and readCoefficients (see
// kernel_path.h). Each returns false, having done nothing, when the fast path
// is not usable for the call; the caller then runs the plain path.
#pragma once

#include <brenvik/planes/plane_set.h>

namespace brenvik {

bool writeCoefficientsFast(int file, PlaneSet& planeSet, int componentCount);
bool readCoefficientsFast(int file, PlaneSet& planeSet, int componentCount);

}  // namespace brenvik
