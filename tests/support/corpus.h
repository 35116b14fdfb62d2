// The corpus of real pictures the tests read (photos/, bmpsuite/ and
// manifest.csv), at the folder the CMake variable BRENVIK_CORPUS_DIR names
// (by default ../shared/corpus beside the project root). A test that needs a
// corpus file and cannot read it fails with a message that says where it
// looked; it is never skipped.
#pragma once

#include "support/test_support.h"

#include <brenvik/frontend/picture_headers.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace brenvik::testing {

inline std::string corpusDir() { return BRENVIK_CORPUS_DIR; }

// A path below the corpus folder, e.g. corpusPath("bmpsuite/g/rgb24.bmp").
inline std::string corpusPath(const std::string& relative) { return corpusDir() + "/" + relative; }

// A 24-bit pixel array with its size: rows of rowStride(width) bytes.
struct CorpusPhoto {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// The photographs of the corpus (24-bit, bottom-up, 54-byte headers).
inline std::vector<std::string> corpusPhotoNames() {
  return {"chelsea.bmp", "kodim01.bmp", "kodim03.bmp", "kodim05.bmp", "kodim09.bmp", "kodim15.bmp"};
}

// Reads photos/<name> into `photo` and fills pictureHeaders from its headers,
// as a caller of the engine does. Use as ASSERT_TRUE(loadCorpusPhoto(...)).
inline ::testing::AssertionResult loadCorpusPhoto(const std::string& name, CorpusPhoto& photo) {
  photo = CorpusPhoto{};
  const std::string path = corpusPath("photos/" + name);
  const std::vector<std::uint8_t> file = readFileBytes(path);
  if (file.size() < sizeof(PictureHeaders)) return ::testing::AssertionFailure() << missingCorpusMessage(path);
  std::memcpy(&pictureHeaders, file.data(), sizeof(PictureHeaders));
  if (pictureHeaders.infoHeader.biBitCount != 24 || pictureHeaders.infoHeader.biWidth <= 0 ||
      pictureHeaders.infoHeader.biHeight <= 0)
    return ::testing::AssertionFailure() << path << " is not a 24-bit bottom-up picture";
  const int width = pictureHeaders.infoHeader.biWidth;
  const int height = pictureHeaders.infoHeader.biHeight;
  const std::size_t offset = pictureHeaders.fileHeader.bfOffBits;
  const std::size_t size = static_cast<std::size_t>(rowStride(width)) * static_cast<std::size_t>(height);
  if (offset > file.size() || file.size() - offset < size)
    return ::testing::AssertionFailure() << path << " is cut short";
  photo.width = width;
  photo.height = height;
  photo.pixels.assign(file.begin() + static_cast<std::ptrdiff_t>(offset),
                      file.begin() + static_cast<std::ptrdiff_t>(offset + size));
  return ::testing::AssertionSuccess();
}

}  // namespace brenvik::testing
