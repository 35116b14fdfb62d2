// compare and smooth: the engine's quality and smoothing drivers on BMP files.
#include "commands.h"
#include "engine_calls.h"
#include "output_file.h"
#include "tool_error.h"

#include <brenvik/filters/pixel_smoothing.h>
#include <brenvik/quality/quality.h>

#include <cstdio>

namespace brenvik {

int runCompare(const CompareOptions& options) {
  if (!options.diff.empty()) refuseOverwritingInputs(options.diff, {options.first, options.second});
  const BmpPicture a = loadBmp(options.first);
  BmpPicture b = loadBmp(options.second);
  if (a.width != b.width || a.height != b.height)
    throw ToolError(options.first + " and " + options.second + ": pictures differ in size (" +
                    std::to_string(a.width) + " x " + std::to_string(a.height) + " and " + std::to_string(b.width) +
                    " x " + std::to_string(b.height) + ")");
  // Compare the pictures as shown: rows stored in opposite orders are matched up first.
  if (b.topDown != a.topDown) b = flipRows(b);
  describeBgrPicture(a);
  comparePictures(a.pixels.data(), b.pixels.data(), a.width, a.height);
  std::fflush(stdout);
  if (!options.diff.empty()) saveBmp(options.diff, differencePicture(a, b, options.gain));
  return 0;
}

int runSmooth(const SmoothOptions& options) {
  refuseOverwritingInputs(options.output, {options.input});
  BmpPicture picture = loadBmp(options.input);
  describeBgrPicture(picture);
  if (options.pixels)
    smoothPixelArray(picture.pixels.data(), picture.width, picture.height);
  else
    smoothPicture(picture.pixels.data(), picture.width, picture.height);
  saveBmp(options.output, picture);
  return 0;
}

}  // namespace brenvik
