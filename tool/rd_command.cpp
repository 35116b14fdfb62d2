// rd: every picture coded with every transform at every quantizer step (and
// with JPEG at every quality), measured, and summed up per transform and
// step; then the Bjøntegaard deltas against an anchor curve.
//
// Work is one coding of one picture; the codings run on -j threads and land
// in a table indexed by the work item, so the tables and the CSV do not
// depend on the number of threads (the times aside).
#include "rd_command.h"

#include "coding_options.h"
#include "command_line.h"
#include "csv_field.h"
#include "picture_files.h"
#include "rd_plot.h"
#include "tool_error.h"

#include <brenvik/coder/coding.h>
#include <brenvik/experiment/bjontegaard.h>
#include <brenvik/experiment/jpeg_anchor.h>
#include <brenvik/experiment/measures.h>
#include <brenvik/experiment/transforms.h>
#include <brenvik/experiment/zstd_stage.h>
#include <brenvik/failure.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

namespace brenvik {

namespace {

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> items;
  std::string item;
  std::istringstream in(text);
  while (std::getline(in, item, ',')) items.push_back(item);
  if (!text.empty() && text.back() == ',') items.emplace_back();
  return items;
}

// A transform of the list: a name, else a matrix file.
std::string resolveTransform(const std::string& item, TransformPair& pair) {
  if (namedTransform(item, pair)) return "";
  std::error_code error;
  if (item.find('/') == std::string::npos && item.find('.') == std::string::npos &&
      !std::filesystem::exists(item, error)) {
    std::string names;
    for (const std::string& name : transformNames()) names += (names.empty() ? "" : ", ") + name;
    return "unknown transform '" + item + "' (the names are " + names + "; or give a matrix file)";
  }
  const std::string reason = readTransformFile(item, pair);
  return reason.empty() ? "" : "matrix file " + item + ": " + reason;
}

// One coding of one picture.
struct Work {
  std::size_t picture;
  int curve;  // index into the curves: the transforms, then JPEG
  int point;  // step or quality index
};

struct Outcome {
  bool done = false;
  std::string error;
  PictureMeasures measures;  // for JPEG: codeBytes is the file, zstdBytes and entropyBits unused
};

struct Picture {
  std::string path;
  BmpPicture bmp;
  std::string error;  // why it could not be read
};

// Sums of one transform and step (or JPEG quality) over the pictures.
struct Point {
  int files = 0;
  int failed = 0;
  double pixels = 0, codeBits = 0, zstdBits = 0, entropyBits = 0;
  std::array<double, 3> psnr{};  // sums, then means
  double encodeSeconds = 0, decodeSeconds = 0;
  double rate(const std::string& which, bool jpeg) const {
    if (jpeg || which == "code") return codeBits / pixels;
    return (which == "zstd" ? zstdBits : entropyBits) / pixels;
  }
};

EdgeFilter filterOf(const std::string& name) {
  if (name == "inner") return EdgeFilter::innerBlockEdges;
  if (name == "none") return EdgeFilter::none;
  return EdgeFilter::blockEdges;
}

std::string stepText(float step) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(step));
  return text;
}

std::string fixed(double v, int decimals) {
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  if (std::isnan(v)) return "-";
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

}  // namespace

std::string parseSteps(const std::string& text, std::vector<float>& steps) {
  std::vector<float> parsed;
  for (const std::string& item : splitList(text)) {
    char* end = nullptr;
    const double v = std::strtod(item.c_str(), &end);
    const float step = static_cast<float>(v);
    if (item.empty() || end == item.c_str() || *end != '\0' || !std::isfinite(step) || !(step > 0))
      return "'" + item + "' is not a finite positive quantizer step";
    parsed.push_back(step);
  }
  if (parsed.empty()) return "no steps given";
  steps = parsed;
  return "";
}

std::string checkTransforms(const std::string& text, std::vector<std::string>& transforms) {
  std::vector<std::string> parsed;
  for (const std::string& item : splitList(text)) {
    if (item.empty()) return "empty transform name";
    TransformPair pair;
    const std::string error = resolveTransform(item, pair);
    if (!error.empty()) return error;
    parsed.push_back(item);
  }
  if (parsed.empty()) return "no transforms given";
  transforms = parsed;
  return "";
}

std::string parseJpegQualities(const std::string& text, std::vector<int>& qualities) {
  std::vector<int> parsed;
  for (const std::string& item : splitList(text)) {
    char* end = nullptr;
    const long q = std::strtol(item.c_str(), &end, 10);
    if (item.empty() || *end != '\0' || q < 1 || q > 100) return "'" + item + "' is not a JPEG quality (1 to 100)";
    parsed.push_back(static_cast<int>(q));
  }
  if (parsed.empty()) return "no qualities given";
  qualities = parsed;
  return "";
}

void addRdCommand(CLI::App& app) {
  const auto shared = std::make_shared<RdOptions>();
  RdOptions& options = *shared;
  CLI::App* rd = addCommand(app, "rd",
                            "Rate-distortion curves of block transforms on pictures, beside the RDCT and JPEG, with "
                            "BD-rates",
                            [shared] { return runRd(*shared); });
  // Required, but checked by the run: a file can come through --jpeg.
  rd->add_option("files", options.files, "BMP or PNG files")->type_name("FILE...");
  rd->add_option(
        "--transforms", options.transformsText,
        "Transforms to measure, comma-separated: names (" +
            [] {
              std::string names;
              for (const std::string& n : transformNames()) names += (names.empty() ? "" : ",") + n;
              return names;
            }() +
            ") or matrix files; default rdct,chebyshev,walsh,haar")
      ->type_name("LIST")
      ->check(CLI::Validator([&options](std::string& text) { return checkTransforms(text, options.transforms); }, "",
                             "list"));
  rd->add_option("--steps", options.stepsText, "Quantizer steps, comma-separated; default 1,2,4,8,16,32")
      ->type_name("LIST")
      ->check(CLI::Validator([&options](std::string& text) { return parseSteps(text, options.steps); }, "", "list"));
  rd->add_option("--anchor", options.anchor, "Curve the BD table is against: a transform, or jpeg (default rdct)")
      ->type_name("NAME");
  // "--jpeg" alone takes the default qualities; a value that is not a list
  // of numbers is the first file, not the qualities.
  rd->add_option("--jpeg", options.jpegText,
                 "Add libjpeg-turbo's curve at these qualities (4:4:4); default 50,75,90,95,100")
      ->type_name("[LIST]")
      ->expected(0, 1)
      ->default_str("50,75,90,95,100")
      ->check(CLI::Validator(
          [&options](std::string& text) {
            if (text.find_first_not_of("0123456789,") != std::string::npos) {
              options.files.insert(options.files.begin(), text);
              text = "50,75,90,95,100";
            }
            if (text.empty()) text = "50,75,90,95,100";
            return parseJpegQualities(text, options.jpegQualities);
          },
          "", "list"));
  addIntOption(rd, "-j,--jobs", options.jobs, "Codings run at once (default: one per core)", 1, 4096,
               "a whole number from 1 to 4096");
  addOutput(rd, "--csv", options.csv, "Also write one CSV row per file, transform and step here");
  addOutput(rd, "--plot", options.plot, "Also write the plot (Y-PSNR over bits per pixel) as SVG here");
  const auto oneOf = [](std::vector<std::string> words) {
    return CLI::Validator(
        [words](std::string& text) {
          std::string list;
          for (const std::string& w : words) {
            if (text == w) return std::string();
            list += (list.empty() ? "" : ", ") + w;
          }
          return "must be one of " + list + " (got '" + text + "')";
        },
        "", "word");
  };
  rd->add_option("--rate", options.rate, "Rate of the plot and of the BD table: code, zstd or entropy (default zstd)")
      ->type_name("RATE")
      ->check(oneOf({"code", "zstd", "entropy"}));
  rd->add_option("--filter", options.filter, "The decoder's edge filter: edges, inner or none (default edges)")
      ->type_name("F")
      ->check(oneOf({"edges", "inner", "none"}));
  rd->add_option("--zstd-level", options.zstdLevel, "zstd level of the compressed rate (default 19)")
      ->type_name("LEVEL")
      ->check(zstdLevelCheck());
  addMaxPixels(rd, options.maxPixels);
}

int runRd(const RdOptions& options) {
  if (options.files.empty()) {
    std::fprintf(stderr, "brenvik-tool: rd: no files given\n");
    return 2;
  }
  // The curves: every transform, then JPEG.
  std::vector<TransformPair> transforms;
  for (const std::string& item : options.transforms) {
    TransformPair pair;
    const std::string error = resolveTransform(item, pair);
    if (!error.empty()) throw ToolError("--transforms: " + error);
    pair.name = item;
    transforms.push_back(pair);
  }
  const bool withJpeg = !options.jpegQualities.empty();
  std::vector<std::string> notes;
  if (withJpeg && !jpegAnchorAvailable())
    notes.push_back("JPEG curve left out: brenvik-tool was built without TurboJPEG");
  const bool jpegCurve = withJpeg && jpegAnchorAvailable();
  const int curveCount = static_cast<int>(transforms.size()) + (jpegCurve ? 1 : 0);
  const auto curveName = [&](int c) { return c < static_cast<int>(transforms.size()) ? transforms[c].name : "jpeg"; };
  const auto isJpeg = [&](int c) { return c == static_cast<int>(transforms.size()); };
  const auto pointCount = [&](int c) {
    return isJpeg(c) ? static_cast<int>(options.jpegQualities.size()) : static_cast<int>(options.steps.size());
  };
  int anchor = -1;
  for (int c = 0; c < curveCount; ++c)
    if (curveName(c) == options.anchor) anchor = c;
  if (anchor < 0 && !(options.anchor == "jpeg" && withJpeg && !jpegCurve)) {
    std::fprintf(stderr, "brenvik-tool: --anchor: '%s' is not among the curves (the --transforms%s)\n",
                 options.anchor.c_str(), withJpeg ? ", or jpeg" : "; jpeg needs --jpeg");
    return 2;
  }

  int status = 0;
  std::vector<Picture> pictures;
  for (const std::string& path : options.files) {
    Picture picture;
    picture.path = path;
    try {
      picture.bmp = loadPicture(path, PictureLimits{options.maxPixels, true});
    } catch (const ToolError& e) {
      picture.error = e.what();
      std::fprintf(stderr, "brenvik-tool: %s\n", e.what());
      status = 1;
    }
    pictures.push_back(std::move(picture));
  }

  std::vector<Work> work;
  for (std::size_t p = 0; p < pictures.size(); ++p) {
    if (!pictures[p].error.empty()) continue;
    for (int c = 0; c < curveCount; ++c)
      for (int k = 0; k < pointCount(c); ++k) work.push_back({p, c, k});
  }
  std::vector<Outcome> outcomes(work.size());
  // The codings run side by side, one thread each.
  setCodingThreads(1);
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threads =
      std::min<std::size_t>(work.size(), options.jobs > 0 ? static_cast<std::size_t>(options.jobs) : hardware);
  const bool showProgress = !quietRun() && ::isatty(2) == 1;
  std::atomic<std::size_t> next{0};
  std::mutex progress;
  std::size_t finished = 0;
  const auto worker = [&] {
    ScopedFailureMode guard(FailureMode::throwFailure);
    for (std::size_t i = next++; i < work.size(); i = next++) {
      const Work& w = work[i];
      const BmpPicture& bmp = pictures[w.picture].bmp;
      Outcome& out = outcomes[i];
      try {
        if (isJpeg(w.curve)) {
          const JpegMeasures j = measureJpeg(bmp.pixels.data(), bmp.width, bmp.height, 24,
                                             options.jpegQualities[static_cast<std::size_t>(w.point)]);
          out.measures.pixels = j.pixels;
          out.measures.codeBytes = j.bytes;
          out.measures.psnr = j.psnr;
          out.measures.encodeSeconds = j.encodeSeconds;
          out.measures.decodeSeconds = j.decodeSeconds;
        } else {
          CodingSettings settings;
          settings.forward = transforms[w.curve].forward;
          settings.inverse = transforms[w.curve].inverse;
          settings.step = options.steps[static_cast<std::size_t>(w.point)];
          settings.filter = filterOf(options.filter);
          out.measures = measurePicture(settings, bmp.pixels.data(), bmp.width, bmp.height, 24, options.zstdLevel);
        }
        out.done = true;
      } catch (const Failure& failure) {
        out.error = failure.what();
      } catch (const std::bad_alloc&) {
        out.error = "out of memory";
      }
      if (showProgress) {
        std::lock_guard<std::mutex> lock(progress);
        ++finished;
        std::fprintf(stderr, "\r\033[K[%zu/%zu] %s %s", finished, work.size(), pictures[w.picture].path.c_str(),
                     curveName(w.curve).c_str());
      }
    }
  };
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
  if (showProgress) std::fprintf(stderr, "\r\033[K");

  // Sums per curve and point, in work order.
  std::vector<std::vector<Point>> points(static_cast<std::size_t>(curveCount));
  for (int c = 0; c < curveCount; ++c) points[c].resize(static_cast<std::size_t>(pointCount(c)));
  for (std::size_t i = 0; i < work.size(); ++i) {
    const Work& w = work[i];
    Point& point = points[w.curve][static_cast<std::size_t>(w.point)];
    const Outcome& o = outcomes[i];
    if (!o.done) {
      ++point.failed;
      const std::string setting = isJpeg(w.curve) ? "quality " + std::to_string(options.jpegQualities[w.point])
                                                  : "step " + stepText(options.steps[w.point]);
      std::fprintf(stderr, "brenvik-tool: %s: %s at %s: %s\n", pictures[w.picture].path.c_str(),
                   curveName(w.curve).c_str(), setting.c_str(), o.error.c_str());
      status = 1;
      continue;
    }
    const PictureMeasures& m = o.measures;
    ++point.files;
    point.pixels += static_cast<double>(m.pixels);
    point.codeBits += 8.0 * static_cast<double>(m.codeBytes);
    point.zstdBits += 8.0 * static_cast<double>(m.zstdBytes);
    point.entropyBits += m.entropyBits;
    for (int k = 0; k < 3; ++k) point.psnr[k] += m.psnr[k];
    point.encodeSeconds += m.encodeSeconds;
    point.decodeSeconds += m.decodeSeconds;
  }
  for (auto& curve : points)
    for (Point& p : curve)
      for (int k = 0; k < 3; ++k) p.psnr[k] /= p.files;

  // The table.
  std::size_t files = 0;
  for (const Picture& p : pictures) files += p.error.empty() ? 1 : 0;
  std::printf(
      "%zu files; bits per pixel: total bits over total pixels; PSNR: mean over the files; "
      "filter %s, zstd level %d\n",
      files, options.filter.c_str(), options.zstdLevel);
  std::printf("%-12s %6s %5s %8s %8s %8s %7s %7s %7s %7s %8s %8s\n", "transform", "step", "files", "code", "zstd",
              "entropy", "PSNR Y", "Cb", "Cr", "YCbCr", "enc MP/s", "dec MP/s");
  for (int c = 0; c < curveCount; ++c)
    for (int k = 0; k < pointCount(c); ++k) {
      const Point& p = points[c][static_cast<std::size_t>(k)];
      const std::string setting =
          isJpeg(c) ? "q" + std::to_string(options.jpegQualities[k]) : stepText(options.steps[k]);
      if (p.files == 0) {
        std::printf("%-12s %6s %5d  (no file measured)\n", curveName(c).c_str(), setting.c_str(), 0);
        continue;
      }
      std::printf("%-12s %6s %5d %8s %8s %8s %7s %7s %7s %7s %8s %8s\n", curveName(c).c_str(), setting.c_str(), p.files,
                  fixed(p.codeBits / p.pixels, 3).c_str(), isJpeg(c) ? "-" : fixed(p.zstdBits / p.pixels, 3).c_str(),
                  isJpeg(c) ? "-" : fixed(p.entropyBits / p.pixels, 3).c_str(), fixed(p.psnr[0], 2).c_str(),
                  fixed(p.psnr[1], 2).c_str(), fixed(p.psnr[2], 2).c_str(), fixed(combinedPsnr(p.psnr), 2).c_str(),
                  fixed(p.pixels / p.encodeSeconds / 1e6, 1).c_str(),
                  fixed(p.pixels / p.decodeSeconds / 1e6, 1).c_str());
    }

  // The Bjøntegaard table: a curve's points where every file was measured.
  const auto curvePoints = [&](int c) {
    std::vector<RatePoint> out;
    for (const Point& p : points[c])
      if (p.files > 0 && p.failed == 0) out.push_back({p.rate(options.rate, isJpeg(c)), p.psnr[0]});
    return out;
  };
  if (anchor >= 0) {
    std::printf("\nBD against %s (rate: %s bits per pixel%s; PSNR Y)\n", curveName(anchor).c_str(),
                options.rate.c_str(), jpegCurve ? ", JPEG: its file" : "");
    std::printf("%-12s %10s %10s\n", "transform", "BD-rate %", "BD-PSNR dB");
    const std::vector<RatePoint> anchorPoints = curvePoints(anchor);
    for (int c = 0; c < curveCount; ++c) {
      if (c == anchor) continue;
      const BjontegaardDelta d = bjontegaardDelta(anchorPoints, curvePoints(c));
      std::printf("%-12s %10s %10s%s%s\n", curveName(c).c_str(), fixed(d.rate, 2).c_str(), fixed(d.psnr, 3).c_str(),
                  d.missing.empty() ? "" : "  ", d.missing.c_str());
    }
  }
  for (const std::string& note : notes) std::printf("note: %s\n", note.c_str());

  if (!options.csv.empty()) {
    std::string csv =
        "file,width,height,transform,step,quality,code_bytes,code_bpp,zstd_bytes,zstd_bpp,entropy_bpp,psnr_y,psnr_cb,"
        "psnr_cr,psnr_ycbcr,encode_mpixel_s,decode_mpixel_s,error\n";
    for (const Picture& p : pictures)
      if (!p.error.empty()) csv += csvField(p.path) + ",,,,,,,,,,,,,,,,," + csvField(p.error) + "\n";
    for (std::size_t i = 0; i < work.size(); ++i) {
      const Work& w = work[i];
      const Picture& picture = pictures[w.picture];
      const Outcome& o = outcomes[i];
      const PictureMeasures& m = o.measures;
      const bool jpeg = isJpeg(w.curve);
      const double pixels = static_cast<double>(picture.bmp.width) * picture.bmp.height;
      csv += csvField(picture.path) + "," + std::to_string(picture.bmp.width) + "," +
             std::to_string(picture.bmp.height) + "," + csvField(curveName(w.curve)) + "," +
             (jpeg ? "" : stepText(options.steps[w.point])) + "," +
             (jpeg ? std::to_string(options.jpegQualities[w.point]) : "") + ",";
      if (!o.done) {
        csv += ",,,,,,,,,,," + csvField(o.error) + "\n";
        continue;
      }
      csv += std::to_string(m.codeBytes) + "," + fixed(8.0 * m.codeBytes / pixels, 4) + "," +
             (jpeg ? "," : std::to_string(m.zstdBytes) + "," + fixed(8.0 * m.zstdBytes / pixels, 4)) + "," +
             (jpeg ? "" : fixed(m.entropyBits / pixels, 4)) + "," + fixed(m.psnr[0], 4) + "," + fixed(m.psnr[1], 4) +
             "," + fixed(m.psnr[2], 4) + "," + fixed(combinedPsnr(m.psnr), 4) + "," +
             fixed(pixels / m.encodeSeconds / 1e6, 2) + "," + fixed(pixels / m.decodeSeconds / 1e6, 2) + ",\n";
    }
    saveBytes(options.csv, std::vector<std::uint8_t>(csv.begin(), csv.end()));
  }

  if (!options.plot.empty()) {
    std::vector<PlotCurve> curves;
    for (int c = 0; c < curveCount; ++c) {
      PlotCurve curve;
      curve.name = curveName(c);
      for (const RatePoint& p : curvePoints(c)) {
        curve.x.push_back(p.rate);
        curve.y.push_back(p.psnr);
      }
      curves.push_back(curve);
    }
    const std::string title =
        "Y-PSNR over bits per pixel, " + std::to_string(files) + (files == 1 ? " file" : " files");
    const std::string xLabel = "bits per pixel (" + options.rate + (jpegCurve ? "; JPEG: file size)" : ")");
    const std::string svg = rdPlotSvg(curves, title, xLabel, "PSNR Y (dB)");
    saveBytes(options.plot, std::vector<std::uint8_t>(svg.begin(), svg.end()));
  }
  return status;
}

}  // namespace brenvik
