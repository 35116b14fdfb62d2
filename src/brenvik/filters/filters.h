// Smoothing and resampling filters.
#pragma once
