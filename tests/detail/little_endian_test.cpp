#include <brenvik/detail/little_endian.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace brenvik::testing {
namespace {

TEST(LittleEndian, LowestByteFirstAtEveryWidth) {
  struct Case {
    std::uint64_t value;
    int bytes;
    std::array<std::uint8_t, 9> stored;  // the bytes past `bytes` are left as they were (0xEE)
    std::uint64_t loaded;                // what the stored bytes read back as
  };
  const Case cases[] = {
      {0x0102, 2, {0x02, 0x01, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, 0x0102},
      // Only the low bytes are stored.
      {0xABCD1234, 2, {0x34, 0x12, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, 0x1234},
      {0xFFFFFFFB, 4, {0xFB, 0xFF, 0xFF, 0xFF, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, 0xFFFFFFFB},
      {0x8000000000000001, 4, {0x01, 0x00, 0x00, 0x00, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, 1},
      // Bytes above the fourth, with their top bits set.
      {0x80F1E2D3C4B5A697, 8, {0x97, 0xA6, 0xB5, 0xC4, 0xD3, 0xE2, 0xF1, 0x80, 0xEE}, 0x80F1E2D3C4B5A697},
      {0xFFFFFFFFFF, 5, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEE, 0xEE, 0xEE, 0xEE}, 0xFFFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::array<std::uint8_t, 9> bytes;
    bytes.fill(0xEE);
    storeLittleEndian(bytes.data(), c.value, c.bytes);
    EXPECT_EQ(bytes, c.stored);
    EXPECT_EQ(loadLittleEndian(bytes.data(), c.bytes), c.loaded);
  }
}

}  // namespace
}  // namespace brenvik::testing
