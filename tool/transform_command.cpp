// transform: a block transform shown: its forward matrix, how far it is from
// inverting its inverse and from orthogonal, and, with --image, its 64 basis
// images as one picture.
#include "transform_command.h"

#include "coding_options.h"
#include "command_line.h"
#include "input_file.h"
#include "picture_files.h"
#include "rd_command.h"
#include "tool_error.h"

#include <brenvik/experiment/basis_images.h>
#include <brenvik/experiment/transforms.h>

#include <cstdio>
#include <memory>

namespace brenvik {

void addTransformCommand(CLI::App& app) {
  // The callback holds a share of the options, so the fields bound to the command below outlive
  // this function.
  const auto shared = std::make_shared<TransformOptions>();
  TransformOptions& options = *shared;
  CLI::App* command = addCommand(app, "transform", "Show a block transform: its matrix, its errors, its basis images",
                                 [shared] { return runTransform(*shared); });
  readsFiles(command, &options.name);  // a matrix file
  command->add_option("name", options.name, "A transform name or a matrix file")
      ->required()
      ->type_name("NAME")
      ->check(oneTransformCheck("name"));
  addOutput(command, "--image", options.image, "Write the 64 basis images as one picture (BMP or PNG) here");
  addPictureFormat(command, options.format)->needs(command->get_option("--image"));
  addIntOption(command, "--scale", options.scale, "Pixels per basis sample in the picture (default 4)", 1, 64,
               "a whole number from 1 to 64");
}

int runTransform(const TransformOptions& options) {
  // Settled before any text is printed. Without an image the bmp value is only a filler, as the
  // format is read in the image branch alone.
  const PictureFormat format = options.image.empty() ? PictureFormat::bmp : outputFormat(options.image, options.format);
  // With the picture on standard output, the text goes to standard error.
  const bool pictureOnStdout = isStandardStream(options.image);
  FILE* const text = pictureOnStdout ? stderr : stdout;
  TransformPair pair;
  // A known transform name comes first; the argument is opened as a matrix file only when the
  // lookup fails.
  if (!namedTransform(options.name, pair)) {
    const TransformFileFailure failure = readTransformFile(options.name, pair);
    if (failure.error != TransformFileError::none) failFile(options.name, transformFileErrorMessage(failure));
  }
  // Quiet drops the text only when it would go to standard error. On standard output it is the
  // command's result and stays.
  if (!(pictureOnStdout && quietRun())) {
    std::fprintf(text, "transform %s\nforward matrix (row i: basis vector i):\n", options.name.c_str());
    for (int i = 0; i < 8; ++i) {
      // The matrix is stored row by row: row 2, column 3 is element 8 * 2 + 3 = 19. Width 11
      // leaves room for a minus sign, so -0.35355339 keeps the columns aligned.
      for (int j = 0; j < 8; ++j)
        std::fprintf(text, "%s%11.8f", j ? " " : "", static_cast<double>(pair.forward[8 * i + j]));
      std::fprintf(text, "\n");
    }
    std::fprintf(text, "largest |forward x inverse - I|: %.3g\n",
                 largestDeviationFromIdentity(pair.forward, pair.inverse));
    // Independent of the figure above: a transform can invert well and still be far from
    // orthogonal, when its inverse is not its transpose.
    std::fprintf(text, "largest |forward x forward^T - I|: %.3g\n", largestDeviationFromOrthogonal(pair.forward));
  }
  if (!options.image.empty()) {
    savePicture(options.image, basisImages(pair.inverse, options.scale), format);
    // Each side is 8 images of 8 samples at the chosen scale plus 7 pixels: at scale 4, 256 + 7 =
    // 263.
    if (!(pictureOnStdout && quietRun()))
      std::fprintf(text, "%s: the 64 basis images, %d x %d\n", outputName(options.image).c_str(),
                   8 * 8 * options.scale + 7, 8 * 8 * options.scale + 7);
  }
  return 0;
}

}  // namespace brenvik
