// Helpers of the differential tests that run the plain and the fast kernel
// paths on the same data and compare every bit.
#pragma once

#include "support/corpus.h"
#include "support/test_support.h"

#include <brenvik/frontend/picture_headers.h>
#include <brenvik/kernel_path.h>
#include <brenvik/planes/plane_set.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace brenvik::testing {

// Selects a kernel path for the life of the object.
struct KernelPathScope {
  explicit KernelPathScope(KernelPath path) : previous(kernelPath()) { selectKernelPath(path); }
  ~KernelPathScope() { selectKernelPath(previous); }
  KernelPathScope(const KernelPathScope&) = delete;
  KernelPathScope& operator=(const KernelPathScope&) = delete;
  KernelPath previous;
};

#define BRENVIK_REQUIRE_FAST_KERNELS() \
  if (!::brenvik::fastKernelsSupported()) GTEST_SKIP() << "CPU without AVX2 + FMA: only the plain path exists"

// A 24-bit pixel array with its size.
using TestPicture = CorpusPhoto;

inline void useTwentyFourBitHeaders() {
  std::memset(&pictureHeaders, 0, sizeof pictureHeaders);
  pictureHeaders.infoHeader.biBitCount = 24;
}

// Pixels that look a little like a photograph (smooth gradients, edges and
// noise), or plain noise when `noise` is set; row fill bytes are random too.
// Makes pictureHeaders describe a 24-bit picture.
inline TestPicture makeTestPicture(int width, int height, std::uint32_t seed, bool noise = false) {
  useTwentyFourBitHeaders();
  TestPicture p{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(rowStride(width)) * height)};
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> jitter(-6, 6);
  const int stride = rowStride(width);
  for (int r = 0; r < height; ++r)
    for (int i = 0; i < stride; ++i) {
      const int c = i / 3, k = i % 3;
      int v = byte(random);
      if (!noise && c < width) {
        const double wave = 110 + 90 * std::sin(0.05 * c * (k + 1) + 0.03 * r) * std::cos(0.02 * r - 0.01 * c);
        v = static_cast<int>(wave) + ((c / 13 + r / 11) % 4 == 0 ? 40 : 0) + jitter(random);
        v = v < 0 ? 0 : v > 255 ? 255 : v;
      }
      p.pixels[static_cast<std::size_t>(r) * stride + i] = static_cast<std::uint8_t>(v);
    }
  return p;
}

inline PlaneSet sizedPlaneSet(int width, int height) {
  PlaneSet set;
  set.planeWidths = {width, width, width};
  set.planeHeights = {height, height, height};
  return set;
}

// The picture's pixels as planes, loaded on the current kernel path.
inline PlaneSet loadedPlanes(const TestPicture& picture) {
  PlaneSet set = sizedPlaneSet(picture.width, picture.height);
  loadPlanes(picture.pixels.data(), set, picture.width, 3);
  return set;
}

// Every sample to the integer the coefficient stream carries, floor(x + 0.5).
inline void roundToIntegers(PlaneSet& set) {
  for (Plane& plane : set.planes)
    for (PlaneRow& row : plane)
      for (float& x : row) x = std::floor(x + 0.5f);
}

// Planes of the padded size of width x height filled by `value(random)`.
template <typename F>
PlaneSet makePlanes(int width, int height, std::uint32_t seed, F value) {
  PlaneSet set = sizedPlaneSet(width, height);
  std::mt19937 random(seed);
  for (Plane& plane : set.planes) {
    plane.assign(paddedSize(height), PlaneRow(paddedSize(width)));
    for (PlaneRow& row : plane)
      for (float& x : row) x = value(random);
  }
  return set;
}

inline std::string hexFloat(float x) {
  char text[64];
  std::snprintf(text, sizeof text, "%a (bits %08x)", static_cast<double>(x), floatBits(x));
  return text;
}

// Every sample of every plane bit for bit.
inline ::testing::AssertionResult planesBitEqual(const std::array<Plane, 3>& a, const std::array<Plane, 3>& b) {
  for (int p = 0; p < 3; ++p) {
    if (a[p].size() != b[p].size()) return ::testing::AssertionFailure() << "plane " << p << " row count differs";
    for (std::size_t r = 0; r < a[p].size(); ++r) {
      if (a[p][r].size() != b[p][r].size()) return ::testing::AssertionFailure() << "row length differs";
      for (std::size_t c = 0; c < a[p][r].size(); ++c)
        if (floatBits(a[p][r][c]) != floatBits(b[p][r][c]))
          return ::testing::AssertionFailure() << "plane " << p << " (" << r << ", " << c << "): plain "
                                               << hexFloat(a[p][r][c]) << ", fast " << hexFloat(b[p][r][c]);
    }
  }
  return ::testing::AssertionSuccess();
}

// Runs `operation(data)` on a copy under each path and compares the planes.
template <typename Op>
::testing::AssertionResult samePlanesOnBothPaths(const PlaneSet& input, Op operation) {
  PlaneSet plain = input;
  PlaneSet fast = input;
  {
    KernelPathScope scope(KernelPath::plain);
    operation(plain);
  }
  {
    KernelPathScope scope(KernelPath::fast);
    operation(fast);
  }
  return planesBitEqual(plain.planes, fast.planes);
}

// A float with a random sign, a random exponent in [low, high] and random
// significand bits.
inline float randomFloat(std::mt19937& random, int low, int high) {
  std::uniform_int_distribution<int> exponent(low, high);
  std::uniform_int_distribution<std::uint32_t> bits(0, 0xFFFFFF);
  const std::uint32_t b = bits(random);
  return std::ldexp(static_cast<float>((b & 0x7FFFFF) | 0x800000) / 8388608.0f, exponent(random)) *
         ((b >> 23) & 1 ? -1.0f : 1.0f);
}

}  // namespace brenvik::testing
