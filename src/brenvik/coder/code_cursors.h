// Where each strip of each block-position stream starts in a picture's code.
//
// A plane's stream holds, for block position (u, v) = k, the code words of
// that position in every block, block row by block row. One pass over the
// code counts the word ends (bytes with the top bit clear) and records the
// byte at which each group of blocksAcross words, (64 * plane + k) *
// rowsOfBlocks + blockRow, begins: a cursor per plane, position and strip,
// from which strips can be parsed in any order.
//
// The pass also decides the failures of the descriptor decoder, as it meets
// them: a code with fewer bytes than the picture has words ends inside the
// picture ("code file ends inside a picture") before any word is looked
// at; otherwise, in byte order, a code word whose fifth byte has its top bit
// set ("code word longer than five bytes") or carries more than three bits
// ("code word out of range"), and a code that ends before the picture's last
// word. Bytes after the picture's last word are not looked at.
#pragma once

#include <brenvik/coder/strip_planes.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace brenvik {

struct CodeCursors {
  // The failure text, or nullptr when the code holds the whole picture.
  const char* failure = nullptr;
  // Bytes of the picture's code (the offset just past its last word).
  std::size_t used = 0;
  // The first byte of group (64 * plane + k) * rowsOfBlocks + blockRow.
  std::vector<std::size_t> starts;
};

// Scans `code` for a picture of three planes with the layout's blocks. The
// starts are made only for a code that can hold the picture (a byte or more
// per word), so that their storage is bounded by the code's size.
//
// A large code is scanned in segments on up to `threads` threads (see
// coding_threads.h): one pass counts the word ends of every segment, a
// second goes through each segment as the single pass would, knowing the
// words before it. `segments` sets their number (0: about four a thread for
// a code of a megabyte or more, else one); the result is the same for every
// number.
CodeCursors locateCode(std::span<const std::uint8_t> code, const PictureLayout& layout, int threads = 1,
                       int segments = 0);

}  // namespace brenvik
