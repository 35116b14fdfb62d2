// Colour transform.
#pragma once

#include <brenvik/colour/colour_transform.h>
