// The zstd stage, the entropy of a code stream, the measures of one coding
// and the JPEG anchor.
#include "experiment/experiment_pictures.h"
#include "support/fast_path_support.h"

#include <brenvik/codec/picture_codec.h>
#include <brenvik/experiment/jpeg_anchor.h>
#include <brenvik/experiment/measures.h>
#include <brenvik/experiment/zstd_stage.h>
#include <brenvik/failure.h>
#include <brenvik/quality/picture_comparison.h>
#include <brenvik/transform/rdct_matrix.h>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace brenvik::testing {
namespace {

template <typename F>
std::string failureText(F&& f) {
  ScopedFailureMode guard(FailureMode::throwFailure);
  try {
    f();
  } catch (const Failure& failure) {
    return failure.what();
  }
  return "";
}

TEST(ZstdStage, GivesBackTheIdenticalStreamAndRefusesAnyOther) {
  const TestPicture picture = makeTestPicture(77, 41, 6);
  const std::vector<std::uint8_t> code = encodeToMemory(rdctCodingSettings(), picture.pixels.data(), 77, 41, 24);
  for (int level : {zstdMinimumLevel(), 1, 19}) {
    SCOPED_TRACE(level);
    const std::vector<std::uint8_t> frame = compressCodeStream(code, level);
    if (level > 0) {
      EXPECT_LT(frame.size(), code.size() * 3 / 4);
    }
    EXPECT_EQ(decompressCodeStream(frame, code.size()), code);
  }
  const std::vector<std::uint8_t> frame = compressCodeStream(code, 3);
  const std::string damaged = "compressed code stream is damaged";
  EXPECT_EQ(failureText([&] { decompressCodeStream(frame, code.size() - 1); }), damaged);
  std::vector<std::uint8_t> longer = frame;
  longer.push_back(0);
  EXPECT_EQ(failureText([&] { decompressCodeStream(longer, code.size()); }), damaged);
  EXPECT_EQ(failureText([&] { decompressCodeStream({frame.data(), frame.size() - 1}, code.size()); }), damaged);
  std::vector<std::uint8_t> flipped = frame;
  flipped[frame.size() / 2] ^= 0x10;
  EXPECT_EQ(failureText([&] { decompressCodeStream(flipped, code.size()); }), damaged);
  EXPECT_EQ(failureText([&] { compressCodeStream(code, zstdMaximumLevel() + 1); }), "zstd level out of range");
  // A stream longer than five bytes a code word cannot be the code of that
  // many words: refused before it is expanded. Five bytes a word is taken.
  const std::vector<std::uint8_t> continuations(5 * 100 + 1, 0x80);
  const std::vector<std::uint8_t> tooLong = compressCodeStream(continuations, 1);
  EXPECT_EQ(failureText([&] { decompressCodeStream(tooLong, continuations.size(), 100); }), damaged);
  const std::vector<std::uint8_t> longest = compressCodeStream({continuations.data(), 5 * 100}, 1);
  EXPECT_EQ(decompressCodeStream(longest, 5 * 100, 100).size(), 5u * 100);
}

// The code word of v (see code_buffer.h), written out here by hand.
void putWord(std::vector<std::uint8_t>& code, int v) {
  unsigned u = v >= 0 ? 2u * v : 2u * -v + 1;
  do {
    code.push_back(static_cast<std::uint8_t>((u & 0x7F) | (u > 0x7F ? 0x80 : 0)));
    u >>= 7;
  } while (u != 0);
}

TEST(CodeStreamEntropy, CountsEachPlaneAndBlockPositionOnItsOwn) {
  // 16 x 8: two blocks a plane, 192 positions of two integers each. Even
  // positions hold one value twice (no information), odd ones two values
  // (one bit each); every position uses values of its own, so a pooled
  // count would be different.
  std::vector<std::uint8_t> code;
  for (int position = 0; position < 192; ++position) {
    putWord(code, 1000 * position);
    putWord(code, position % 2 ? -1000 * position - 7 : 1000 * position);
  }
  EXPECT_DOUBLE_EQ(codeStreamEntropyBits(code, 16, 8), 96 * 2.0);
  // Padded rows count as positions too: 13 x 3 is coded as 16 x 8.
  EXPECT_DOUBLE_EQ(codeStreamEntropyBits(code, 13, 3), 96 * 2.0);
  // One block a plane: one value a position, nothing to code.
  EXPECT_EQ(codeStreamEntropyBits(code, 8, 8), 0.0);
  EXPECT_EQ(failureText([&] {
              codeStreamEntropyBits({code.data(), code.size() - 1}, 16, 8);
            }),
            "code file ends inside a picture");
  // Four values with counts 2, 1, 1 at every position of a 32 x 8 plane...
  std::vector<std::uint8_t> four;
  for (int position = 0; position < 192; ++position)
    for (int v : {5, 5, -3, 9}) putWord(four, v);
  EXPECT_DOUBLE_EQ(codeStreamEntropyBits(four, 32, 8), 192 * (2 * 1.0 + 2 * 2.0));
}

TEST(PictureMeasures, AreTheEngineCodersFiguresWithRdctSettings) {
  const PictureBytes photo = readPictureFile(photoPath("kodim05.bmp"));
  captureStdout([] { buildRdctMatrix(); });
  const PictureMeasures m =
      measurePicture(rdctCodingSettings(), photo.pixels.data(), photo.width, photo.height, 24, 19);
  EXPECT_EQ(m.pixels, 768u * 512u);
  EXPECT_EQ(m.codeBytes, 1209828u);
  // decodePicture's pixels give the same PSNR, to the bit.
  useTwentyFourBitHeaders();
  ScratchDir scratch;
  const int file = ::open(scratch.file("code").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  encodePicture(file, photo.pixels.data(), photo.width, photo.height);
  ::lseek(file, 0, SEEK_SET);
  std::vector<std::uint8_t> decoded = photo.pixels;
  decodePicture(file, decoded.data(), photo.width, photo.height);
  ::close(file);
  const std::array<Extended, 3> psnr =
      comparePicturePsnr(photo.pixels.data(), decoded.data(), photo.width, photo.height);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(m.psnr[k], static_cast<double>(psnr[k])) << k;
  EXPECT_NEAR(m.psnr[0], 38.04, 0.005);
  EXPECT_EQ(combinedPsnr(m.psnr), (6 * m.psnr[0] + m.psnr[1] + m.psnr[2]) / 8);
  // zstd -19 roughly halves the stream; the ideal per-position coder needs
  // less still.
  EXPECT_LT(m.zstdBytes * 8.0 / m.pixels, 12.0);
  EXPECT_GT(m.zstdBytes * 8.0 / m.pixels, 9.0);
  EXPECT_LT(m.entropyBits, m.zstdBytes * 8.0);
  EXPECT_GT(m.encodeSeconds, 0);
  EXPECT_GT(m.decodeSeconds, 0);
}

TEST(JpegAnchor, CodesAt444WithTheEnginesPsnr) {
  if (!jpegAnchorAvailable()) GTEST_SKIP() << "built without libjpeg";
  const PictureBytes photo = readPictureFile(photoPath("kodim05.bmp"));
  const JpegMeasures best = measureJpeg(photo.pixels.data(), photo.width, photo.height, 24, 100);
  const JpegMeasures half = measureJpeg(photo.pixels.data(), photo.width, photo.height, 24, 50);
  EXPECT_EQ(best.pixels, 768u * 512u);
  // Quality 100 at 4:4:4 on kodim05: about 12.4 bits per pixel, 54.8 dB.
  EXPECT_NEAR(best.bytes * 8.0 / best.pixels, 12.4, 0.2);
  EXPECT_NEAR(best.psnr[0], 54.8, 0.3);
  EXPECT_LT(half.bytes, best.bytes / 4);
  EXPECT_LT(half.psnr[0], best.psnr[0] - 10);
  EXPECT_EQ(failureText([&] { measureJpeg(photo.pixels.data(), photo.width, photo.height, 24, 101); }),
            "JPEG quality out of range");
}

}  // namespace
}  // namespace brenvik::testing
