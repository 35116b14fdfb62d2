// The quantizer with quantStep 1 on both kernel paths: every sample that is
// not a signalling NaN is left bit for bit as it was (finite ones, signed
// zeros, denormals, infinities, quiet NaNs with their payloads); a
// signalling NaN comes out as a NaN, quiet or not. This holds in optimised
// and unoptimised builds alike.
#include "support/fast_path_support.h"

#include <brenvik/transform/quantizer.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace brenvik::testing {
namespace {

bool isSignallingNan(float x) { return std::isnan(x) && (floatBits(x) & 0x00400000u) == 0; }

TEST(QuantizerFast, LeavesEveryFloatButSignallingNansBitForBitOnBothPaths) {
  const std::uint32_t special[] = {0x7F800001u, 0xFFBFFFBFu, 0x7FC00000u, 0xFFC12345u, 0x80000000u,
                                   0x00000001u, 0x807FFFFFu, 0x7F800000u, 0xFF800000u, 0x7F7FFFFFu};
  constexpr std::size_t specialCount = sizeof special / sizeof special[0];
  std::size_t next = 0;
  const PlaneSet input = makePlanes(21, 11, 2, [&](std::mt19937& r) {
    if (next < specialCount) {
      float f;
      std::memcpy(&f, &special[next++], 4);
      return f;
    }
    return randomFloat(r, -40, 40);
  });
  for (const KernelPath path : {KernelPath::plain, KernelPath::fast}) {
    for (const bool forward : {true, false}) {
      SCOPED_TRACE(::testing::Message() << (path == KernelPath::plain ? "plain" : "fast")
                                        << (forward ? " quantizePlanes" : " dequantizePlanes"));
      PlaneSet set = input;
      {
        KernelPathScope scope(path);
        forward ? quantizePlanes(set, 3) : dequantizePlanes(set, 3);
      }
      for (int p = 0; p < 3; ++p)
        for (std::size_t r = 0; r < input.planes[p].size(); ++r)
          for (std::size_t c = 0; c < input.planes[p][r].size(); ++c) {
            const float in = input.planes[p][r][c];
            const float out = set.planes[p][r][c];
            if (isSignallingNan(in))
              ASSERT_TRUE(std::isnan(out)) << hexFloat(in);
            else
              ASSERT_EQ(floatBits(out), floatBits(in)) << hexFloat(in) << " became " << hexFloat(out);
          }
    }
  }
}

}  // namespace
}  // namespace brenvik::testing
