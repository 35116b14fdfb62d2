// The fast encodePicture (see kernel_path.h), called only for a picture the
// driver accepts, on a usable fast path. Returns false, having written
// nothing and changed nothing, for 32-bit pixels and for a picture with a
// coefficient outside the code's range; the caller then runs the plain
// driver, which fails there after the same bytes.
#pragma once

#include <cstdint>

namespace brenvik {

bool encodePictureFast(int file, const std::uint8_t* pixels, int width, int height);

}  // namespace brenvik
