// The coefficient stage against the zstd stage: sizes, speed and scaling.
//
//   brenvik_stage_bench [--steps LIST] [--threads N] [--repeat N] [--scaling FILE] [--markdown] FILE...
//
// For every picture and RDCT step (edge filter none; the code stream does not
// depend on the filter): the code stream, its zstd -19 frame, the static
// per-position zero-order entropy and the coefficient stage, in bits per
// pixel summed over the pictures; then the one-thread encode and decode
// times of both stages, measured side by side and alternating, best of
// --repeat runs, and a file's whole decode with either stage (zstd and the
// code stream's decode; the stage straight to the pixels, as a container is
// decoded, beside the stage through its code stream); and with --scaling, the stage's encode and decode of that
// picture (tiled to at least 8 Mpixel) on 1 and N threads, alternating.
// --markdown also prints the table of the stage's section in
// docs/experiments.md (bits per pixel, speeds, ratios, scaling).
#include <brenvik/coder/coding.h>
#include <brenvik/coder/coding_threads.h>
#include <brenvik/coefficient_coding/coefficient_stage.h>
#include <brenvik/experiment/measures.h>
#include <brenvik/experiment/zstd_stage.h>
#include <brenvik/io/bmp_reader.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace brenvik;

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

BmpPicture load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  BmpPicture picture;
  if (decodeBmp(bytes.data(), bytes.size(), picture) != BmpError::none) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(1);
  }
  return picture;
}

struct Row {
  double pixels = 0, code = 0, zstd = 0, entropy = 0, stage = 0;
  double zstdEncode = 0, stageEncode = 0, zstdDecode = 0, stageDecode = 0;
  double pictureDecode = 0;              // decodeFromMemory of the code stream
  double zstdWhole = 0, stageWhole = 0;  // a file's whole decode with either stage
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<float> steps = {1, 2, 4, 8, 16, 32};
  std::vector<std::string> files;
  std::string scaling;
  int threads = 8, repeat = 3;
  bool speed = true, markdown = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--steps" && i + 1 < argc) {
      steps.clear();
      std::string list = argv[++i];
      for (std::size_t at = 0; at <= list.size();) {
        std::size_t comma = list.find(',', at);
        if (comma == std::string::npos) comma = list.size();
        steps.push_back(std::stof(list.substr(at, comma - at)));
        at = comma + 1;
      }
    } else if (a == "--threads" && i + 1 < argc) {
      threads = std::atoi(argv[++i]);
    } else if (a == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--markdown") {
      markdown = true;
    } else if (a == "--sizes-only") {
      speed = false;
    } else if (a == "--scaling" && i + 1 < argc) {
      scaling = argv[++i];
    } else {
      files.push_back(a);
    }
  }
  setCodingThreads(1);
  std::vector<BmpPicture> pictures;
  for (const std::string& f : files) pictures.push_back(load(f));
  CodingSettings settings = rdctCodingSettings();
  settings.filter = EdgeFilter::none;

  std::string table =
      "| step | zstd -19 | entropy | ac | ac / zstd | encode MP/s, zstd / ac | ac decode MP/s | whole decode ac / zstd "
      "|\n|---:|---:|---:|---:|---:|---:|---:|---:|\n";
  std::printf("%6s %9s %9s %9s %9s %7s %7s %9s %9s %9s %9s %7s %9s %7s\n", "step", "code bpp", "zstd bpp", "entropy",
              "ac bpp", "ac/zstd", "ac/ent", "zstd enc", "ac enc", "zstd dec", "ac dec", "dec x", "pic dec", "whole x");
  for (float step : steps) {
    settings.step = step;
    Row row;
    for (const BmpPicture& picture : pictures) {
      const std::vector<std::uint8_t> code =
          encodeToMemory(settings, picture.pixels.data(), picture.width, picture.height, 24);
      row.pixels += static_cast<double>(picture.width) * picture.height;
      row.code += 8.0 * static_cast<double>(code.size());
      row.entropy += codeStreamEntropyBits(code, picture.width, picture.height);
      double zstdEncode = 1e30, stageEncode = 1e30, zstdDecode = 1e30, stageDecode = 1e30, pictureDecode = 1e30;
      double zstdWhole = 1e30, stageWhole = 1e30;
      std::vector<std::uint8_t> decoded(picture.pixels.size()), zstdPixels(decoded.size()), stagePixels(decoded.size());
      std::vector<std::uint8_t> frame, stage;
      for (int r = 0; r < (speed ? repeat : 1); ++r) {
        double t = now();
        frame = compressCodeStream(code, 19);
        zstdEncode = std::min(zstdEncode, now() - t);
        t = now();
        stage = encodeCoefficientStage(code, picture.width, picture.height);
        stageEncode = std::min(stageEncode, now() - t);
        t = now();
        const std::vector<std::uint8_t> a = decompressCodeStream(frame, code.size());
        zstdDecode = std::min(zstdDecode, now() - t);
        t = now();
        const std::vector<std::uint8_t> b = decodeCoefficientStage(stage, picture.width, picture.height);
        stageDecode = std::min(stageDecode, now() - t);
        t = now();
        decodeFromMemory(settings, b, decoded.data(), picture.width, picture.height, 24);
        pictureDecode = std::min(pictureDecode, now() - t);
        // The whole decodes of a file: zstd and the code stream's decode,
        // and the stage straight to the pixels, as decodeContainer does.
        t = now();
        decodeFromMemory(settings, decompressCodeStream(frame, code.size()), zstdPixels.data(), picture.width,
                         picture.height, 24);
        zstdWhole = std::min(zstdWhole, now() - t);
        t = now();
        {
          const CoefficientValues values = decodeCoefficientValues(stage, picture.width, picture.height);
          decodeFromValues(settings, values.values.get(), stagePixels.data(), picture.width, picture.height, 24);
        }
        stageWhole = std::min(stageWhole, now() - t);
        if (a != code || b != code || zstdPixels != decoded || stagePixels != decoded) {
          std::fprintf(stderr, "round trip failed\n");
          return 1;
        }
      }
      row.zstd += 8.0 * static_cast<double>(frame.size());
      row.stage += 8.0 * static_cast<double>(stage.size());
      row.zstdEncode += zstdEncode;
      row.stageEncode += stageEncode;
      row.zstdDecode += zstdDecode;
      row.stageDecode += stageDecode;
      row.pictureDecode += pictureDecode;
      row.zstdWhole += zstdWhole;
      row.stageWhole += stageWhole;
    }
    const double mp = row.pixels / 1e6;
    std::printf("%6g %9.3f %9.3f %9.3f %9.3f %7.3f %7.3f %9.1f %9.1f %9.1f %9.1f %7.2f %9.1f %7.2f\n",
                static_cast<double>(step), row.code / row.pixels, row.zstd / row.pixels, row.entropy / row.pixels,
                row.stage / row.pixels, row.stage / row.zstd, row.stage / row.entropy, mp / row.zstdEncode,
                mp / row.stageEncode, mp / row.zstdDecode, mp / row.stageDecode, row.stageDecode / row.zstdDecode,
                mp / row.pictureDecode, row.stageWhole / row.zstdWhole);
    std::printf("%6s whole decode through the code stream / zstd: %.2f\n", "",
                (row.stageDecode + row.pictureDecode) / row.zstdWhole);
    char line[256];
    std::snprintf(line, sizeof line, "| %g | %.3f | %.3f | %.3f | %.3f | %.1f / %.1f | %.1f | %.2f |\n",
                  static_cast<double>(step), row.zstd / row.pixels, row.entropy / row.pixels, row.stage / row.pixels,
                  row.stage / row.zstd, mp / row.zstdEncode, mp / row.stageEncode, mp / row.stageDecode,
                  row.stageWhole / row.zstdWhole);
    table += line;
  }
  if (speed)
    std::printf(
        "speeds in Mpixel/s on one thread, best of %d; dec x: ac decode time / zstd decode time; pic dec: the "
        "picture's decode from its code stream (filter none); whole x: a file's whole decode, the stage straight to "
        "the pixels / zstd and the code stream's decode\n",
        repeat);

  if (!scaling.empty()) {
    BmpPicture one = load(scaling);
    // Tiled 2 x 2 until it has 8 Mpixel or more.
    while (static_cast<double>(one.width) * one.height < 8e6) {
      BmpPicture big;
      big.width = 2 * one.width;
      big.height = 2 * one.height;
      const std::size_t stride = bgrRowStride(static_cast<std::uint64_t>(big.width));
      const std::size_t small = bgrRowStride(static_cast<std::uint64_t>(one.width));
      big.pixels.assign(stride * static_cast<std::size_t>(big.height), 0);
      for (int y = 0; y < big.height; ++y)
        for (int half = 0; half < 2; ++half)
          std::memcpy(big.pixels.data() + stride * static_cast<std::size_t>(y) +
                          static_cast<std::size_t>(half) * 3 * static_cast<std::size_t>(one.width),
                      one.pixels.data() + small * static_cast<std::size_t>(y % one.height),
                      3 * static_cast<std::size_t>(one.width));
      one = std::move(big);
    }
    settings.step = 8;
    const std::vector<std::uint8_t> code = encodeToMemory(settings, one.pixels.data(), one.width, one.height, 24);
    double encode[2] = {1e30, 1e30}, decode[2] = {1e30, 1e30};
    const int counts[2] = {1, threads};
    for (int r = 0; r < repeat; ++r)
      for (int c = 0; c < 2; ++c) {
        double t = now();
        const std::vector<std::uint8_t> stage = encodeCoefficientStage(code, one.width, one.height, counts[c]);
        encode[c] = std::min(encode[c], now() - t);
        t = now();
        const std::vector<std::uint8_t> back = decodeCoefficientStage(stage, one.width, one.height, counts[c]);
        decode[c] = std::min(decode[c], now() - t);
        if (back != code) return 1;
      }
    const double mp = static_cast<double>(one.width) * one.height / 1e6;
    std::printf(
        "\nscaling, %dx%d at step 8: encode %.1f -> %.1f Mpixel/s (%.2fx), decode %.1f -> %.1f Mpixel/s "
        "(%.2fx) on 1 -> %d threads, best of %d, alternating\n",
        one.width, one.height, mp / encode[0], mp / encode[1], encode[0] / encode[1], mp / decode[0], mp / decode[1],
        decode[0] / decode[1], threads, repeat);
    char line[256];
    std::snprintf(line, sizeof line,
                  "\nScaling, %d x %d at step 8, 1 -> %d threads: encode %.1f -> %.1f Mpixel/s (%.2fx), decode %.1f "
                  "-> %.1f Mpixel/s (%.2fx).\n",
                  one.width, one.height, threads, mp / encode[0], mp / encode[1], encode[0] / encode[1], mp / decode[0],
                  mp / decode[1], decode[0] / decode[1]);
    table += line;
  }
  if (markdown) std::printf("\n%s", table.c_str());
  return 0;
}
