// The engine's extended precision: the x87 extended format with a 64-bit
// significand, which is what long double is with GCC and Clang on x86-64.
// Every step that the engine computes "in extended precision" uses this type;
// a value is rounded to float only where it is stored, by an explicit cast.
#pragma once

#include <limits>

namespace brenvik {

using Extended = long double;

static_assert(std::numeric_limits<Extended>::digits == 64,
              "brenvik needs long double with a 64-bit significand (x87 extended)");

}  // namespace brenvik
