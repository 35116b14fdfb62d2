#include <brenvik/io/crc32c.h>

#include <brenvik/io/detail/crc32c_paths.h>
#include <brenvik/kernel_path.h>

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace brenvik {

namespace {

// Slicing by eight: table[k][b] is the CRC of byte b followed by k zero bytes.
constexpr std::array<std::array<std::uint32_t, 256>, 8> tables = [] {
  std::array<std::array<std::uint32_t, 256>, 8> t{};
  for (std::uint32_t b = 0; b < 256; ++b) {
    std::uint32_t c = b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (c & 1 ? 0x82F63B78u : 0);
    t[0][b] = c;
  }
  for (std::uint32_t b = 0; b < 256; ++b)
    for (int k = 1; k < 8; ++k) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
  return t;
}();

// The product of a 32 x 32 matrix over GF(2) (its columns) and a vector.
std::uint32_t gf2Times(const std::uint32_t* matrix, std::uint32_t vector) {
  std::uint32_t sum = 0;
  for (; vector != 0; vector >>= 1, ++matrix)
    if (vector & 1) sum ^= *matrix;
  return sum;
}

void gf2Square(std::uint32_t* square, const std::uint32_t* matrix) {
  for (int n = 0; n < 32; ++n) square[n] = gf2Times(matrix, matrix[n]);
}

}  // namespace

std::uint32_t crc32cCombine(std::uint32_t crcA, std::uint32_t crcB, std::uint64_t lengthB) {
  if (lengthB == 0) return crcA;
  // odd: the operator of one zero bit; squared, of two, four, ... bits.
  std::uint32_t even[32], odd[32];
  odd[0] = 0x82F63B78u;
  for (int n = 1; n < 32; ++n) odd[n] = std::uint32_t{1} << (n - 1);
  gf2Square(even, odd);  // two zero bits
  gf2Square(odd, even);  // four
  // Applies lengthB zero bytes to crcA, one power of two at a time.
  do {
    gf2Square(even, odd);
    if (lengthB & 1) crcA = gf2Times(even, crcA);
    lengthB >>= 1;
    if (lengthB == 0) break;
    gf2Square(odd, even);
    if (lengthB & 1) crcA = gf2Times(odd, crcA);
    lengthB >>= 1;
  } while (lengthB != 0);
  return crcA ^ crcB;
}

std::uint32_t crc32cByTables(std::uint32_t crc, const std::uint8_t* bytes, std::size_t size) {
  std::uint32_t c = ~crc;
  while (size >= 8) {
    const std::uint32_t low = c ^ (std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                                   std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24);
    c = tables[7][low & 0xFF] ^ tables[6][(low >> 8) & 0xFF] ^ tables[5][(low >> 16) & 0xFF] ^ tables[4][low >> 24] ^
        tables[3][bytes[4]] ^ tables[2][bytes[5]] ^ tables[1][bytes[6]] ^ tables[0][bytes[7]];
    bytes += 8;
    size -= 8;
  }
  while (size-- > 0) c = (c >> 8) ^ tables[0][(c ^ *bytes++) & 0xFF];
  return ~c;
}

#if defined(__x86_64__)
bool crc32cInstructionUsable() {
  static const bool usable = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.2") != 0;
  }();
  return usable;
}

__attribute__((target("sse4.2"))) std::uint32_t crc32cByInstruction(std::uint32_t crc, const std::uint8_t* bytes,
                                                                    std::size_t size) {
  std::uint64_t c = ~crc;
  for (; size >= 8; size -= 8, bytes += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);  // little-endian: the first byte in the low bits, as the tables take it
    c = _mm_crc32_u64(c, word);
  }
  std::uint32_t c32 = static_cast<std::uint32_t>(c);
  for (; size > 0; --size) c32 = _mm_crc32_u8(c32, *bytes++);
  return ~c32;
}
#else
bool crc32cInstructionUsable() { return false; }
std::uint32_t crc32cByInstruction(std::uint32_t crc, const std::uint8_t* bytes, std::size_t size) {
  return crc32cByTables(crc, bytes, size);
}
#endif

// The instruction is a fast kernel like the engine's: taken on the fast path
// only, so that a plain build, or a test that selects the plain path, runs
// the tables.
std::uint32_t crc32c(std::uint32_t crc, const std::uint8_t* bytes, std::size_t size) {
  if (BRENVIK_FAST_KERNELS && kernelPath() == KernelPath::fast && crc32cInstructionUsable())
    return crc32cByInstruction(crc, bytes, size);
  return crc32cByTables(crc, bytes, size);
}

}  // namespace brenvik
