#include <brenvik/codec/codec.h>
#include <brenvik/quality/quality.h>
#include <brenvik/transform/rdct_matrix.h>

#include "quality/corpus_photo.h"
#include "support/test_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include <gtest/gtest.h>

namespace brenvik {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Photographs against their coded and decoded versions: the PSNR line that
// comparePictures prints agrees with the plain computation from the bytes.
TEST(ComparePictures, PhotographsAgainstTheirCodedAndDecodedVersions) {
  if (!rdctMatrixBuilt()) brenvik::testing::captureStdout([] { buildRdctMatrix(); });
  brenvik::testing::ScratchDir scratch;
  for (const char* name : {"chelsea.bmp", "kodim03.bmp"}) {
    SCOPED_TRACE(name);
    brenvik::testing::CorpusPhoto photo;
    ASSERT_TRUE(brenvik::testing::loadCorpusPhoto(name, photo));
    const std::string codePath = scratch.file(std::string(name) + ".code");
    const int file = ::open(codePath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    encodePicture(file, photo.pixels.data(), photo.width, photo.height);
    ASSERT_EQ(::lseek(file, 0, SEEK_SET), 0);
    Bytes decoded(photo.pixels.size(), 0);
    decodePicture(file, decoded.data(), photo.width, photo.height);
    ::close(file);
    ASSERT_NE(decoded, photo.pixels);
    brenvik::testing::expectPsnrLineMatchesReference(photo.pixels, decoded, photo.width, photo.height);
    const std::array<Extended, 3> psnr =
        comparePicturePsnr(photo.pixels.data(), decoded.data(), photo.width, photo.height);
    // With a quantizer step of 1 the code is close to lossless.
    for (const Extended v : psnr) EXPECT_GT(v, 35);
  }
}

}  // namespace
}  // namespace brenvik
