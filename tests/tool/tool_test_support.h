// Helpers of the brenvik-tool tests: the corpus, ImageMagick as the
// reference reader, and pictures as top-down R,G,B bytes for comparison.
#pragma once

#include <brenvik/io/bmp_reader.h>
#include "support/test_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brenvik::testing {

inline const std::string corpusDir = BRENVIK_CORPUS_DIR;

// The .bmp files of a corpus folder (e.g. "bmpsuite/g"), sorted.
inline std::vector<std::string> corpusFiles(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(corpusDir + "/" + folder, ignored))
    if (entry.path().extension() == ".bmp") files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

// A program found on PATH, or "" when it is not there.
inline std::string findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string rest = path != nullptr ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string dir = rest.substr(0, colon);
    rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// ImageMagick's convert, found on PATH, or "" when it is not installed.
inline std::string findConvert() { return findProgram("convert"); }

// ImageMagick's reading of a picture file: top-down rows of R,G,B bytes, or
// nothing when it refuses the file.
inline std::optional<std::vector<std::uint8_t>> imageMagickRgb(const std::string& convert, const std::string& file) {
  const ProgramResult r = runProgram(convert, {file, "-depth", "8", "rgb:-"});
  if (r.exitStatus != 0) return std::nullopt;
  return std::vector<std::uint8_t>(r.out.begin(), r.out.end());
}

// A picture's pixels as top-down rows of R,G,B bytes, without row padding.
inline std::vector<std::uint8_t> topDownRgb(const BmpPicture& picture) {
  std::vector<std::uint8_t> rgb;
  const std::uint64_t stride = bgrRowStride(static_cast<std::uint64_t>(picture.width));
  for (int r = 0; r < picture.height; ++r) {
    const int row = picture.topDown ? r : picture.height - 1 - r;
    const std::uint8_t* p = picture.pixels.data() + static_cast<std::uint64_t>(row) * stride;
    for (int c = 0; c < picture.width; ++c, p += 3) {
      rgb.push_back(p[2]);
      rgb.push_back(p[1]);
      rgb.push_back(p[0]);
    }
  }
  return rgb;
}

inline BmpError readBmpBytes(const std::vector<std::uint8_t>& bytes, BmpPicture& picture) {
  return decodeBmp(bytes.data(), bytes.size(), picture);
}

}  // namespace brenvik::testing

#define BRENVIK_REQUIRE_CONVERT(convert)                         \
  const std::string convert = ::brenvik::testing::findConvert(); \
  if (convert.empty())                                           \
    GTEST_SKIP() << "ImageMagick's convert is not installed; "   \
                    "install the Debian package imagemagick";
