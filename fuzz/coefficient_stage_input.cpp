#include "fuzz_inputs.h"

#include <brenvik/coefficient_coding/coefficient_stage.h>
#include <brenvik/detail/little_endian.h>
#include <brenvik/failure.h>

#include <cstdlib>
#include <span>
#include <vector>

namespace brenvik::fuzz {

void runCoefficientStageInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return;
  const int width = static_cast<int>(loadLittleEndian(data, 2) % 257);
  const int height = static_cast<int>(loadLittleEndian(data + 2, 2) % 257);
  const std::span<const std::uint8_t> stage(data + 4, size - 4);
  std::vector<std::uint8_t> code;
  try {
    code = decodeCoefficientStage(stage, width, height, 1);
  } catch (const Failure&) {
    return;
  }
  // A stage that decodes gives the length it claims, and a code stream of
  // the picture's words that the stage carries back unchanged.
  if (code.size() != coefficientStageStreamBytes(stage)) std::abort();
  const std::vector<std::uint8_t> again = encodeCoefficientStage(code, width, height, 1);
  if (decodeCoefficientStage(again, width, height, 1) != code) std::abort();
}

}  // namespace brenvik::fuzz
