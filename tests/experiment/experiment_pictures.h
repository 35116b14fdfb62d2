// Pictures for the experiment's tests and the tool's rd and container tests:
// the corpus photographs by path, any 24-bit BMP file read into memory (rows
// in the file's order), and varied 24-bit pictures made here.
#pragma once

#include "support/test_support.h"

#include <brenvik/io/bmp_reader.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace brenvik::testing {

struct PictureBytes {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // 24-bit rows of bgrRowStride(width) bytes
};

// Below the corpus folder the CMake variable BRENVIK_CORPUS_DIR names.
inline std::string photoPath(const std::string& name) { return std::string(BRENVIK_CORPUS_DIR) + "/photos/" + name; }

// A file that cannot be read or decoded ends the test with an exception
// that names it (GoogleTest reports it as the test's failure), before any
// engine call is given an empty picture.
inline PictureBytes readPictureFile(const std::string& path) {
  const std::vector<std::uint8_t> bytes = readFileBytes(path);
  if (bytes.empty()) throw std::runtime_error(missingCorpusMessage(path));
  BmpPicture picture;
  const BmpError error = decodeBmp(bytes.data(), bytes.size(), picture);
  if (error != BmpError::none) throw std::runtime_error(path + ": " + bmpErrorMessage(error));
  return {picture.width, picture.height, picture.pixels};
}

// Smooth waves with edges and noise, like a photograph; fill bytes zero.
inline PictureBytes variedPicture(int width, int height, std::uint32_t seed) {
  const std::size_t stride = bgrRowStride(static_cast<std::uint64_t>(width));
  PictureBytes p{width, height, std::vector<std::uint8_t>(stride * static_cast<std::size_t>(height), 0)};
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> jitter(-6, 6);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c)
      for (int k = 0; k < 3; ++k) {
        const double wave = 110 + 90 * std::sin(0.05 * c * (k + 1) + 0.03 * r) * std::cos(0.02 * r - 0.01 * c);
        int v = static_cast<int>(wave) + ((c / 13 + r / 11) % 4 == 0 ? 40 : 0) + jitter(random);
        v = v < 0 ? 0 : v > 255 ? 255 : v;
        p.pixels[static_cast<std::size_t>(r) * stride + 3 * static_cast<std::size_t>(c) + k] =
            static_cast<std::uint8_t>(v);
      }
  return p;
}

}  // namespace brenvik::testing
