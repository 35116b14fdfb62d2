/*
 * Both functions walk the rows by the caller's stride and compare the bytes of two pictures, so
 * they need no knowledge of channel order, only that it is the same in both. No state is kept
 * between calls.
 */
#include <brenvik/experiment/picture_metrics.h>

#include <cmath>
#include <limits>

namespace brenvik {

double rgbPsnr(const std::uint8_t* first, const std::uint8_t* second, int width, int height, std::size_t stride) {
  // The squared differences summed exactly in 64 bits: at most 65025 per
  // sample, so 2^63 holds over 10^14 samples.
  std::uint64_t sum = 0;
  for (int r = 0; r < height; ++r) {
    const std::uint8_t* a = first + static_cast<std::size_t>(r) * stride;
    const std::uint8_t* b = second + static_cast<std::size_t>(r) * stride;
    for (std::size_t i = 0; i < 3 * static_cast<std::size_t>(width); ++i) {
      const int d = int{a[i]} - int{b[i]};
      sum += static_cast<std::uint64_t>(d * d);
    }
  }
  // Also covers pictures without samples, which would otherwise divide 0 by 0 below.
  if (sum == 0) return std::numeric_limits<double>::infinity();
  const double samples = 3.0 * static_cast<double>(width) * static_cast<double>(height);
  // 65025 is 255 squared. If every sample differs by 1, the sum equals the sample count and the
  // result is 10 log10(65025), about 48.13 dB.
  return 10.0 * std::log10(65025.0 * samples / static_cast<double>(sum));
}

std::uint64_t differingSamples(const std::uint8_t* first, const std::uint8_t* second, int width, int height,
                               std::size_t stride) {
  std::uint64_t count = 0;
  for (int r = 0; r < height; ++r) {
    const std::uint8_t* a = first + static_cast<std::size_t>(r) * stride;
    const std::uint8_t* b = second + static_cast<std::size_t>(r) * stride;
    for (std::size_t i = 0; i < 3 * static_cast<std::size_t>(width); ++i) count += a[i] != b[i] ? 1 : 0;
  }
  return count;
}

}  // namespace brenvik
