// A PSNR of two 24-bit pixel arrays computed from their bytes the plain way,
// independent of the engine's planes and colour transform (the photographs
// themselves come from support/corpus.h).
#pragma once

#include <brenvik/frontend/picture_headers.h>
#include <brenvik/quality/picture_comparison.h>

#include "support/corpus.h"
#include "support/test_support.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace brenvik::testing {

// PSNR of Y, Cb + 128 and Cr + 128 of two 24-bit pixel arrays, from the JFIF
// formulas in double and the mean of the squared differences.
inline std::array<double, 3> referencePsnr(const std::vector<std::uint8_t>& first,
                                           const std::vector<std::uint8_t>& second, int width, int height) {
  auto ycc = [](const std::uint8_t* p) {
    const double b = p[0], g = p[1], r = p[2];
    return std::array<double, 3>{0.114 * b + 0.587 * g + 0.299 * r, 0.5 * b - 0.33126 * g - 0.16874 * r + 128,
                                 -0.08131 * b - 0.41869 * g + 0.5 * r + 128};
  };
  const int stride = rowStride(width);
  std::array<double, 3> squares{};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::array<double, 3> a = ycc(&first[y * stride + 3 * x]);
      const std::array<double, 3> b = ycc(&second[y * stride + 3 * x]);
      for (int k = 0; k < 3; ++k) squares[k] += (a[k] - b[k]) * (a[k] - b[k]);
    }
  std::array<double, 3> psnr{};
  for (int k = 0; k < 3; ++k) psnr[k] = 10 * std::log10(65025.0 / (squares[k] / (double(width) * height)));
  return psnr;
}

// The line comparePictures prints for two 24-bit pictures agrees with
// referencePsnr: every entry within the last printed digit, and the values
// of comparePicturePsnr within 0.001 dB.
inline void expectPsnrLineMatchesReference(const std::vector<std::uint8_t>& first,
                                           const std::vector<std::uint8_t>& second, int width, int height) {
  const std::array<double, 3> expected = referencePsnr(first, second, width, height);
  const std::string line = captureStdout([&] { comparePictures(first.data(), second.data(), width, height); });
  double printed[3];
  char end = 0;
  ASSERT_EQ(
      std::sscanf(line.c_str(), "PSNR(0)=%lf PSNR(1)=%lf PSNR(2)=%lf %c", &printed[0], &printed[1], &printed[2], &end),
      3)
      << line;
  ASSERT_EQ(line.back(), '\n');
  const std::array<Extended, 3> psnr = comparePicturePsnr(first.data(), second.data(), width, height);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(printed[k], expected[k], 0.0051) << line;
    EXPECT_NEAR(static_cast<double>(psnr[k]), expected[k], 1e-3) << "component " << k;
  }
}

}  // namespace brenvik::testing
