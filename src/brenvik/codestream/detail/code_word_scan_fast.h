// The AVX2 kernels of scanCodeWords and countWordEnds (see kernel_path.h).
// Both always do the whole work and return true.
#pragma once

#include <brenvik/codestream/code_word_scan.h>

#include <cstddef>
#include <cstdint>

namespace brenvik {

bool scanCodeWordsFast(CodeWordScan& scan, std::size_t from, std::size_t to);

// Stores the count in *ends.
bool countWordEndsFast(const std::uint8_t* bytes, std::size_t count, std::size_t* ends);

}  // namespace brenvik
