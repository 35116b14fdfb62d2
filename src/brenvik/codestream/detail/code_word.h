// The pieces of the signed code word (see code_buffer.h) that the plain code
// buffer, the plain coefficient stream and the fast one share: the integer of
// a sample, forming a word from its code number, taking a word from
// codeBuffer, and refilling codeBuffer (internal to the engine).
#pragma once

#include <brenvik/codestream/code_buffer.h>
#include <brenvik/failure.h>

#include <sys/types.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace brenvik {

// Every integer of the code satisfies |v| < 2^30: its code number 2|v| (+1)
// then has at most 31 bits, five groups of seven with three in the last.
constexpr std::int32_t codeValueLimit = std::int32_t{1} << 30;

// The failures of a code word's fifth byte: its top bit set, or more than
// the three bits that are left of a 31-bit code number.
inline constexpr char longCodeWord[] = "code word longer than five bytes";
inline constexpr char wideCodeWord[] = "code word out of range";

// The signed code: integer v (|v| < 2^30) has code number 2v when v >= 0
// and 2|v| + 1 when v < 0; an odd code number u stands for -(u >> 1), an
// even one for u >> 1 (so 1 reads as 0, although no writer forms it).
inline std::uint32_t codeNumberOf(std::int32_t v) {
  return v >= 0 ? 2u * static_cast<std::uint32_t>(v) : 1u + 2u * static_cast<std::uint32_t>(-v);
}
inline std::int32_t valueOfCodeNumber(std::uint32_t u) {
  return (u & 1u) ? -static_cast<std::int32_t>(u >> 1) : static_cast<std::int32_t>(u >> 1);
}

// The integer of a coefficient: floor(x + 0.5). x + 0.5 is exact in double
// for every float, so halves go up. The range is checked on the double,
// before any conversion to int. False, with *value untouched, for a sample
// outside it (or not a number).
inline bool integerOfCoefficient(float x, std::int32_t* value) {
  const double rounded = std::floor(static_cast<double>(x) + 0.5);
  if (!(std::fabs(rounded) < static_cast<double>(codeValueLimit))) return false;
  *value = static_cast<std::int32_t>(rounded);
  return true;
}

// The same, a sample without an integer failing with "coefficient out of
// range".
inline std::int32_t coefficientOf(float x) {
  std::int32_t value;
  if (!integerOfCoefficient(x, &value)) reportFailure("coefficient out of range");
  return value;
}

// Hands the bytes of code number u's code word to put(byte), least
// significant group first.
template <typename Put>
inline void formCodeWord(std::uint32_t u, Put&& put) {
  do {
    std::uint8_t b = static_cast<std::uint8_t>(u & 0x7Fu);
    u >>= 7;
    if (u != 0) b |= 0x80u;
    put(b);
  } while (u != 0);
}

// The code word of code number u at p (room for five bytes needed); returns
// its length.
inline int putCodeWord(std::uint8_t* p, std::uint32_t u) {
  int n = 0;
  formCodeWord(u, [&](std::uint8_t b) { p[n++] = b; });
  return n;
}

// The value of the code word at `at`, which has been checked to be a whole
// word of at most five bytes and 31 bits; `at` moves past it.
inline std::int32_t takeCheckedCodeWord(const std::uint8_t*& at) {
  std::uint32_t u = 0;
  int shift = 0;
  std::uint8_t byte;
  do {
    byte = *at++;
    u |= static_cast<std::uint32_t>(byte & 0x7Fu) << shift;
    shift += 7;
  } while (byte & 0x80u);
  return valueOfCodeNumber(u);
}

// Refills codeBuffer from the file's current position, at most 1024 bytes
// and never beyond codeFileEnd, with the failures of fillCodeBuffer (and
// one when the position cannot be asked for). The buffer is marked empty
// first, so that after a failure no byte of an earlier refill can be taken
// again.
void refillCodeBuffer(int file, const char* context);

// Fills codeBuffer from the file, which stands at `position`: at most 1024
// bytes and never beyond codeFileEnd. codeBuffer must already be marked
// empty (lastReadCount 0, codePos 1024), so that after a failure no byte of
// an earlier refill can be taken again. Returns the number of bytes read. A
// read that reports an error fails with "<context>: <the system's reason>"
// ("cannot read the code file: ..." for an empty context); nothing left to
// read fails with "code file ends inside a picture".
std::int32_t fillCodeBuffer(int file, off_t position, const char* context);

// Takes one code word from `buffer` (codeBuffer, or a reader's own buffer),
// calling refill() whenever the buffer is used up (at 1024 and where the last
// refill ended), stores its value in *value and returns the number of bytes
// the word had, with the failures of readSignedCode.
template <typename Refill>
inline int takeCodeWord(CodeBuffer& buffer, Refill&& refill, std::int32_t* value) {
  std::uint32_t u = 0;
  int shift = 0;
  int count = 0;
  for (;;) {
    // A short refill leaves no valid bytes beyond lastReadCount.
    if (buffer.codePos < 0 || buffer.codePos >= codeBufferSize || buffer.codePos >= buffer.lastReadCount) refill();
    const std::uint8_t b = buffer.codeBytes[static_cast<std::size_t>(buffer.codePos)];
    ++buffer.codePos;
    ++count;
    const std::uint32_t group = b & 0x7Fu;
    if (count == 5) {
      if (b & 0x80u) reportFailure(longCodeWord);
      // The fifth group carries bits 28..30 of a 31-bit code number.
      if (group > 0x07u) reportFailure(wideCodeWord);
    }
    u |= group << shift;
    if (!(b & 0x80u)) break;
    shift += 7;
  }
  *value = valueOfCodeNumber(u);
  return count;
}

}  // namespace brenvik
