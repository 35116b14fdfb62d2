// Coding pipeline: encodePicture and decodePicture.
#pragma once

#include <brenvik/codec/picture_codec.h>
