// The AVX2 kernels of writeCoefficients and readCoefficients (see
// kernel_path.h), called only with valid arguments (component count, plane
// sizes, buffer position checked) on a usable fast path. writeCoefficientsFast
// always does the whole work; readCoefficientsFast returns false, having done
// nothing, for a file without a position; the caller then runs the plain
// path.
#pragma once

#include <brenvik/codestream/coefficient_stream.h>
#include <brenvik/planes/plane_set.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brenvik {

bool writeCoefficientsFast(int file, PlaneSet& planeSet, int componentCount);

bool readCoefficientsFast(int file, PlaneSet& planeSet, int componentCount);
// The same reading from any source of code words (see readCoefficients).
bool readCoefficientsFast(CodeBuffer& buffer, const CodeRefill& refill, PlaneSet& planeSet, int componentCount);

// The kernels of appendRowCodeWords and parseRowCodeWords. The first
// returns false, having moved no pointer, when a sample has no code word;
// the second always does the whole work.
bool appendRowCodeWordsFast(const float* row, int blocksAcross, std::uint8_t* out[8]);
bool parseRowCodeWordsFast(const std::uint8_t* words[8], const std::uint8_t* end, int blocksAcross, float* row,
                           std::vector<float>& values);

}  // namespace brenvik
