// Front end and picture header.
#pragma once

#include <brenvik/frontend/picture_headers.h>
