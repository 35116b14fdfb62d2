// The PNG writer of brenvik::io, on libspng: a picture as an 8-bit RGB PNG,
// not interlaced, rows top first whatever the picture's storage order.
#pragma once

#include <brenvik/io/bmp_reader.h>

#include <cstdint>
#include <vector>

namespace brenvik {

// The whole file; throws PictureFailure (picture_file.h) when libspng fails.
std::vector<std::uint8_t> encodePng(const BmpPicture& picture);

}  // namespace brenvik
