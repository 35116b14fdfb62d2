// Coding pipeline: the quantizer, encodePicture and decodePicture.
#pragma once
