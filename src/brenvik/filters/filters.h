// Smoothing and resampling filters.
#pragma once

#include <brenvik/filters/plane_smoothing.h>
