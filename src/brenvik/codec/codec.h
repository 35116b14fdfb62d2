// Coding pipeline: the quantizer, encodePicture and decodePicture.
#pragma once

#include <brenvik/codec/picture_codec.h>
#include <brenvik/codec/quantizer.h>
