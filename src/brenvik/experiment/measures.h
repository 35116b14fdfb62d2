// What one coding of a picture costs and gives: code bytes, the same after
// the zstd stage, the zero-order entropy of the coefficients, PSNR and time.
#pragma once

#include <brenvik/coder/coding.h>

#include <array>
#include <cstdint>
#include <span>

namespace brenvik {

struct PictureMeasures {
  std::uint64_t pixels = 0;     // width x height
  std::uint64_t codeBytes = 0;  // the code stream
  std::uint64_t zstdBytes = 0;  // the code stream after the zstd stage
  // The zero-order entropy of the integers, per plane and block position
  // (codeStreamEntropyBits): the bits an ideal coder of each position's
  // values on its own would need.
  double entropyBits = 0;
  std::array<double, 3> psnr{};  // Y, Cb, Cr as comparePicturePsnr gives them
  double encodeSeconds = 0;      // encodeToMemory
  double decodeSeconds = 0;      // decodeFromMemory
};

// (6 Y + Cb + Cr) / 8: the combined PSNR, which weighs the luma as the eye
// does (+infinity when one of the three is).
double combinedPsnr(const std::array<double, 3>& psnr);

// Codes the picture with the settings, decodes it and measures both, the
// stream compressed at zstdLevel. Failures of the coders go through the
// failure path.
PictureMeasures measurePicture(const CodingSettings& settings, const std::uint8_t* pixels, int width, int height,
                               int bitCount, int zstdLevel);

// The sum, over the three planes and the 64 block positions, of
// N * H(values), H the entropy in bits of the empirical distribution of the
// position's N integers in the code (a width x height picture's stream).
double codeStreamEntropyBits(std::span<const std::uint8_t> code, int width, int height);

}  // namespace brenvik
