// Smoothing and resampling filters.
#pragma once

#include <brenvik/filters/component_resampling.h>
#include <brenvik/filters/pixel_smoothing.h>
#include <brenvik/filters/plane_smoothing.h>
