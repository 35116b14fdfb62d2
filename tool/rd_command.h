// rd: rate-distortion curves of block transforms on a set of pictures, beside
// the RDCT and JPEG, with Bjøntegaard deltas, a CSV, an SVG plot and a
// report folder to open in a browser.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brenvik {

struct RdOptions {
  std::vector<std::string> files;
  std::vector<std::string> transforms{"rdct", "chebyshev", "walsh", "haar"};  // names or matrix files
  std::vector<float> steps{0.5f, 1, 2, 4, 8, 16, 32, 64};
  std::string anchor = "rdct";       // the curve the BD tables are against
  std::vector<int> jpegQualities;    // --jpeg: the jpeg anchor at these qualities
  std::vector<std::string> anchors;  // --anchors: jpeg, jpeg-opt, ..., each at its default settings
  int jobs = 0;                      // 0: one per core
  std::string csv;
  std::string plot;
  std::string json;
  std::string db;      // --db: the results database the sweep keeps its points in
  std::string fromDb;  // --from-db: the tables from this database's rows alone
  bool logRate = false;
  std::string report;                          // a folder for the report, when set
  std::string rate = "ac";                     // ac | code | zstd | entropy | file
  std::string filter = "none";                 // edges | inner | none | all
  std::vector<std::string> metrics{"psnr-y"};  // psnr-y | psnr-yuv | ssim | ms-ssim
  std::string bd = "pchip";                    // pchip | akima | cubic
  int zstdLevel = 19;
  std::uint64_t maxPixels = 0;  // set by --max-pixels
  // The option texts as given; their checks fill the lists above.
  std::string transformsText, stepsText, jpegText, anchorsText, metricsText;
};

// Prints the tables; 1 when a picture could not be measured or an anchor's
// library failed on one (the others are), 2 for an --anchor that is not
// among the curves or an anchor that was not built.
int runRd(const RdOptions& options);

// The comma-separated list `text` as positive finite steps, as transform
// names or matrix files, as JPEG qualities: "" when valid, else the reason.
std::string parseSteps(const std::string& text, std::vector<float>& steps);
std::string checkTransforms(const std::string& text, std::vector<std::string>& transforms);
std::string parseJpegQualities(const std::string& text, std::vector<int>& qualities);
std::string parseAnchors(const std::string& text, std::vector<std::string>& anchors);
std::string parseMetrics(const std::string& text, std::vector<std::string>& metrics);

}  // namespace brenvik
