// The fast quantizer (with quantStep 1: leave every sample as it is) against
// the plain one, on every kind of float, a signalling NaN included.
#include "support/fast_path_support.h"

#include <brenvik/codec/quantizer.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace brenvik::testing {
namespace {

TEST(QuantizerFast, LeavesEveryFloatAsThePlainPathDoes) {
  BRENVIK_REQUIRE_FAST_KERNELS();
  const std::uint32_t special[] = {0x7F800001u, 0xFFBFFFBFu, 0x7FC00000u, 0x80000000u, 0x00000001u, 0x7F800000u};
  std::size_t next = 0;
  std::mt19937 random(8);
  const PlaneSet input = makePlanes(21, 11, 2, [&](std::mt19937& r) {
    if (next < 6) {
      float f;
      std::memcpy(&f, &special[next++], 4);
      return f;
    }
    return randomFloat(r, -40, 40);
  });
  EXPECT_TRUE(samePlanesOnBothPaths(input, [](PlaneSet& s) { quantizePlanes(s, 3); }));
  EXPECT_TRUE(samePlanesOnBothPaths(input, [](PlaneSet& s) { dequantizePlanes(s, 3); }));
}

}  // namespace
}  // namespace brenvik::testing
