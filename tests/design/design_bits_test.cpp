// The design tools' results pinned to the bit: each table of results over a
// fixed set of inputs is reduced to a 64-bit digest of its bytes (the 4 bytes
// of a float, the 10 significant bytes of an extended value), so that a
// change of one rounding anywhere shows. The tolerance tests beside these
// say how close the results are to the mathematics; these say that they are
// the engine's.
#include <brenvik/design/basis_functions.h>
#include <brenvik/design/matrix_inversion.h>
#include <brenvik/design/orthonormalisation.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

namespace brenvik {
namespace {

// FNV-1a over the bytes that carry each value.
struct Digest {
  std::uint64_t value = 14695981039346656037ull;
  void addBytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) value = (value ^ p[i]) * 1099511628211ull;
  }
  void add(float x) { addBytes(&x, 4); }
  void add(Extended x) { addBytes(&x, 10); }
  void add(double x) { addBytes(&x, 8); }
  void add(int x) { addBytes(&x, 4); }
};

std::string hex(std::uint64_t v) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(v));
  return text;
}

// A float in [-1, 1] in steps of 1/1024 from the raw generator output
// (std::uniform_real_distribution differs between standard libraries).
float signedUnit(std::mt19937& random) {
  return static_cast<float>(static_cast<int>(random() % 2049) - 1024) / 1024.0f;
}

// Well-conditioned 8x8 matrices: random entries plus 3 on the diagonal.
BlockMatrix wellConditioned(std::mt19937& random) {
  BlockMatrix m;
  for (int i = 0; i < 64; ++i) m[i] = signedUnit(random) + (i % 9 == 0 ? 3.0f : 0.0f);
  return m;
}

ExtendedBlockMatrix extendedOf(const BlockMatrix& m) {
  ExtendedBlockMatrix e;
  for (int i = 0; i < 64; ++i) e[i] = m[i];
  return e;
}

TEST(DesignBits, OrthonormalisationIsPinnedToTheBit) {
  std::mt19937 random(20);
  Digest single, extended, repeated;
  for (int trial = 0; trial < 20; ++trial) {
    const BlockMatrix a = wellConditioned(random);
    BlockMatrix q;
    orthonormaliseColumns8(a, q);
    for (const float x : q) single.add(x);
    ExtendedBlockMatrix qe, qr;
    orthonormaliseColumns8Extended(extendedOf(a), qe);
    orthonormaliseColumns8Repeated(extendedOf(a), qr);
    for (const Extended x : qe) extended.add(x);
    for (const Extended x : qr) repeated.add(x);
  }
  EXPECT_EQ(hex(single.value), "0x73734f964c5a8523") << "orthonormaliseColumns8";
  EXPECT_EQ(hex(extended.value), "0x115b613bfc2e6cbb") << "orthonormaliseColumns8Extended";
  EXPECT_EQ(hex(repeated.value), "0xbe060a589dc97f87") << "orthonormaliseColumns8Repeated";
}

TEST(DesignBits, InversionIsPinnedToTheBit) {
  std::mt19937 random(21);
  Digest three, eight;
  for (int trial = 0; trial < 20; ++trial) {
    float a[9];
    for (int i = 0; i < 9; ++i) a[i] = signedUnit(random) + (i % 4 == 0 ? 2.0f : 0.0f);
    float inverse[9];
    invertMatrix3(a, inverse);
    for (const float x : inverse) three.add(x);
    ExtendedBlockMatrix e = extendedOf(wellConditioned(random));
    ExtendedBlockMatrix inverse8;
    invertMatrix8Extended(e, inverse8);
    for (const Extended x : inverse8) eight.add(x);
  }
  EXPECT_EQ(hex(three.value), "0x1ad19812c1a9f790") << "invertMatrix3";
  EXPECT_EQ(hex(eight.value), "0x5e108199ef69264e") << "invertMatrix8Extended";
}

TEST(DesignBits, BasisFunctionsArePinnedToTheBit) {
  Digest packets, triangular, haar, chebyshev, weights, powers, walsh;
  for (int k = 0; k <= 64; ++k) {
    const float x = static_cast<float>(k) / 64.0f * 0.999f;
    for (int m = 0; m < 4; ++m)
      for (int n = 0; n < 8; ++n) {
        packets.add(cosPacketValue(m, n, x));
        packets.add(fullCosPacketValue(m, n, x));
        packets.add(fullSinPacketValue(m, n, x));
      }
    for (int index = 0; index < 16; ++index) {
      triangular.add(dyadicCosPacketValue(index, x));
      triangular.add(triangularCosPacketValue(index, x));
      triangular.add(triangularFullCosPacketValue(index, x));
      triangular.add(triangularFullSinPacketValue(index, x));
    }
    for (int n = 1; n <= 16; ++n) haar.add(haarValue(n, x));
    haar.add(haarLevel(1.5 + k));
    haar.add(haarPosition(1.5 + k));
    for (int n = 0; n < 8; ++n) chebyshev.add(chebyshevValue(n, 2.0f * x - 1.0f));
    for (int n = 0; n < 8; ++n) walsh.add(walshValue(n, x));
  }
  for (int index = 0; index < 8; ++index) {
    weights.add(dctWeight(index));
    for (const int size : {2, 4, 8}) weights.add(boundaryWeight(size, index));
    for (const float exponent : {-2.0f, -1.0f, -0.5f, 0.5f, 1.0f, 2.0f, 3.0f})
      weights.add(rdctWeightPower(exponent, index));
  }
  for (const float base : {0.5f, 0.9f, 1.1f, 2.0f, 3.7f})
    for (const float exponent : {-3.0f, -0.5f, 0.5f, 1.5f, 7.0f}) {
      powers.add(cappedPower(base, exponent));
      powers.add(integerPower(base, static_cast<int>(exponent + 4)));
    }
  BlockMatrix walshMatrix;
  buildWalshMatrix(walshMatrix);
  for (const float x : walshMatrix) walsh.add(x);
  EXPECT_EQ(hex(packets.value), "0xe9e24c73aae2aec0") << "cos and sin packets";
  EXPECT_EQ(hex(triangular.value), "0x5a45b43943fd9730") << "dyadic and triangular packets";
  EXPECT_EQ(hex(haar.value), "0x30727f87801dc6d0") << "Haar";
  EXPECT_EQ(hex(chebyshev.value), "0x6b9c87a5b6ecdc44") << "Chebyshev";
  EXPECT_EQ(hex(weights.value), "0x19e5afdd06fa951d") << "weights";
  EXPECT_EQ(hex(powers.value), "0x492148204219c4e3") << "powers";
  EXPECT_EQ(hex(walsh.value), "0x9efcdcf29976e1a4") << "Walsh";
}

}  // namespace
}  // namespace brenvik
