// Quality measurement: PSNR, picture comparison and picture smoothing.
#pragma once

#include <brenvik/quality/picture_comparison.h>
#include <brenvik/quality/picture_smoothing.h>
#include <brenvik/quality/psnr.h>
