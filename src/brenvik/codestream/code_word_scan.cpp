#include <brenvik/codestream/code_word_scan.h>

#include <brenvik/codestream/detail/code_word_scan_fast.h>
#include <brenvik/codestream/detail/code_word_scan_steps.h>
#include <brenvik/kernel_path.h>

namespace brenvik {

void startCodeWordScan(CodeWordScan& scan, std::size_t from, std::size_t wordsBefore) {
  scan.words = wordsBefore;
  scan.nextGroup = wordsBefore / scan.groupWords + 1;
  scan.nextTarget = scan.nextGroup * scan.groupWords;
  // The bytes just before that continue a word, up to four: a fifth would
  // have ended the pass before.
  scan.run = 0;
  while (scan.run < 4 && static_cast<std::size_t>(scan.run) < from &&
         (scan.code[from - 1 - static_cast<std::size_t>(scan.run)] & 0x80u))
    ++scan.run;
}

void scanCodeWords(CodeWordScan& scan, std::size_t from, std::size_t to) {
  if (fastKernelsUsable() && scanCodeWordsFast(scan, from, to)) return;
  for (std::size_t i = from; i < to; ++i)
    if (takeScannedByte(scan, i)) return;
}

std::size_t countWordEnds(const std::uint8_t* bytes, std::size_t count) {
  std::size_t ends = 0;
  if (fastKernelsUsable() && countWordEndsFast(bytes, count, &ends)) return ends;
  for (std::size_t i = 0; i < count; ++i) ends += (bytes[i] & 0x80u) == 0;
  return ends;
}

}  // namespace brenvik
