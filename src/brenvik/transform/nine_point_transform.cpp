/*
 * Computes a nine-point cosine transform in place from a small process-wide table of constants.
 * ninePointTransform calls fillConstants on entry, which works out only the entries whose flag is
 * still 0. The inputs are then folded into sums, which feed the even-numbered outputs, and
 * differences, which feed the odd-numbered ones.
 */
#include <brenvik/transform/nine_point_transform.h>

#include <brenvik/extended.h>

#include <cmath>

namespace brenvik {

float ninePointConstants[5] = {};
unsigned char ninePointConstantStored[5] = {};

namespace {

// pi/8, pi/4 and 3pi/8 as the nearest doubles.
constexpr double angleK1 = 0.39269908169872414;
constexpr double angleK2 = 0.7853981633974483;
constexpr double angleK3 = 1.1780972450961724;

float halfCosine(double angle) { return static_cast<float>(static_cast<Extended>(std::cos(angle)) * 0.5L); }

void fillConstants() {
  float* k = ninePointConstants;
  unsigned char* stored = ninePointConstantStored;
  if (!stored[0]) {
    k[0] = halfCosine(angleK1);
    stored[0] = 1;
  }
  if (!stored[1]) {
    k[1] = halfCosine(angleK2);
    stored[1] = 1;
  }
  if (!stored[2]) {
    k[2] = halfCosine(angleK3);
    stored[2] = 1;
  }
  // Built from the stored floats, so entries 0 and 2 must be filled before this one and the next.
  if (!stored[3]) {
    k[3] = static_cast<float>(static_cast<Extended>(k[0]) + k[2]);
    stored[3] = 1;
  }
  if (!stored[4]) {
    k[4] = static_cast<float>(static_cast<Extended>(k[0]) - k[2]);
    stored[4] = 1;
  }
}

}  // namespace

// Nine inputs of 1 give h = 1, q = 4 and p = 3, so x[0] becomes 4 and the rest 0.
void ninePointTransform(float* x) {
  fillConstants();
  using E = Extended;
  // The local names count from 1, so k2 is index 1. Index 0 enters only through k4 and k5.
  const E k2 = ninePointConstants[1];
  const E k3 = ninePointConstants[2];
  const E k4 = ninePointConstants[3];
  const E k5 = ninePointConstants[4];

  // First stage: sums and differences of mirrored inputs.
  const float a = static_cast<float>(E{x[1]} + x[7]);
  const float b = static_cast<float>(E{x[1]} - x[7]);
  const float c = static_cast<float>(E{x[3]} + x[5]);
  const float e = static_cast<float>(E{x[3]} - x[5]);
  const float f = static_cast<float>(E{x[2]} + x[6]);
  const float g = static_cast<float>((E{x[2]} - x[6]) * k2);
  const float h = static_cast<float>((E{x[0]} + x[8]) * 0.5L);
  // The end samples carry weight 1/2. Here 0.25 applies that weight and the overall 1/2 together,
  // while h holds only the weight and is halved later.
  const float k = static_cast<float>((E{x[0]} - x[8]) * 0.25L);

  // Second stage.
  const float m = static_cast<float>((E{b} + e) * k3);
  const float n = static_cast<float>((E{a} - c) * k2);
  const float p = static_cast<float>(E{f} + x[4]);
  const float q = static_cast<float>(E{a} + c);
  const float r = static_cast<float>((E{h} - x[4]) * 0.5L);
  const float t = static_cast<float>(E{k} + g);
  const float u = static_cast<float>(E{k} - g);
  // Because k5 is K1 - K3, v amounts to b * K1 + e * K3 and w to b * K3 - e * K1, both sharing the
  // product m.
  const float v = static_cast<float>(E{b} * k5 + m);
  const float w = static_cast<float>(E{m} - e * k4);

  // y[4] reads x[4], so it is formed before x[4] is overwritten.
  x[0] = static_cast<float>(((E{h} + q) + p) * 0.5L);
  x[1] = static_cast<float>(E{t} + v);
  x[2] = static_cast<float>(E{r} + n);
  x[3] = static_cast<float>(E{u} + w);
  x[4] = static_cast<float>(((E{h} - f) + x[4]) * 0.5L);
  x[5] = static_cast<float>(E{u} - w);
  x[6] = static_cast<float>(E{r} - n);
  x[7] = static_cast<float>(E{t} - v);
  x[8] = static_cast<float>(((E{h} - q) + p) * 0.5L);
}

}  // namespace brenvik
