// The fast encodePicture (see kernel_path.h). Returns false, having written
// nothing and changed nothing, when the fast path is not usable for the
// call; the caller then runs the plain path.
#pragma once

#include <cstdint>

namespace brenvik {

bool encodePictureFast(int file, const std::uint8_t* pixels, int width, int height);

}  // namespace brenvik
