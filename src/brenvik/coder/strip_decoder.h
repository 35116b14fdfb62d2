// The memory entries' decoder: the picture strip by strip (one block row),
// so that no plane set of the whole picture is made, on several threads.
//
// Per strip: the values of every plane and block position are parsed from
// the cursors of code_cursors.h, dequantized, inverse-transformed block by
// block, and the edge filter runs on a window of rows: the strip before it
// and the first three rows of this strip. The filters are separable, rows
// before columns, and the column pass changes only the rows beside the block
// boundaries (8k and 8k - 1), from windows of five rows: so the window gives
// the last seven rows of the strip before and the first row of this one the
// values the whole-plane filter gives them (its first row, which the
// whole-plane filter decides from the rows above the window, is not used).
// Then the colour transform back and the store, and the rows are handed on.
//
// Threaded, a chunk of strips also decodes the strip above and the one below
// it (a halo, not stored), so the windows at its edges see the same rows as
// everywhere else: the pixels are the same for every thread count.
#pragma once

#include <brenvik/coder/code_cursors.h>
#include <brenvik/coder/coding.h>
#include <brenvik/coder/strip_planes.h>

#include <cstdint>
#include <span>

namespace brenvik {

// Decodes the picture located by `cursors` (which must have no failure) into
// `pixels` (rows of layout.stride bytes) when sink is null, or else hands the
// rows to `sink` on the calling thread, in order.
void decodeStrips(const BlockMatrix& inverse, float step, EdgeFilter filter, std::span<const std::uint8_t> code,
                  const CodeCursors& cursors, const PictureLayout& layout, int threads, std::uint8_t* pixels,
                  const RowSink* sink);

// The same from the picture's coefficients as values (coding.h's
// decodeFromValues) into `pixels`.
void decodeValueStrips(const BlockMatrix& inverse, float step, EdgeFilter filter, const std::int32_t* values,
                       const PictureLayout& layout, int threads, std::uint8_t* pixels);

}  // namespace brenvik
