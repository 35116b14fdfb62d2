// compare and smooth: the engine's quality and smoothing drivers on picture files.
#include "command_line.h"
#include "engine_calls.h"
#include "input_file.h"
#include "picture_files.h"
#include "tool_error.h"

#include <brenvik/experiment/measures.h>
#include <brenvik/experiment/picture_metrics.h>
#include <brenvik/filters/pixel_smoothing.h>
#include <brenvik/io/output_file.h>
#include <brenvik/quality/quality.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <memory>

namespace brenvik {

namespace {

// Filled in by the command-line parser and read by runCompare once parsing is done; the initial
// values here are what an option left out means.
struct CompareOptions {
  std::string first;
  std::string second;
  std::string diff;  // when set, the amplified difference picture goes here
  std::string format;
  int gain = 8;
  bool metrics = false;       // labelled measures instead of the PSNR line
  bool failIfDiffer = false;  // exit status 1 when the pictures differ
  std::uint64_t maxPixels = defaultMaxPixels;
};

// The parser's target for smooth, as CompareOptions is for compare.
struct SmoothOptions {
  std::string input;
  std::string output;
  std::string format;
  bool pixels = false;  // smoothPixelArray instead of smoothPicture
  std::uint64_t maxPixels = defaultMaxPixels;
};

// Loads both pictures, brings them to one row order, prints the measures, then saves the
// difference picture if asked for. The return value is the exit status.
int runCompare(const CompareOptions& options) {
  // Standard input can be read only once, so a second load from it would find nothing left.
  if (isStandardStream(options.first) && isStandardStream(options.second))
    throw ToolError("standard input can be only one of the two pictures");
  // Settled before any picture is read, so that an unusable extension fails at once. Without
  // --diff the value is only a filler that goes unused.
  const PictureFormat diffFormat =
      options.diff.empty() ? PictureFormat::bmp : outputFormat(options.diff, options.format);
  // The false is mustFitCode: compare codes nothing, so only the pixel limit applies.
  const BmpPicture a = loadPicture(options.first, {options.maxPixels, false});
  BmpPicture b = loadPicture(options.second, {options.maxPixels, false});
  // Everything below walks both pixel arrays with the width and height of the first, so unequal
  // sizes must stop here.
  if (a.width != b.width || a.height != b.height)
    throw ToolError(inputName(options.first) + " and " + inputName(options.second) + ": pictures differ in size (" +
                    std::to_string(a.width) + " x " + std::to_string(a.height) + " and " + std::to_string(b.width) +
                    " x " + std::to_string(b.height) + ")");
  // Compare the pictures as shown: rows stored in opposite orders are matched up first.
  if (b.topDown != a.topDown) b = flipRows(b);
  // Describing the first picture is enough: the second has the same size and, by now, the same row
  // order.
  describeBgrPicture(a);
  const auto psnr = engineCall(inputName(options.first),
                               [&] { return comparePicturePsnr(a.pixels.data(), b.pixels.data(), a.width, a.height); });
  // The PSNR line (or the labelled measures) is the result; when standard
  // output carries the difference picture, it goes to standard error (a
  // note there, which a quiet run leaves out).
  FILE* const results = isStandardStream(options.diff) ? (quietRun() ? nullptr : stderr) : stdout;
  const std::size_t stride = bgrRowStride(static_cast<std::uint64_t>(a.width));
  // Counted even when nothing will be printed, because the exit status below depends on it.
  const std::uint64_t differing = differingSamples(a.pixels.data(), b.pixels.data(), a.width, a.height, stride);
  if (results && options.metrics) {
    // The names follow the order of the values in psnr, which are long double and therefore need
    // the L in the format.
    static const char* const names[] = {"Y", "Cb", "Cr"};
    for (std::size_t i = 0; i < 3; ++i) std::fprintf(results, "PSNR %s: %.4Lf\n", names[i], psnr[i]);
    std::fprintf(results, "PSNR RGB: %.4f\n", rgbPsnr(a.pixels.data(), b.pixels.data(), a.width, a.height, stride));
    // SSIM needs an 11 x 11 window inside the picture, MS-SSIM that at its
    // fifth scale.
    const SimilarityMeasures similarity = compareLuma(a.pixels.data(), b.pixels.data(), a.width, a.height, 24);
    // NaN marks a measure that could not be computed for a picture this small; it is reported as
    // n/a rather than printed as a number.
    if (std::isnan(similarity.ssim))
      std::fprintf(results, "SSIM Y: n/a (needs 11 x 11 pixels)\n");
    else
      std::fprintf(results, "SSIM Y: %.6f\n", similarity.ssim);
    if (std::isnan(similarity.msSsim))
      std::fprintf(results, "MS-SSIM Y: n/a (needs 176 x 176 pixels)\n");
    else
      std::fprintf(results, "MS-SSIM Y: %.6f\n", similarity.msSsim);
    // Three samples per pixel, multiplied in 64 bits: 40000 x 40000 pixels give 4,800,000,000
    // samples, more than 32 bits hold.
    std::fprintf(results, "differing samples: %" PRIu64 " of %" PRIu64 "\n", differing,
                 3 * static_cast<std::uint64_t>(a.width) * static_cast<std::uint64_t>(a.height));
  } else if (results == stdout) {
    printPsnrLine(psnr, 3);
  } else if (results) {
    // Reached only when results is stderr, that is, when the difference picture takes standard
    // output.
    for (int i = 0; i < 3; ++i) std::fprintf(results, "PSNR(%d)=%5.2Lf ", i, psnr[static_cast<std::size_t>(i)]);
    std::fprintf(results, "\n");
  }
  // Pushes the measures out before the difference picture is written, since that step can still
  // fail and throw.
  std::fflush(stdout);
  // Needs the flipped b from above, because differencePicture pairs the bytes by index alone.
  if (!options.diff.empty()) savePicture(options.diff, differencePicture(a, b, options.gain), diffFormat);
  // Tested last, so that --diff still leaves its picture behind when the run ends with status 1.
  if (options.failIfDiffer && differing > 0) {
    printToolMessage(inputName(options.first) + " and " + inputName(options.second) + ": pictures differ in " +
                     std::to_string(differing) + " of " +
                     std::to_string(3 * static_cast<std::uint64_t>(a.width) * static_cast<std::uint64_t>(a.height)) +
                     " samples");
    return 1;
  }
  return 0;
}

// Holds one picture throughout: it is loaded, smoothed and saved as the same object, with its size
// and row order unchanged.
int runSmooth(const SmoothOptions& options) {
  // As in runCompare, a bad output name is refused before the input is read.
  const PictureFormat format = outputFormat(options.output, options.format);
  BmpPicture picture = loadPicture(options.input, {options.maxPixels, false});
  describeBgrPicture(picture);
  // Both smoothers work in place on the pixel array, so there is no result to collect from the
  // call.
  engineCall(inputName(options.input), [&] {
    if (options.pixels)
      smoothPixelArray(picture.pixels.data(), picture.width, picture.height);
    else
      smoothPicture(picture.pixels.data(), picture.width, picture.height);
  });
  savePicture(options.output, picture, format);
  return 0;
}

}  // namespace

void addCompareCommand(CLI::App& app) {
  // The parser writes into these options and the callback reads them, both after this function has
  // returned. The callback's copy of the shared pointer keeps them alive until then; a local
  // object would leave dangling references.
  const auto options = std::make_shared<CompareOptions>();
  CLI::App* command = addCommand(app, "compare", "Print the PSNR of Y, Cb and Cr between two pictures",
                                 [options] { return runCompare(*options); });
  // Positional arguments are filled in the order they are added, so first must come before second.
  addInput(command, "first", options->first, "BMP or PNG file");
  addInput(command, "second", options->second, "BMP or PNG file of the same size");
  command->add_flag(
      "--metrics", options->metrics,
      "Print labelled measures instead of the PSNR line: 'PSNR Y: ', 'PSNR Cb: ', 'PSNR Cr: ' (the "
      "line's three), 'PSNR RGB: ' (one PSNR over the R, G and B samples together, peak 255, as "
      "ImageMagick's compare -metric PSNR gives it), 'SSIM Y: ', 'MS-SSIM Y: ' and 'differing samples: N of M'");
  command->add_flag("--fail-if-differ", options->failIfDiffer,
                    "Exit with status 1 (and say so) when the pictures differ in any sample");
  // Not required: an empty path is how runCompare knows that no difference picture is wanted. It
  // has to be added before the options below, because needs() looks up --diff by name as it is
  // called.
  addOutput(command, "--diff", options->diff, "Also write the absolute differences, amplified, as a picture");
  // Both shape the difference picture only.
  addIntOption(command, "--gain", options->gain, "Amplification of the difference picture (default 8)", 1, 255,
               "a whole number from 1 to 255")
      ->needs("--diff");
  // Without --diff there is no output whose format could be chosen, so the parser refuses --format
  // on its own.
  addPictureFormat(command, options->format)->needs("--diff");
  addMaxPixels(command, options->maxPixels);
}

void addSmoothCommand(CLI::App& app) {
  // Shared with the callback for the same lifetime reason as in addCompareCommand.
  const auto options = std::make_shared<SmoothOptions>();
  CLI::App* command = addCommand(app, "smooth", "Smooth a picture", [options] { return runSmooth(*options); });
  addInput(command, "input", options->input, "BMP or PNG file");
  // Required, unlike the output of compare, because smooth has no other result. The format option
  // below therefore needs no condition.
  addOutput(command, "output", options->output, "BMP or PNG file to write (by its extension)")->required();
  command->add_flag("--pixels", options->pixels,
                    "Smooth the pixel bytes directly instead of limited smoothing in Y, Cb, Cr");
  addPictureFormat(command, options->format);
  addMaxPixels(command, options->maxPixels);
}

}  // namespace brenvik
