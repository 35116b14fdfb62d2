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

#include <brenvik/experiment/transforms.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace brenvik {

namespace {

// Tile (u, v), the picture a coefficient (u, v) of 1 decodes to: column u
// of the inverse times column v of the inverse, transposed.
double basisSample(const BlockMatrix& inverse, int u, int v, int r, int c) {
  return static_cast<double>(inverse[8 * r + u]) * static_cast<double>(inverse[8 * c + v]);
}

}  // namespace

BmpPicture basisImages(const BlockMatrix& inverse, int scale) {
  const int tile = 8 * scale;
  const int size = 8 * tile + 7;  // a one-pixel gap between tiles
  BmpPicture picture;
  picture.width = picture.height = size;
  picture.topDown = false;  // rows stored bottom-up, as BMP files mostly are
  const std::size_t stride = bgrRowStride(static_cast<std::uint64_t>(size));
  picture.pixels.assign(stride * static_cast<std::size_t>(size), 0);
  // The gaps in a mid blue, apart from every grey of the tiles.
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      std::uint8_t* p = &picture.pixels[static_cast<std::size_t>(y) * stride + 3 * static_cast<std::size_t>(x)];
      p[0] = 200, p[1] = 120, p[2] = 40;
    }
  for (int u = 0; u < 8; ++u)
    for (int v = 0; v < 8; ++v) {
      double low = INFINITY, high = -INFINITY;
      for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
          low = std::min(low, basisSample(inverse, u, v, r, c));
          high = std::max(high, basisSample(inverse, u, v, r, c));
        }
      for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
          const double s = basisSample(inverse, u, v, r, c);
          // Each tile from its own minimum (0) to its maximum (255); a flat
          // tile shows its sign.
          double level = high > low ? 255 * (s - low) / (high - low) : (s > 0 ? 255 : s < 0 ? 0 : 128);
          if (!std::isfinite(level)) level = 0;
          const auto byte = static_cast<std::uint8_t>(std::lround(std::clamp(level, 0.0, 255.0)));
          for (int dy = 0; dy < scale; ++dy)
            for (int dx = 0; dx < scale; ++dx) {
              const int y = size - 1 - (u * (tile + 1) + r * scale + dy);
              const int x = v * (tile + 1) + c * scale + dx;
              std::uint8_t* p = &picture.pixels[static_cast<std::size_t>(y) * stride + 3 * static_cast<std::size_t>(x)];
              p[0] = p[1] = p[2] = byte;
            }
        }
    }
  return picture;
}

void addTransformCommand(CLI::App& app) {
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
  const PictureFormat format = options.image.empty() ? PictureFormat::bmp : outputFormat(options.image, options.format);
  // With the picture on standard output, the text goes to standard error.
  const bool pictureOnStdout = isStandardStream(options.image);
  FILE* const text = pictureOnStdout ? stderr : stdout;
  TransformPair pair;
  if (!namedTransform(options.name, pair)) {
    const std::string error = readTransformFile(options.name, pair);
    if (!error.empty()) failFile(options.name, error);
  }
  if (!(pictureOnStdout && quietRun())) {
    std::fprintf(text, "transform %s\nforward matrix (row i: basis vector i):\n", options.name.c_str());
    for (int i = 0; i < 8; ++i) {
      for (int j = 0; j < 8; ++j)
        std::fprintf(text, "%s%11.8f", j ? " " : "", static_cast<double>(pair.forward[8 * i + j]));
      std::fprintf(text, "\n");
    }
    std::fprintf(text, "largest |forward x inverse - I|: %.3g\n",
                 largestDeviationFromIdentity(pair.forward, pair.inverse));
    std::fprintf(text, "largest |forward x forward^T - I|: %.3g\n", largestDeviationFromOrthogonal(pair.forward));
  }
  if (!options.image.empty()) {
    savePicture(options.image, basisImages(pair.inverse, options.scale), format);
    if (!(pictureOnStdout && quietRun()))
      std::fprintf(text, "%s: the 64 basis images, %d x %d\n", outputName(options.image).c_str(),
                   8 * 8 * options.scale + 7, 8 * 8 * options.scale + 7);
  }
  return 0;
}

}  // namespace brenvik
