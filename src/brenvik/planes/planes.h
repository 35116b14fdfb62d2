// Picture planes.
#pragma once

#include <brenvik/planes/plane_set.h>
