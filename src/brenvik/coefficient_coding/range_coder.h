// A binary range coder with adaptive bit models, for the coefficient stage
// (coefficient_stage.h). Internal to the engine.
//
// The coder is the carry-propagating range coder of LZMA: a 32-bit range, a
// 64-bit low end whose carry reaches bytes already formed through a cached
// byte and a count of 0xFF bytes after it. A bit is coded with the chance of
// a zero, p / 65536, p in [adaptiveBitFloor, 65536 - adaptiveBitFloor]: the
// zero takes the lower (range >> 16) * p of the range. The range is kept at
// 2^24 or more by shifting out a byte at a time. Encoding ends with five
// shifts, so a stream of n renormalisations is n + 5 bytes, its first byte
// zero; the decoder reads exactly as many.
//
// An adaptive bit starts at one half and learns as the Krichevsky-Trofimov
// estimate does, p_(n+1) = p_n + (bit - p_n) / (n + 2) after its n-th bit,
// until n reaches adaptiveBitMemory; from there on it keeps that rate, an
// exponential memory of about the last adaptiveBitMemory bits. All of it is
// integer arithmetic, so every machine forms the same bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace brenvik {

inline constexpr int adaptiveBitMemory = 40;
inline constexpr std::uint32_t adaptiveBitFloor = 48;

struct AdaptiveBit {
  std::uint16_t zeroChance = 32768;  // the chance of a zero, in units of 2^-16
  std::uint16_t seen = 0;            // bits seen, up to adaptiveBitMemory
};

// 65536 / (n + 2), the rate after n bits.
inline constexpr std::array<std::uint32_t, adaptiveBitMemory + 1> adaptiveBitRates = [] {
  std::array<std::uint32_t, adaptiveBitMemory + 1> rates{};
  for (int n = 0; n <= adaptiveBitMemory; ++n)
    rates[static_cast<std::size_t>(n)] = 65536u / static_cast<unsigned>(n + 2);
  return rates;
}();

inline void updateAdaptiveBit(AdaptiveBit& model, int bit) {
  const std::uint32_t rate = adaptiveBitRates[model.seen];
  std::uint32_t p = model.zeroChance;
  if (bit == 0)
    p += ((65536u - p) * rate) >> 16;
  else
    p -= (p * rate) >> 16;
  if (p < adaptiveBitFloor) p = adaptiveBitFloor;
  if (p > 65536u - adaptiveBitFloor) p = 65536u - adaptiveBitFloor;
  model.zeroChance = static_cast<std::uint16_t>(p);
  if (model.seen < adaptiveBitMemory) ++model.seen;
}

struct RangeEncoder {
  std::vector<std::uint8_t>* out;
  std::uint64_t low = 0;
  std::uint32_t range = 0xFFFFFFFFu;
  std::uint8_t cache = 0;
  std::uint64_t cacheSize = 1;

  explicit RangeEncoder(std::vector<std::uint8_t>& bytes) : out(&bytes) {}

  void shiftLow() {
    if (static_cast<std::uint32_t>(low) < 0xFF000000u || (low >> 32) != 0) {
      const auto carry = static_cast<std::uint8_t>(low >> 32);
      std::uint8_t byte = cache;
      do {
        out->push_back(static_cast<std::uint8_t>(byte + carry));
        byte = 0xFF;
      } while (--cacheSize != 0);
      cache = static_cast<std::uint8_t>(low >> 24);
    }
    ++cacheSize;
    low = (low & 0x00FFFFFFu) << 8;
  }

  // Codes `bit` with the model's chance and teaches the model; returns bit.
  int code(AdaptiveBit& model, int bit) {
    const std::uint32_t bound = (range >> 16) * model.zeroChance;
    if (bit == 0) {
      range = bound;
    } else {
      low += bound;
      range -= bound;
    }
    updateAdaptiveBit(model, bit);
    while (range < (1u << 24)) {
      range <<= 8;
      shiftLow();
    }
    return bit;
  }

  void finish() {
    for (int i = 0; i < 5; ++i) shiftLow();
  }
};

// Reads beyond the end of its bytes as zeros and counts how many it has read
// (`read`), so that a damaged or cut stream can be told from a whole one
// after decoding: a whole stream is read exactly to its end.
struct RangeDecoder {
  const std::uint8_t* bytes;
  std::size_t size;
  std::size_t read = 0;
  std::uint32_t range = 0xFFFFFFFFu;
  std::uint32_t value = 0;
  bool firstByteZero = true;

  RangeDecoder(const std::uint8_t* data, std::size_t count) : bytes(data), size(count) {
    firstByteZero = nextByte() == 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | nextByte();
  }

  std::uint8_t nextByte() {
    const std::uint8_t b = read < size ? bytes[read] : 0;
    ++read;
    return b;
  }

  // The next bit, decoded with the model's chance; the model learns it. The
  // argument is ignored: the encoder's and the decoder's coding of a value
  // are one template (see coefficient_stage.cpp).
  //
  // The same steps as the encoder's code and updateAdaptiveBit, without a
  // branch on the bit: both outcomes are formed and one is chosen by mask,
  // and the one or two bytes the range needs are taken at once.
  int code(AdaptiveBit& model, int /*bit*/) {
    const std::uint32_t p = model.zeroChance;
    const std::uint32_t bound = (range >> 16) * p;
    const std::uint32_t rate = adaptiveBitRates[model.seen];
    const std::uint32_t bit = value >= bound ? 1u : 0u;
    const std::uint32_t one = 0u - bit;  // all ones for a one
    value -= bound & one;
    range = (bound & ~one) | ((range - bound) & one);
    std::uint32_t up = p + (((65536u - p) * rate) >> 16);
    std::uint32_t down = p - ((p * rate) >> 16);
    up = up > 65536u - adaptiveBitFloor ? 65536u - adaptiveBitFloor : up;
    down = down < adaptiveBitFloor ? adaptiveBitFloor : down;
    model.zeroChance = static_cast<std::uint16_t>((up & ~one) | (down & one));
    model.seen = static_cast<std::uint16_t>(model.seen + (model.seen < adaptiveBitMemory ? 1 : 0));
    // The range is 2^13 or more here, so two bytes at most bring it back
    // to 2^24 or more.
    const unsigned shifts = (range < (1u << 24) ? 1u : 0u) + (range < (1u << 16) ? 1u : 0u);
    std::uint32_t next;
    if (read + 2 <= size) {
      next = (std::uint32_t{bytes[read]} << 8) | bytes[read + 1];
    } else {
      next = (std::uint32_t{read < size ? bytes[read] : std::uint8_t{0}} << 8) |
             (read + 1 < size ? bytes[read + 1] : std::uint8_t{0});
    }
    read += shifts;
    value = static_cast<std::uint32_t>(((std::uint64_t{value} << 16) | next) >> (16 - 8 * shifts));
    range <<= 8 * shifts;
    return static_cast<int>(bit);
  }

  // True when the stream was whole: its first byte zero and every byte, and
  // no more, read.
  bool endedCleanly() const { return firstByteZero && read == size; }
};

}  // namespace brenvik
