// The code file and the one buffer through which it is written and read.
//
// Code file format
// ----------------
// A code file is a plain concatenation of code words: no header, no
// dimensions, no separators, no alignment and no end mark. The reader must
// know how many integers to take (see coefficient_stream.h for which integers
// a coded picture holds and in which order). Coded pictures, or other data,
// may stand before and after a code in the same file.
//
// One code word holds one signed integer v with |v| < 2^30:
//
//   1. v becomes the code number u = 2v for v >= 0 and u = 1 - 2v (that is
//      2|v| + 1) for v < 0:  0 -> 0, 1 -> 2, -1 -> 3, 63 -> 126, -63 -> 127,
//      64 -> 128. Odd numbers from 3 up carry the negative values; 1 is never
//      written and reads as 0.
//   2. u is cut into 7-bit groups, least significant group first. Each group
//      is one byte: the group in bits 0..6, bit 7 set when another byte
//      follows and clear in the last byte. u = 0 is the single byte 0x00.
//
//        v        bytes (hex)
//        0        00
//        1        02
//        -1       03
//        64       80 01
//        -64      81 01
//        8191     FE 7F
//        8192     80 80 01
//        2^30-1   FE FF FF FF 07
//
//   3. u fits in 31 bits, so a code word is 1 to 5 bytes long (u below 2^7:
//      one byte, 2^14: two, 2^21: three, 2^28: four, else five), and the
//      fifth byte, if any, is at most 0x07.
//
// Buffering
// ---------
// All traffic goes through the process-wide 1024-byte codeBuffer. Writing,
// the buffer is written out lazily, 1024 bytes at a time, only when a byte
// has to be stored into a full buffer; whoever ends a stream writes out the
// rest (writeCoefficients does so after each plane). Reading, a refill asks
// the file for its position and reads at most 1024 bytes, never beyond
// codeFileEnd; the bytes read ahead are accounted for by the decoder, which
// moves the file back by lastReadCount - codePos when a picture ends.
//
// Failures end the process through reportFailure ("Error: <text>\n", exit
// status 1): a write that reports an error (with the caller's context
// text), a read that reports one (with the reason, see readSignedCode), a
// value outside the range above, a code file that ends inside a code word, a
// code word of more than five bytes or above 31 bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace brenvik {

// Size of the staging area: every buffer write-out writes exactly this many
// bytes, every refill reads at most this many.
inline constexpr std::int32_t codeBufferSize = 1024;

struct CodeBuffer {
  std::array<std::uint8_t, codeBufferSize> codeBytes;
  // Index of the next byte to take (reading) or to fill (writing). 1024 means
  // "used up, refill first" when reading and "full, write out first" when
  // writing. Nothing marks the direction: the encoder sets 0 before it
  // writes, the decoder 1024 before it reads.
  std::int32_t codePos;
  // Length in bytes of the code file being read; set by the decoder.
  std::int32_t codeFileEnd;
  // Bytes delivered by the last refill. Bytes of codeBytes at and beyond this
  // index are never taken.
  std::int32_t lastReadCount;
};

// The failure of a code file that ends before the picture does.
inline constexpr const char* truncatedCodeFile = "code file ends inside a picture";

// Zero in every member at process start. One stream at a time.
extern CodeBuffer codeBuffer;

// The failure context of a buffer write-out while code words are stored.
inline constexpr const char* codeWordWriteContext = "Write error\n";

// Appends v's code word to the stream. A buffer write-out that reports an
// error fails with `context`; |v| >= 2^30 fails with "coefficient out of
// range" before any byte is stored.
void writeSignedCode(int file, std::int32_t v, const char* context);

// Appends n bytes of formed code words to the stream, as writeSignedCode
// stores them one by one: only a byte that meets a full buffer writes it
// out (a failure then with `context`).
void storeCodeBytes(int file, const std::uint8_t* bytes, std::size_t n, const char* context);

// Writes the codePos bytes waiting in codeBytes to the file in one write
// (also when there are none) and sets codePos to 0. A write that reports an
// error fails with `context`; a short write is continued, so that no byte is
// lost silently (a full disk then shows up as an error).
void flushCodeBuffer(int file, const char* context);

// Takes one code word from the stream, stores its value in *value and returns
// the number of bytes the word had (1 to 5). A refill read that reports an
// error fails with `context` and the system's reason ("<context>: <reason>",
// "cannot read the code file: <reason>" for an empty context); a file that ends inside the word fails with
// "code file ends inside a picture"; an over-long word fails with "code word
// longer than five bytes" and one above 31 bits with "code word out of range".
int readSignedCode(int file, std::int32_t* value, const char* context);

}  // namespace brenvik
