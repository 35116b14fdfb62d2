// A pass over a code's words without taking their values: which bytes end a
// word (the top bit clear), where every group of `groupWords` words begins,
// and the failures of the descriptor decoder in the order it meets them.
//
// The pass can start at any byte of the code, given the number of word ends
// before that byte (countWordEnds over the bytes before it): the bytes just
// before it that continue a word are part of the pass's state, so a code cut
// into segments, each scanned on its own, gives every segment the results a
// single pass from the first byte gives there. The coder's cursors
// (coder/code_cursors.h) are such a pass on one or more threads.
//
// Failures, in byte order: a fifth byte of a word with its top bit set
// ("code word longer than five bytes") or carrying more than three bits
// ("code word out of range"). The pass ends at the end of word wordsNeeded;
// bytes after it are not looked at.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brenvik {

struct CodeWordScan {
  // Given by the caller.
  const std::uint8_t* code = nullptr;  // the code from its first byte
  // starts[g]: the first byte of group g (words g * groupWords ..), written
  // for the groups that begin inside the bytes scanned.
  std::size_t* starts = nullptr;
  std::size_t groupWords = 1;
  std::size_t wordsNeeded = 0;  // the word at whose end the pass is over
  // The state between bytes.
  std::size_t words = 0;       // word ends seen
  int run = 0;                 // bytes of the current, unfinished word (up to 5)
  std::size_t nextGroup = 1;   // the group whose start comes next
  std::size_t nextTarget = 0;  // the word count at which it starts
  // The outcome.
  const char* failure = nullptr;
  std::size_t used = 0;  // the byte after word wordsNeeded, once finished
  bool finished = false;
};

// Makes `scan` ready to go on at byte `from` after `wordsBefore` word ends,
// fewer than wordsNeeded (a scan starts before the last word it needs).
// starts must have room for wordsNeeded / groupWords + 1 entries.
void startCodeWordScan(CodeWordScan& scan, std::size_t from, std::size_t wordsBefore);

// Takes bytes from .. to - 1 of the code, or fewer: it stops once the pass
// is over (finished, or failed).
void scanCodeWords(CodeWordScan& scan, std::size_t from, std::size_t to);

// True once the scan has finished or failed.
inline bool codeWordScanOver(const CodeWordScan& scan) { return scan.finished || scan.failure != nullptr; }

// The word ends (bytes with the top bit clear) among `count` bytes.
std::size_t countWordEnds(const std::uint8_t* bytes, std::size_t count);

}  // namespace brenvik
