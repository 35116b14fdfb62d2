// What one coding of a picture costs and gives: code bytes, the same after
// the zstd stage, the zero-order entropy of the coefficients, PSNR and time.
#pragma once

#include <brenvik/coder/coding.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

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

// ---- Structural similarity of the luma (Z. Wang, A. C. Bovik, H. R. Sheikh,
// E. P. Simoncelli, "Image quality assessment: from error visibility to
// structural similarity", 2004; Z. Wang, E. P. Simoncelli, A. C. Bovik,
// "Multi-scale structural similarity for image quality assessment", 2003).
//
// A plane here is width x height samples, row after row, in double. The
// local means, variances and covariance come from an 11 x 11 Gaussian window
// (sigma 1.5, the weights normalised to sum 1; separable), the variances with
// the population normalisation; C1 = (0.01 * 255)^2, C2 = (0.03 * 255)^2.
// The map is evaluated where the window lies wholly inside the plane
// (width - 10 by height - 10 positions) and averaged there: the same value
// as scikit-image's structural_similarity(gaussian_weights=True, sigma=1.5,
// use_sample_covariance=False, data_range=255), which crops that border.

struct LumaPlane {
  int width = 0;
  int height = 0;
  std::vector<double> samples;  // width * height, row after row
};

// The mean SSIM of two planes of one size; NaN when a side is under 11.
double structuralSimilarity(const LumaPlane& first, const LumaPlane& second);

// MS-SSIM over five scales with the published weights 0.0448, 0.2856,
// 0.3001, 0.2363, 0.1333: the mean contrast-structure term at scales 1-4 and
// the mean SSIM at scale 5, each raised to its weight (a negative mean
// counts as 0), multiplied. Each scale after the first halves the plane by
// averaging 2 x 2 samples (an odd last row or column is dropped). NaN when
// the fifth scale is under 11 samples a side (a plane under 176 x 176).
double multiScaleStructuralSimilarity(const LumaPlane& first, const LumaPlane& second);

// The Y plane of a BMP pixel array (24 or 32 bits, rows of the depth's row
// stride, in the array's order) as comparePicturePsnrAtDepth computes it:
// the engine's forward colour matrix on the float planes.
LumaPlane lumaPlane(const std::uint8_t* pixels, int width, int height, int bitCount);

// SSIM and MS-SSIM of the Y planes of two pixel arrays.
struct SimilarityMeasures {
  double ssim = 0;
  double msSsim = 0;
};
SimilarityMeasures compareLuma(const std::uint8_t* first, const std::uint8_t* second, int width, int height,
                               int bitCount);

// The sum, over the three planes and the 64 block positions, of
// N * H(values), H the entropy in bits of the empirical distribution of the
// position's N integers in the code (a width x height picture's stream).
double codeStreamEntropyBits(std::span<const std::uint8_t> code, int width, int height);

}  // namespace brenvik
