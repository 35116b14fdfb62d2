// The per-byte step of the code word scan (code_word_scan.h), which the
// plain scan runs for every byte and the fast one for the bytes it does not
// take 64 at a time (internal to the engine).
#pragma once

#include <brenvik/codestream/code_word_scan.h>
#include <brenvik/codestream/detail/code_word.h>

#include <cstddef>
#include <cstdint>

namespace brenvik {

// Group nextGroup begins at `position`.
inline void noteGroupStart(CodeWordScan& scan, std::size_t position) {
  scan.starts[scan.nextGroup] = position;
  ++scan.nextGroup;
  scan.nextTarget += scan.groupWords;
}

// Takes byte i as the sequential reader does. True when the pass is over
// (finished or failed).
inline bool takeScannedByte(CodeWordScan& scan, std::size_t i) {
  const std::uint8_t b = scan.code[i];
  if (++scan.run == 5) {
    if (b & 0x80u) {
      scan.failure = longCodeWord;
      return true;
    }
    if ((b & 0x7Fu) > 0x07u) {
      scan.failure = wideCodeWord;
      return true;
    }
  }
  if (b & 0x80u) return false;
  scan.run = 0;
  ++scan.words;
  if (scan.words == scan.wordsNeeded) {
    scan.used = i + 1;
    scan.finished = true;
    return true;
  }
  if (scan.words == scan.nextTarget) noteGroupStart(scan, i + 1);
  return false;
}

}  // namespace brenvik
