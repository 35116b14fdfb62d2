// The fast loadPlanes and storePlanes against the plain ones, bit for bit
// and byte for byte.
#include "support/fast_path_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brenvik::testing {
namespace {

// Each test gives the same input to both kernel paths and takes the plain result as the reference,
// comparing whole planes or whole byte buffers rather than single samples. A KernelPathScope in
// its own block selects the path for the one call inside it. The 24-bit headers are set before the
// pixel buffers are used. The first test covers loading, storing and the round trip over many
// picture sizes; the second drives only the store, with samples no loaded picture would contain.
class PlaneSetFast : public ::testing::Test {
 protected:
  void SetUp() override { BRENVIK_REQUIRE_FAST_KERNELS(); }
};

TEST_F(PlaneSetFast, LoadAndStoreMatchPlainOnOddSizesAndPhotographs) {
  std::vector<TestPicture> pictures;
  const int sizes[][2] = {{0, 0}, {0, 3}, {3, 0}, {1, 1}, {7, 3}, {8, 8}, {9, 1}, {17, 10}, {33, 7}, {62, 19}};
  std::uint32_t seed = 5;
  // The seed starts at 5 and grows by one per size, so makeTestPicture's last argument alternates
  // between false and true along the list.
  for (const auto& size : sizes) {
    pictures.push_back(makeTestPicture(size[0], size[1], seed, seed % 2 == 0));
    ++seed;
  }
  for (const std::string& name : corpusPhotoNames()) {
    ASSERT_TRUE(loadCorpusPhoto(name, pictures.emplace_back()));
  }
  for (const TestPicture& picture : pictures) {
    SCOPED_TRACE(::testing::Message() << picture.width << "x" << picture.height);
    useTwentyFourBitHeaders();
    PlaneSet plain = sizedPlaneSet(picture.width, picture.height);
    PlaneSet fast = plain;
    {
      KernelPathScope scope(KernelPath::plain);
      loadPlanes(picture.pixels.data(), plain, picture.width, 3);
    }
    {
      KernelPathScope scope(KernelPath::fast);
      loadPlanes(picture.pixels.data(), fast, picture.width, 3);
    }
    EXPECT_TRUE(planesBitEqual(plain.planes, fast.planes));
    // Store over a different picture, so every written byte shows.
    std::vector<std::uint8_t> intoPlain = makeTestPicture(picture.width, picture.height, 99, true).pixels;
    std::vector<std::uint8_t> intoFast = intoPlain;
    {
      KernelPathScope scope(KernelPath::plain);
      storePlanes(intoPlain.data(), plain, picture.width, 3);
    }
    {
      KernelPathScope scope(KernelPath::fast);
      // Both stores read the planes of the plain load, so a difference in loading cannot show up
      // here as a difference in storing.
      storePlanes(intoFast.data(), plain, picture.width, 3);
    }
    EXPECT_EQ(intoPlain, intoFast);
    // A load followed by a store gives back every pixel byte.
    const int stride = rowStride(picture.width);
    // Only the 3 * width pixel bytes of a row are compared: the fill bytes after them still belong
    // to the other picture. The whole-buffer comparison above covers those.
    for (int r = 0; r < picture.height; ++r)
      for (int i = 0; i < 3 * picture.width; ++i)
        ASSERT_EQ(intoFast[r * stride + i], picture.pixels[r * stride + i]) << "row " << r << " byte " << i;
  }
}

TEST_F(PlaneSetFast, StoreRoundsAndClampsLikePlain) {
  // Ties on both sides, a hair beside them, out of range, signed zeros,
  // infinities and NaN, then random floats around the byte range.
  std::vector<float> samples = {127.5f, 254.5f, 255.4f,     255.5f,      300.0f,
                                -0.4f,  -0.5f,  -0.6f,      -3.0f,       0.5f,
                                1.5f,   2.5f,   -2.5f,      0.49999997f, std::nextafter(0.5f, 1.0f),
                                -0.0f,  0.0f,   INFINITY,   -INFINITY,   NAN,
                                1e30f,  -1e30f, 8388607.5f, 16777216.0f, 1e-40f};
  // The fixed seed keeps the list the same on every run. The values run from -4000/64 = -62.5 to
  // 15999/64 = 249.984375 in steps of 1/64, so exact halves turn up among them.
  std::mt19937 random(3);
  while (samples.size() < 8 * 40) samples.push_back(std::ldexp(static_cast<float>(random() % 20000) - 4000, -6));
  const int width = 37;
  const int height = static_cast<int>(samples.size()) / width;
  useTwentyFourBitHeaders();
  std::size_t next = 0;
  // The generator ignores the random engine it is handed and walks the list in order, starting
  // over after its 320 entries.
  PlaneSet set = makePlanes(width, height, 1, [&](std::mt19937&) { return samples[next++ % samples.size()]; });
  std::vector<std::uint8_t> plain = makeTestPicture(width, height, 4, true).pixels;
  std::vector<std::uint8_t> fast = plain;
  {
    KernelPathScope scope(KernelPath::plain);
    storePlanes(plain.data(), set, width, 3);
  }
  {
    KernelPathScope scope(KernelPath::fast);
    storePlanes(fast.data(), set, width, 3);
  }
  EXPECT_EQ(plain, fast);
}

}  // namespace
}  // namespace brenvik::testing
