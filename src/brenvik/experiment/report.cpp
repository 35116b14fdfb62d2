/*
 * Writes a finished sweep as a folder with an HTML page, SVG plots and PNG pictures. writeReport
 * checks its input and the target, builds the report in a temporary folder beside the target and
 * renames it into place. On the way it pools the rows, draws the plots, computes the Bjøntegaard
 * deltas and codes a few points again to get their decoded pictures. Files go out through Writer,
 * which keeps the first failure and then ignores further work, so the building code runs on until
 * one test at the end. Page gathers the HTML, written last as index.html.
 */
#include "report.h"

#include <brenvik/experiment/basis_images.h>
#include <brenvik/experiment/bjontegaard.h>
#include <brenvik/experiment/detail/markup_text.h>
#include <brenvik/experiment/rd_plot.h>
#include <brenvik/io/png_writer.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

#ifndef BRENVIK_VERSION
#define BRENVIK_VERSION "unknown"
#endif

namespace brenvik {

namespace {

namespace fs = std::filesystem;

// The mark by which a folder is known as an earlier report.
constexpr const char* generatorMark = "<meta name=\"generator\" content=\"brenvik report\">";

constexpr int cropSize = 128;
// A channel that is off by 5 shows as 40; from a difference of 32 on it shows as 255.
constexpr int differenceGain = 8;
constexpr int thumbnailSide = 160;
constexpr int basisScale = 4;

// ---- Text

std::string fixed(double v, int decimals) {
  // NaN stands for a value that was not measured or cannot be given, and infinity is the PSNR of a
  // picture without error; both get a sign a reader knows in place of snprintf's "nan" and "inf".
  if (std::isnan(v)) return "–";
  if (std::isinf(v)) return v > 0 ? "∞" : "−∞";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// %g drops trailing zeros, so a step of 12 reads "12" and not "12.000000". The text also ends up
// in file names through fileWord, where "0.5" becomes "0_5".
std::string general(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// A signed percentage or dB value: "+3.25", "−1.20".
std::string signedFixed(double v, int decimals) {
  if (!std::isfinite(v)) return fixed(v, decimals);
  // The digits come from the absolute value because the minus put in front is the typographic one,
  // where snprintf would write a hyphen.
  std::string text = fixed(std::fabs(v), decimals);
  return (v > 0 ? "+" : v < 0 ? "−" : "") + text;
}

// A name made safe for a file name: letters, digits, '-' and '_' kept,
// everything else '_'.
std::string fileWord(const std::string& name) {
  // Works byte by byte, so a UTF-8 letter outside ASCII becomes several '_'. Different names can
  // give the same word, such as "a.b" and "a_b", or two long names alike in their first 40 bytes;
  // the callers put an index in front to keep the files apart.
  std::string out;
  for (const char c : name) {
    const bool keep =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    out += keep ? c : '_';
  }
  if (out.size() > 40) out.resize(40);
  return out.empty() ? "_" : out;
}

// A path that ends in '/' gives an empty name, which fileWord turns into "_".
std::string baseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ---- Pictures

const std::uint8_t* pixelAt(const BmpPicture& p, int x, int y) {
  // y counts from the top, whichever way the rows are stored: in a bottom-up picture of height
  // 100, y = 0 reads row 99. The fixed 3 bytes per pixel require a picture of 24 bits, and x and y
  // are not checked against its size.
  const std::size_t stride = bgrRowStride(static_cast<std::uint64_t>(p.width));
  const int row = p.topDown ? y : p.height - 1 - y;
  return &p.pixels[static_cast<std::size_t>(row) * stride + 3 * static_cast<std::size_t>(x)];
}

// The result is black, padding bytes included, and stored top-down whatever the direction of the
// picture it is later filled from.
BmpPicture blankPicture(int width, int height) {
  BmpPicture p;
  p.width = width;
  p.height = height;
  p.topDown = true;
  p.pixels.assign(bgrRowStride(static_cast<std::uint64_t>(width)) * static_cast<std::size_t>(height), 0);
  return p;
}

// Casting const away is well defined here, since p was passed as non-const; the address is thus
// computed in one place.
std::uint8_t* pixelAt(BmpPicture& p, int x, int y) {
  return const_cast<std::uint8_t*>(pixelAt(std::as_const(p), x, y));
}

struct Region {
  int x = 0, y = 0, width = 0, height = 0;
};

BmpPicture cropOf(const BmpPicture& p, const Region& r) {
  BmpPicture out = blankPicture(r.width, r.height);
  // Both sides go through pixelAt, which lets a bottom-up source fill a top-down crop. The region
  // has to lie inside p.
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) std::memcpy(pixelAt(out, x, y), pixelAt(p, r.x + x, r.y + y), 3);
  return out;
}

// |decoded - original| times the gain, per channel, clamped to 255.
BmpPicture differenceOf(const BmpPicture& original, const BmpPicture& decoded, const Region& r) {
  BmpPicture out = blankPicture(r.width, r.height);
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) {
      // Both pictures are read at the same coordinates, so they must have the same size; decodedOf
      // in writeReport turns away a decoded picture of another size.
      const std::uint8_t* a = pixelAt(original, r.x + x, r.y + y);
      const std::uint8_t* b = pixelAt(decoded, r.x + x, r.y + y);
      std::uint8_t* d = pixelAt(out, x, y);
      for (int k = 0; k < 3; ++k)
        d[k] = static_cast<std::uint8_t>(std::min(255, differenceGain * std::abs(a[k] - b[k])));
    }
  return out;
}

// The picture shrunk to fit a side of thumbnailSide, each pixel the mean of
// the source pixels it covers.
BmpPicture thumbnailOf(const BmpPicture& p) {
  // The limit of 1 keeps a small picture at its own size. One of 768 x 512 has the scale 0.2083
  // and becomes 160 x 107.
  const double scale = std::min(1.0, static_cast<double>(thumbnailSide) / std::max(p.width, p.height));
  // A picture of 4000 x 5 would round to a height of 0 and gets 1 instead.
  const int w = std::max(1, static_cast<int>(std::lround(p.width * scale)));
  const int h = std::max(1, static_cast<int>(std::lround(p.height * scale)));
  BmpPicture out = blankPicture(w, h);
  for (int y = 0; y < h; ++y) {
    // Output row y covers the source rows from y * height / h up to the start of the next output
    // row. The products are taken in 64 bits, and the end is held at least one row past the start,
    // so that n below cannot be 0.
    const int y0 = static_cast<int>(static_cast<long long>(y) * p.height / h);
    const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<long long>(y + 1) * p.height / h));
    for (int x = 0; x < w; ++x) {
      const int x0 = static_cast<int>(static_cast<long long>(x) * p.width / w);
      const int x1 = std::max(x0 + 1, static_cast<int>(static_cast<long long>(x + 1) * p.width / w));
      double sum[3] = {0, 0, 0};
      for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx)
          for (int k = 0; k < 3; ++k) sum[k] += pixelAt(p, sx, sy)[k];
      const double n = static_cast<double>(y1 - y0) * (x1 - x0);
      for (int k = 0; k < 3; ++k) pixelAt(out, x, y)[k] = static_cast<std::uint8_t>(std::lround(sum[k] / n));
    }
  }
  return out;
}

// The cropSize x cropSize block (on the 8-pixel grid, kept inside the
// picture) where the squared error of `decoded` summed over the channels is
// largest; the whole picture when it is smaller. Ties go to the first block
// in reading order.
Region largestErrorBlock(const BmpPicture& original, const BmpPicture& decoded) {
  const int w = original.width, h = original.height;
  // Each direction is limited by itself: a picture of 100 x 600 gets a block of 100 x 128.
  const int bw = std::min(cropSize, w), bh = std::min(cropSize, h);
  // Summed-area table of the squared errors.
  std::vector<double> sums(static_cast<std::size_t>(w + 1) * static_cast<std::size_t>(h + 1), 0.0);
  // at(x, y) holds the error of the pixels left of x and above y. The table is one column and one
  // row larger than the picture; its first ones stay 0, so blocks at the left and upper edge need
  // no special case.
  const auto at = [&](int x, int y) -> double& { return sums[static_cast<std::size_t>(y) * (w + 1) + x]; };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* a = pixelAt(original, x, y);
      const std::uint8_t* b = pixelAt(decoded, x, y);
      double e = 0;
      for (int k = 0; k < 3; ++k) e += static_cast<double>((a[k] - b[k]) * (a[k] - b[k]));
      // The rectangle above and to the left is contained in both neighbours, so it is taken off
      // once. The terms are whole numbers of at most 3 * 255 * 255 = 195075, which a double sums
      // exactly up to 2^53.
      at(x + 1, y + 1) = e + at(x, y + 1) + at(x + 1, y) - at(x, y);
    }
  Region best{0, 0, bw, bh};
  // Lower than a sum of squares can be, so the first block is accepted even when the two pictures
  // are identical.
  double bestError = -1;
  const auto positions = [](int size, int block) {
    std::vector<int> out;
    // For a size of 300 and a block of 128 the steps of 8 end at 168; 172 is then added, off the
    // grid, so that the last pixels can be covered too. When block equals size, 0 is the one
    // position.
    for (int p = 0; p + block <= size; p += 8) out.push_back(p);
    if (out.empty() || out.back() != size - block) out.push_back(size - block);
    return out;
  };
  for (const int y : positions(h, bh))
    for (const int x : positions(w, bw)) {
      // Four lookups give the error of a block whatever its size; adding up the overlapping blocks
      // directly would visit the same pixels again and again.
      const double e = at(x + bw, y + bh) - at(x, y + bh) - at(x + bw, y) + at(x, y);
      if (e > bestError) bestError = e, best = {x, y, bw, bh};
    }
  return best;
}

// ---- What the rows say

struct MetricText {
  std::string label;  // "Y-PSNR"
  std::string axis;   // the plot's value axis
};

MetricText metricText(QualityMetric metric) {
  switch (metric) {
    case QualityMetric::psnrY: return {"Y-PSNR", "Y-PSNR (dB)"};
    case QualityMetric::psnrYuv: return {"YCbCr PSNR", "(6 Y + Cb + Cr) / 8 PSNR (dB)"};
    case QualityMetric::ssim: return {"SSIM Y", "SSIM of Y as −10·log10(1 − SSIM) (dB)"};
    case QualityMetric::msSsim: return {"MS-SSIM Y", "MS-SSIM of Y as −10·log10(1 − MS-SSIM) (dB)"};
  }
  return {"", ""};
}

std::string settingName(const SweepCurve& curve) {
  return curve.codec == CurveCodec::brenvik ? "step" : anchorSettingName(curve.anchor);
}

double settingOf(const ReportInput& in, const SweepRow& r) { return in.curves[r.at.curve].points[r.at.point]; }

// Bits per pixel at the report's rate.
double rateOfRow(const ReportInput& in, const SweepRow& r) { return rateOf(r, in.rate, in.curves[r.at.curve].codec); }

// The bytes the rate counts (none for the entropy of a brenvik curve).
std::uint64_t bytesOfRow(const ReportInput& in, const SweepRow& r) {
  // An anchor counts its whole file whatever the report's rate, as rateOf does. A result of 0
  // means that there is no byte count to show: caption then leaves it out and the table of codings
  // prints a dash.
  if (in.curves[r.at.curve].codec == CurveCodec::anchor) return r.fileBytes;
  switch (in.rate) {
    case RateMeasure::code: return r.codeBytes;
    case RateMeasure::zstd: return r.zstdBytes;
    case RateMeasure::file: return r.fileBytes;
    case RateMeasure::ac: return r.acBytes;
    case RateMeasure::entropy: return 0;
  }
  return 0;
}

// "41.06 dB", and for SSIM-type metrics their value beside it.
std::string metricValueText(const SweepRow& r, QualityMetric metric) {
  // The dB text is made first and then wrapped: an SSIM of 0.99 is -10 log10(0.01) = 20 dB and
  // reads "0.9900 (20.00 dB)".
  std::string text = fixed(metricOf(r, metric), 2) + " dB";
  if (metric == QualityMetric::ssim) text = fixed(r.ssim, 4) + " (" + text + ")";
  if (metric == QualityMetric::msSsim) text = fixed(r.msSsim, 4) + " (" + text + ")";
  return text;
}

// ---- Files

struct Writer {
  std::string root;  // the temporary folder
  ReportFailure failure;

  bool ok() const { return failure.error == ReportError::none; }

  void fail(ReportError error, const std::string& path, int systemError) {
    // Later failures do not replace the first, so the path and error number reported belong to the
    // place where the trouble began.
    if (ok()) failure = {error, path, systemError};
  }

  void folder(const std::string& relative) {
    if (!ok()) return;
    const std::string path = root + "/" + relative;
    // A folder that is already there is accepted. The mode is narrowed by the umask of the
    // process.
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) fail(ReportError::cannotCreate, path, errno);
  }

  void file(const std::string& relative, const void* data, std::size_t size) {
    if (!ok()) return;
    const std::string path = root + "/" + relative;
    // O_EXCL refuses a file that exists, so a name used twice is an error and not a silent
    // overwrite. File names therefore carry the index of their picture or curve, and a picture
    // needed twice must be written once.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return fail(ReportError::cannotCreate, path, errno);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < size) {
      // write may take fewer bytes than asked, so it is repeated from where it stopped, and also
      // after a signal interrupted it.
      const ssize_t n = ::write(fd, bytes + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // errno is read before close, which may change it. A return of 0 sets no errno and is
        // reported as a full disk.
        fail(ReportError::writeFailed, path, n < 0 ? errno : ENOSPC);
        ::close(fd);
        return;
      }
      done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write as late as close, so its result counts too.
    if (::close(fd) != 0) fail(ReportError::writeFailed, path, errno);
  }

  void text(const std::string& relative, const std::string& content) { file(relative, content.data(), content.size()); }

  void png(const std::string& relative, const BmpPicture& picture) {
    // Spares the encoding once something has failed. An exception from encodePng passes through to
    // the handlers in writeReport.
    if (!ok()) return;
    const std::vector<std::uint8_t> bytes = encodePng(picture);
    file(relative, bytes.data(), bytes.size());
  }
};

// Searches the first 1023 bytes of index.html for the mark. A folder without that file, or with
// one that cannot be opened, is not taken for a report.
bool isEarlierReport(const std::string& dir) {
  std::FILE* f = std::fopen((dir + "/index.html").c_str(), "rb");
  if (!f) return false;
  char head[1024] = {};
  const std::size_t n = std::fread(head, 1, sizeof head - 1, f);
  std::fclose(f);
  return std::string(head, n).find(generatorMark) != std::string::npos;
}

std::string parentOf(const std::string& dir) {
  // "out/report/" is first cut to "out/report", whose parent is "out". A plain "report" has an
  // empty parent, given as "." so that stat and the temporary names can use it.
  fs::path path = fs::path(dir).lexically_normal();
  if (!path.has_filename()) path = path.parent_path();  // a trailing '/'
  const fs::path parent = path.parent_path();
  return parent.empty() ? "." : parent.string();
}

// Drops a trailing '/' in the same way as parentOf, so that the two results together name one
// folder: "out/report/" gives "report".
std::string leafOf(const std::string& dir) {
  fs::path path = fs::path(dir).lexically_normal();
  if (!path.has_filename()) path = path.parent_path();
  return path.filename().string();
}

std::string nowUtc() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
  return text;
}

// ---- The page

constexpr const char* styleSheet = R"css(
:root { color-scheme: light; }
* { box-sizing: border-box; }
body { margin: 0; font: 15px/1.45 system-ui, -apple-system, "Segoe UI", "DejaVu Sans", Arial, sans-serif;
  color: #1b1b1b; background: #fafafa; }
header, main { max-width: 1240px; margin: 0 auto; padding: 0 16px; }
header { padding-top: 12px; }
h1 { font-size: 1.6em; margin: 0.3em 0; }
h2 { font-size: 1.3em; margin: 1.2em 0 0.5em; border-bottom: 1px solid #ccc; }
#settings pre { margin: 0.3em 0; }
h3 { font-size: 1.1em; margin: 1.2em 0 0.4em; }
h4 { font-size: 1em; margin: 0.8em 0 0.3em; }
nav ul { list-style: none; padding: 0; margin: 0.4em 0; display: flex; flex-wrap: wrap; gap: 4px 16px; }
a { color: #0b57a4; }
a:focus, a:hover { outline: 2px solid #0b57a4; outline-offset: 1px; }
pre { background: #fff; border: 1px solid #ddd; padding: 8px; overflow-x: auto; white-space: pre-wrap;
  word-break: break-all; }
.scroll { overflow-x: auto; max-width: 100%; }
table { border-collapse: collapse; background: #fff; margin: 0.3em 0 1em; }
caption { text-align: left; font-weight: 600; padding: 4px 0; }
th, td { border: 1px solid #d4d4d4; padding: 3px 8px; text-align: right; vertical-align: middle; }
th { background: #eef1f5; }
th[scope=row], td.name, .settings td, .settings th { text-align: left; }
td.note { text-align: left; color: #8a4b00; }
.plots { display: grid; grid-template-columns: repeat(auto-fill, minmax(min(100%, 560px), 1fr)); gap: 12px; }
figure { margin: 0; background: #fff; border: 1px solid #ddd; padding: 6px; }
figure img { display: block; max-width: 100%; height: auto; }
figcaption { font-size: 0.85em; margin-top: 4px; }
.crops { display: grid; grid-template-columns: repeat(auto-fill, minmax(180px, 1fr)); gap: 8px; }
.crops img { width: 100%; image-rendering: pixelated; }
.thumb { width: 96px; height: auto; display: block; }
.basis { display: grid; grid-template-columns: repeat(auto-fill, minmax(min(100%, 280px), 1fr)); gap: 12px; }
.basis img { image-rendering: pixelated; width: 100%; }
.notes li { color: #8a4b00; }
@media (max-width: 600px) {
  body { font-size: 14px; }
  header, main { padding: 0 8px; }
  th, td { padding: 2px 4px; }
  .crops { grid-template-columns: repeat(2, 1fr); }
}
)css";

struct Page {
  std::string body;
  void add(const std::string& s) { body += s; }
};

}  // namespace

const char* reportErrorMessage(ReportError error) {
  switch (error) {
    case ReportError::none: return "no error";
    case ReportError::noMetric: return "no metric to report";
    case ReportError::badIndex: return "a row's picture or curve, or the anchor, is not among the report's";
    case ReportError::folderNotOurs: return "exists and is neither empty nor an earlier report (left alone)";
    case ReportError::parentMissing: return "the folder it would be in does not exist";
    case ReportError::cannotCreate: return "cannot create";
    case ReportError::writeFailed: return "write failed";
    case ReportError::cannotReplace: return "cannot move the finished report into place";
  }
  return "unknown error";
}

// Joins the parts that are known, as in "out/report: cannot create: Permission denied". An empty
// path and an error number of 0 are left out.
std::string reportFailureText(const ReportFailure& failure) {
  std::string text = failure.path.empty() ? "" : failure.path + ": ";
  text += reportErrorMessage(failure.error);
  if (failure.systemError != 0) text += std::string(": ") + std::strerror(failure.systemError);
  return text;
}

const char* reportVersion() { return BRENVIK_VERSION; }

// Tells whether a report may go to dir: its parent has to be a folder, and dir itself missing,
// empty or an earlier report. Nothing on disk is changed.
ReportFailure checkReportFolder(const std::string& dir) {
  if (dir.empty()) return {ReportError::cannotCreate, dir, ENOENT};
  struct stat info {};
  const std::string parent = parentOf(dir);
  if (::stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {ReportError::parentMissing, dir, 0};
  // lstat looks at a symbolic link itself and not at its target, so a link in the place of dir is
  // refused below as something other than a folder.
  if (::lstat(dir.c_str(), &info) != 0) {
    if (errno == ENOENT) return {};
    return {ReportError::cannotCreate, dir, errno};
  }
  if (!S_ISDIR(info.st_mode)) return {ReportError::folderNotOurs, dir, 0};
  std::error_code error;
  // is_empty returns false when it fails, so a folder that cannot be listed passes only if its
  // index.html bears the mark.
  if (fs::is_empty(dir, error) || isEarlierReport(dir)) return {};
  return {ReportError::folderNotOurs, dir, 0};
}

// Wrong input and an unsuitable target return before anything is written. Once the temporary
// folder exists, failures go through abandon, and dir itself is not touched until the new report
// is complete.
ReportFailure writeReport(const ReportInput& in, const std::string& dir) {
  if (in.metrics.empty()) return {ReportError::noMetric, "", 0};
  // The code below uses in.metrics[0] and in.curves[in.anchor] without asking again.
  if (in.anchor >= in.curves.size()) return {ReportError::badIndex, "", 0};
  // The rows carry plain indexes. Testing them here lets settingOf, rateOfRow and the tables index
  // freely.
  for (const SweepRow& row : in.rows)
    if (row.at.picture >= in.pictures.size() || row.at.curve >= in.curves.size() ||
        row.at.point >= in.curves[row.at.curve].points.size())
      return {ReportError::badIndex, "", 0};
  if (ReportFailure f = checkReportFolder(dir); f.error != ReportError::none) return f;

  const std::string parent = parentOf(dir);
  // Placed beside dir because rename cannot move a folder to another file system. For "out/report"
  // the template is "out/.report.partial-XXXXXX"; mkdtemp writes the final name over the X's in
  // this string. It creates the folder for its owner alone, and the chmod after it opens the
  // folder for others to read.
  std::string temporary = parent + "/." + leafOf(dir) + ".partial-XXXXXX";
  if (::mkdtemp(temporary.data()) == nullptr) return {ReportError::cannotCreate, dir, errno};
  ::chmod(temporary.c_str(), 0755);
  Writer out{temporary, {}};
  // Deletes the temporary folder and hands the failure back. An error of the deletion is ignored,
  // so the caller sees the original cause.
  const auto abandon = [&](ReportFailure failure) {
    std::error_code ignored;
    fs::remove_all(temporary, ignored);
    return failure;
  };
  try {
    out.folder("plots");
    out.folder("pictures");

    const std::size_t curveCount = in.curves.size();
    const std::string anchorName = in.curves[in.anchor].name;
    // Short file names for the curves: their position and a safe word.
    std::vector<std::string> curveWord(curveCount);
    // The index keeps the words distinct: "rdct/none" and "dct/none" both reduce to "none", but
    // give "c0-none" and "c1-none" as the first two curves.
    for (std::size_t c = 0; c < curveCount; ++c)
      curveWord[c] = "c" + std::to_string(c) + "-" + fileWord(baseName(in.curves[c].name));
    // The plots and the pooled deltas both read these points, so they rest on the same numbers.
    const std::vector<std::vector<PooledPoint>> pooled = poolCurves(in.rows, in.curves);
    std::size_t measured = 0;
    for (const SweepRow& row : in.rows) measured += row.error.empty() ? 1 : 0;
    bool anyAnchorCodec = false;
    for (const SweepCurve& c : in.curves) anyAnchorCodec = anyAnchorCodec || c.codec == CurveCodec::anchor;
    // Anchors count their files whatever rate was chosen, so the label says so as soon as one of
    // the curves is an anchor codec.
    const std::string rateLabel =
        std::string("bits per pixel (") + rateMeasureName(in.rate) + (anyAnchorCodec ? "; anchors: their files)" : ")");

    Page page;
    page.add("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n");
    // isEarlierReport looks for this line near the start of the file, so it has to stay ahead of
    // the title, whose length is not limited. With a changed text, existing reports would be
    // refused as foreign folders.
    page.add(std::string(generatorMark) + "\n");
    page.add("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
    page.add("<title>" + markupEscaped(in.title) + "</title>\n<style>" + styleSheet + "</style>\n</head>\n<body>\n");
    page.add("<header>\n<h1>" + markupEscaped(in.title) + "</h1>\n<p>brenvik " + markupEscaped(reportVersion()) + ", " +
             markupEscaped(in.date.empty() ? nowUtc() : in.date) + "; " + std::to_string(in.pictures.size()) +
             (in.pictures.size() == 1 ? " picture, " : " pictures, ") + std::to_string(curveCount) +
             (curveCount == 1 ? " curve, " : " curves, ") + std::to_string(measured) + " codings measured.</p>\n");
    page.add(
        "<nav aria-label=\"Sections\"><ul><li><a href=\"#plots\">Curves</a>"
        "</li><li><a href=\"#bd\">Bjøntegaard deltas</a></li><li><a href=\"#pictures\">Pictures</a></li><li><a "
        "href=\"#comparisons\">Pictures side by side</a></li><li><a href=\"#transforms\">Transforms</a></li><li><a "
        "href=\"#rows\">Every coding</a></li></ul></nav>\n</header>\n<main>\n");

    // Settings: one column each, under the header.
    page.add("<section id=\"settings\" aria-label=\"Settings\">\n");
    if (!in.commandLine.empty()) page.add("<pre>" + markupEscaped(in.commandLine) + "</pre>\n");
    // Names and values are written in two passes over this one vector, which keeps each value
    // under its heading.
    std::vector<std::pair<std::string, std::string>> settings = {{"rate", rateLabel}, {"anchor", anchorName}};
    settings.insert(settings.end(), in.settings.begin(), in.settings.end());
    page.add("<div class=\"scroll\"><table class=\"settings\">\n<caption>Settings of the run</caption>\n<tr>");
    for (const auto& setting : settings) page.add("<th scope=\"col\">" + markupEscaped(setting.first) + "</th>");
    page.add("</tr>\n<tr>");
    for (const auto& setting : settings) page.add("<td>" + markupEscaped(setting.second) + "</td>");
    page.add("</tr>\n</table></div>\n");
    bool anyError = false;
    for (const SweepRow& row : in.rows) anyError = anyError || !row.error.empty();
    if (!in.notes.empty() || anyError) {
      page.add("<ul class=\"notes\">\n");
      for (const std::string& note : in.notes) page.add("<li>" + markupEscaped(note) + "</li>\n");
      for (const SweepRow& row : in.rows)
        if (!row.error.empty())
          page.add("<li>" + markupEscaped(in.pictures[row.at.picture].name) + ": " +
                   markupEscaped(in.curves[row.at.curve].name) + " at " +
                   markupEscaped(settingName(in.curves[row.at.curve])) + " " +
                   markupEscaped(general(settingOf(in, row))) + ": " + markupEscaped(row.error) + "</li>\n");
      page.add("</ul>\n");
    }
    page.add("</section>\n");

    // Plots: per metric, linear and logarithmic rate.
    page.add(
        "<section id=\"plots\">\n<h2>Curves</h2>\n<p>Pooled over the pictures as rd pools them: the rate is the total "
        "bits over the total pixels, the "
        "PSNR from the summed squared errors, SSIM-type metrics the pixel-weighted means; a point is drawn where "
        "every picture was measured.</p>\n");
    // The metric's name goes into the file names, so in.metrics must not repeat one: its second
    // plot would find the first one's file and fail the report.
    for (const QualityMetric metric : in.metrics) {
      const MetricText text = metricText(metric);
      std::vector<PlotCurve> curves;
      for (std::size_t c = 0; c < curveCount; ++c) {
        PlotCurve curve;
        curve.name = in.curves[c].name + (c == in.anchor ? " (anchor)" : "");
        // The field is called psnr, but it holds whichever metric was asked for, in dB.
        for (const RatePoint& p : curvePoints(pooled[c], in.curves[c], in.rate, metric)) {
          curve.x.push_back(p.rate);
          curve.y.push_back(p.psnr);
        }
        curves.push_back(curve);
      }
      const std::string title = text.label + " over bits per pixel, " + std::to_string(in.pictures.size()) +
                                (in.pictures.size() == 1 ? " picture" : " pictures");
      const std::string word = qualityMetricName(metric);
      out.text("plots/" + word + ".svg", rdPlotSvg(curves, title, rateLabel, text.axis));
      out.text("plots/" + word + "-log.svg",
               rdPlotSvg(curves, title + ", logarithmic rate", rateLabel + ", logarithmic", text.axis, true));
      page.add("<h3>" + markupEscaped(text.label) + "</h3>\n<div class=\"plots\">\n");
      std::string curveList;
      for (std::size_t c = 0; c < curveCount; ++c) curveList += (c ? ", " : "") + in.curves[c].name;
      // The names have to match the two files written above, linear first, then logarithmic. The
      // width and height are those of the SVG, so a browser can reserve the space before the image
      // has loaded.
      for (const bool logarithmic : {false, true}) {
        const std::string file = "plots/" + word + (logarithmic ? "-log" : "") + ".svg";
        page.add("<figure><a href=\"" + file + "\"><img src=\"" + file + "\" width=\"800\" height=\"540\" alt=\"" +
                 markupEscaped(text.axis + " over " + rateLabel + (logarithmic ? " on a logarithmic axis" : "") +
                               " for the curves " + curveList) +
                 "\"></a><figcaption>" + markupEscaped(text.label) + " over " + markupEscaped(rateLabel) +
                 (logarithmic ? ", logarithmic rate axis" : "") + "</figcaption></figure>\n");
      }
      page.add("</div>\n");
    }
    page.add("</section>\n");

    // The Bjøntegaard tables: the pooled curves' delta, and each picture's.
    struct Deltas {
      // For a curve other than the anchor, pictureRates and pictureDbs get one entry per picture,
      // at the picture's index. The anchor's entry stays as constructed, with empty lists, so
      // readers have to skip it.
      BdResult pooled;
      std::vector<double> pictureRates, pictureDbs;
      DeltaSummary rate, db;
    };
    std::vector<std::vector<Deltas>> deltas(in.metrics.size(), std::vector<Deltas>(curveCount));
    for (std::size_t m = 0; m < in.metrics.size(); ++m) {
      const QualityMetric metric = in.metrics[m];
      const SweepCurve& anchorCurve = in.curves[in.anchor];
      const std::vector<RatePoint> anchorPoints = curvePoints(pooled[in.anchor], anchorCurve, in.rate, metric);
      for (std::size_t c = 0; c < curveCount; ++c) {
        if (c == in.anchor) continue;
        Deltas& d = deltas[m][c];
        d.pooled = bjontegaard(anchorPoints, curvePoints(pooled[c], in.curves[c], in.rate, metric), in.method);
        // Here a picture is judged by its own rows, with no pooling. The result is stored even
        // when no delta could be computed, since leaving it out would shift the entries that the
        // table of pictures reads by index.
        for (std::size_t p = 0; p < in.pictures.size(); ++p) {
          const BdResult e =
              bjontegaard(pictureCurvePoints(in.rows, p, in.anchor, anchorCurve.codec, in.rate, metric),
                          pictureCurvePoints(in.rows, p, c, in.curves[c].codec, in.rate, metric), in.method);
          d.pictureRates.push_back(e.rate);
          d.pictureDbs.push_back(e.psnr);
        }
        d.rate = summariseDeltas(d.pictureRates);
        d.db = summariseDeltas(d.pictureDbs);
      }
    }
    page.add("<section id=\"bd\">\n<h2>Bjøntegaard deltas against " + markupEscaped(anchorName) +
             "</h2>\n<p>BD-rate: the percent more rate (negative: less) a curve needs for the same quality as the "
             "anchor; BD dB: how much better it is at the same rate. Method: " +
             std::string(bdMethodName(in.method)) +
             ". Pooled: on the curves above; per picture: each picture's own curves, their mean with its 95% "
             "interval, least and greatest. Overlap: the range of the metric both curves cover, and how many "
             "points of the anchor and of the curve lie in it.</p>\n");
    const auto intervalText = [](const DeltaSummary& s) {
      // A single value has no spread from which an interval could be estimated.
      if (s.count < 2) return std::string("–");
      return signedFixed(s.low, 2) + " … " + signedFixed(s.high, 2);
    };
    for (std::size_t m = 0; m < in.metrics.size(); ++m) {
      const MetricText text = metricText(in.metrics[m]);
      page.add("<div class=\"scroll\"><table>\n<caption>" + markupEscaped(text.label) + " against " +
               markupEscaped(anchorName) +
               "</caption>\n<tr><th scope=\"col\">curve</th><th scope=\"col\">BD-rate %</th><th "
               "scope=\"col\">per picture: mean %</th><th scope=\"col\">95% interval</th><th "
               "scope=\"col\">least … greatest</th><th scope=\"col\">BD dB</th><th scope=\"col\">overlap "
               "dB</th><th scope=\"col\">points inside</th><th scope=\"col\">warnings</th></tr>\n");
      for (std::size_t c = 0; c < curveCount; ++c) {
        if (c == in.anchor) continue;
        const Deltas& d = deltas[m][c];
        // Collects in one cell the warnings, then the reasons for missing values, then how many
        // pictures gave no delta. With 24 pictures and a count of 21, the last part reads "3 of
        // the pictures without a BD-rate".
        std::string notes;
        for (const std::string& w : d.pooled.warnings) notes += (notes.empty() ? "" : "; ") + w;
        if (!d.pooled.missing.empty()) notes += (notes.empty() ? "" : "; ") + ("no BD-rate: " + d.pooled.missing);
        // Both deltas can be missing for the same reason, which is then given once.
        if (!d.pooled.psnrMissing.empty() && d.pooled.psnrMissing != d.pooled.missing)
          notes += (notes.empty() ? "" : "; ") + ("no BD dB: " + d.pooled.psnrMissing);
        if (d.rate.count < static_cast<int>(in.pictures.size()))
          notes += (notes.empty() ? "" : "; ") + std::to_string(in.pictures.size() - d.rate.count) +
                   " of the pictures without a BD-rate";
        const std::string overlap = std::isnan(d.pooled.overlapLow)
                                        ? std::string("–")
                                        : fixed(d.pooled.overlapLow, 2) + " … " + fixed(d.pooled.overlapHigh, 2);
        // The per-picture cells ask for the count first, since a summary of nothing has no mean,
        // least or greatest to show. The pooled values need no such test, as signedFixed turns NaN
        // into a dash.
        page.add("<tr><th scope=\"row\">" + markupEscaped(in.curves[c].name) + "</th><td>" +
                 signedFixed(d.pooled.rate, 2) + "</td><td>" + (d.rate.count ? signedFixed(d.rate.mean, 2) : "–") +
                 "</td><td>" + intervalText(d.rate) + "</td><td>" +
                 (d.rate.count ? signedFixed(d.rate.min, 2) + " … " + signedFixed(d.rate.max, 2) : "–") + "</td><td>" +
                 signedFixed(d.pooled.psnr, 3) + "</td><td>" + overlap + "</td><td>" +
                 std::to_string(d.pooled.anchorInside) + " / " + std::to_string(d.pooled.testInside) +
                 "</td><td class=\"note\">" + markupEscaped(notes) + "</td></tr>\n");
      }
      page.add("</table></div>\n");
    }
    page.add("</section>\n");

    // The pictures, with thumbnails and their own BD-rates.
    page.add(
        "<section id=\"pictures\">\n<h2>Pictures</h2>\n<div class=\"scroll\"><table>\n<caption>The pictures, "
        "and each curve's BD-rate % against " +
        markupEscaped(anchorName) + " on the picture alone (" + markupEscaped(metricText(in.metrics[0]).label) +
        ")</caption>\n<tr><th scope=\"col\">thumbnail</th><th scope=\"col\">picture</th><th scope=\"col\">width "
        "× height</th><th scope=\"col\">pixels</th>");
    for (std::size_t c = 0; c < curveCount; ++c)
      if (c != in.anchor) page.add("<th scope=\"col\">" + markupEscaped(in.curves[c].name) + "</th>");
    page.add("</tr>\n");
    for (std::size_t p = 0; p < in.pictures.size(); ++p) {
      const ReportPicture& picture = in.pictures[p];
      // The comparisons below build this word again from the same index and name and link to the
      // picture written here, so the two expressions have to stay alike. "img/a.png" as the first
      // picture gives "p0-a_png".
      const std::string word = "p" + std::to_string(p) + "-" + fileWord(baseName(picture.name));
      out.png("pictures/" + word + "-thumbnail.png", thumbnailOf(picture.picture));
      out.png("pictures/" + word + ".png", picture.picture);
      page.add("<tr><td><a href=\"pictures/" + word + ".png\"><img class=\"thumb\" src=\"pictures/" + word +
               "-thumbnail.png\" alt=\"" + markupEscaped(baseName(picture.name)) +
               ", thumbnail\"></a></td><th scope=\"row\">" + markupEscaped(picture.name) + "</th><td>" +
               std::to_string(picture.picture.width) + " × " + std::to_string(picture.picture.height) + "</td><td>" +
               std::to_string(static_cast<long long>(picture.picture.width) * picture.picture.height) + "</td>");
      for (std::size_t c = 0; c < curveCount; ++c)
        if (c != in.anchor) {
          // Metric 0 is the one that the table's caption names.
          page.add("<td>" + signedFixed(deltas[0][c].pictureRates[p], 2) + "</td>");
        }
      page.add("</tr>\n");
    }
    page.add("</table></div>\n</section>\n");

    // The pictures side by side.
    page.add("<section id=\"comparisons\">\n<h2>Pictures side by side</h2>\n");
    // Without comparisons the section keeps its heading, as the navigation links to it, and the
    // loop over the pictures ends before its first pass.
    if (!in.comparisons) {
      page.add("<p>Left out of this report.</p>\n");
    } else {
      page.add(
          "<p>At up to three of the anchor's points (a low, a middle and a high rate), each curve at its point of the "
          "closest rate; the crops are the " +
          std::to_string(cropSize) + " × " + std::to_string(cropSize) +
          " block where the anchor's picture has its largest squared error. The difference pictures are |decoded − "
          "original| × " +
          std::to_string(differenceGain) +
          " per channel (black: no difference). Each crop links to the whole picture.</p>\n");
    }
    // One row can be the closest to several of the chosen rates; this remembers that its whole
    // picture is already written.
    std::map<std::size_t, std::string> fullSize;  // row index: its decoded picture's file
    for (std::size_t p = 0; p < in.pictures.size() && in.comparisons; ++p) {
      const ReportPicture& picture = in.pictures[p];
      const std::string word = "p" + std::to_string(p) + "-" + fileWord(baseName(picture.name));
      page.add("<h3>" + markupEscaped(picture.name) + "</h3>\n");
      // The measured rows of each curve on this picture.
      std::vector<std::vector<std::size_t>> rowsOf(curveCount);
      for (std::size_t i = 0; i < in.rows.size(); ++i) {
        const SweepRow& r = in.rows[i];
        // Rates are compared by the logarithm of their ratio further down, so a row with the rate
        // 0, such as one without the chosen measure, has to stay out.
        if (r.at.picture == p && r.error.empty() && rateOfRow(in, r) > 0) rowsOf[r.at.curve].push_back(i);
      }
      std::vector<std::size_t> anchorRows = rowsOf[in.anchor];
      // The choice below goes by position, so the rows must be in order of rate. The order of the
      // sweep does not give that: a growing quantizer step lowers the rate, a growing quality
      // raises it.
      std::sort(anchorRows.begin(), anchorRows.end(),
                [&](std::size_t a, std::size_t b) { return rateOfRow(in, in.rows[a]) < rateOfRow(in, in.rows[b]); });
      if (anchorRows.empty()) {
        page.add("<p>The anchor has no measured point on this picture.</p>\n");
        continue;
      }
      // Low, middle, high: a sixth, a half and five sixths of the way
      // through the anchor's points (of eight: the second, fifth and
      // seventh); fewer when it has fewer.
      std::vector<std::size_t> chosen;
      for (const double f : {1.0 / 6, 0.5, 5.0 / 6}) {
        // With two rows the fractions give the positions 0, 1 and 1, and with one row 0 three
        // times; the search drops the repeats.
        const auto k = static_cast<std::size_t>(std::lround(f * static_cast<double>(anchorRows.size() - 1)));
        if (std::find(chosen.begin(), chosen.end(), anchorRows[k]) == chosen.end()) chosen.push_back(anchorRows[k]);
      }
      // Each curve's row closest in log rate to each chosen one.
      std::vector<std::vector<std::size_t>> closest(chosen.size(),
                                                    std::vector<std::size_t>(curveCount, in.rows.size()));
      // The points to code again. In closest, the value in.rows.size() marks a curve that has no
      // usable row on this picture.
      std::vector<SweepPoint> points;
      for (std::size_t r = 0; r < chosen.size(); ++r)
        for (std::size_t c = 0; c < curveCount; ++c) {
          double bestDistance = INFINITY;
          for (const std::size_t i : rowsOf[c]) {
            // On the log scale half the rate and twice the rate are equally far away, 0.693 each.
            // Of two rows at the same distance the earlier one stays.
            const double distance = std::fabs(std::log(rateOfRow(in, in.rows[i]) / rateOfRow(in, in.rows[chosen[r]])));
            if (distance < bestDistance) bestDistance = distance, closest[r][c] = i;
          }
          if (closest[r][c] == in.rows.size()) continue;
          SweepPoint at = in.rows[closest[r][c]].at;
          at.picture = 0;  // the one picture of the coding below
          // Two chosen rates can lead to the same point of a curve, which is then coded once.
          if (std::none_of(points.begin(), points.end(),
                           [&](const SweepPoint& q) { return q.curve == at.curve && q.point == at.point; }))
            points.push_back(at);
        }
      // Their decoded pictures, coded again on the coding threads.
      std::vector<SweepPicture> again(1);
      auto image = std::make_shared<SweepImage>();
      // The pixel array is handed over as it is stored, with bitCount left at 24. SweepImage has
      // no field for the row direction, so the decoded picture gets it back from the original
      // below.
      image->width = picture.picture.width;
      image->height = picture.picture.height;
      image->pixels = picture.picture.pixels;
      again[0].name = picture.name;
      again[0].image = image;
      std::mutex keeping;
      std::map<std::pair<std::size_t, std::size_t>, BmpPicture> decoded;
      SweepOptions sweep;
      sweep.threads = in.threads;
      // An empty list would ask runSweep for every point of every curve. It cannot be empty here,
      // because an anchor row was chosen and has the distance 0 to itself.
      sweep.points = points;
      // The figures under the crops come from in.rows, so the optional measures are switched off;
      // this run is there for the decoded pictures.
      sweep.measures.zstd = false;
      sweep.measures.entropy = false;
      sweep.measures.similarity = false;
      sweep.measures.ac = false;
      // Runs on the coding threads. The pixels are copied before the lock is taken, so the lock
      // covers just the insertion into the map.
      sweep.measures.decoded = [&](const SweepPoint& at, const SweepImage& d) {
        BmpPicture kept;
        kept.width = d.width;
        kept.height = d.height;
        kept.topDown = picture.picture.topDown;
        kept.pixels = d.pixels;
        std::lock_guard<std::mutex> lock(keeping);
        decoded[{at.curve, at.point}] = std::move(kept);
      };
      std::map<std::pair<std::size_t, std::size_t>, std::string> decodeError;
      // The new rows have positions of their own, so errors, like the decoded pictures, are found
      // again by curve and point.
      for (const SweepRow& r : runSweep(again, in.curves, sweep))
        if (!r.error.empty()) decodeError[{r.at.curve, r.at.point}] = r.error;
      // Leads from an index into in.rows to the picture just decoded. One of another size counts
      // as missing, since the crops and differences would read outside it. The pointer stays valid
      // because the map does not change after runSweep.
      const auto decodedOf = [&](std::size_t i) -> const BmpPicture* {
        const auto it = decoded.find({in.rows[i].at.curve, in.rows[i].at.point});
        if (it == decoded.end() || it->second.width != picture.picture.width ||
            it->second.height != picture.picture.height || it->second.pixels.size() != picture.picture.pixels.size())
          return nullptr;
        return &it->second;
      };
      const auto whyNot = [&](std::size_t i) {
        const auto it = decodeError.find({in.rows[i].at.curve, in.rows[i].at.point});
        return it == decodeError.end() ? std::string("no decoded picture") : it->second;
      };
      const auto caption = [&](const SweepRow& row) {
        // The result is finished HTML, with names escaped and line breaks in place, so it goes
        // into the page as it is; a second escaping would show the tags as text.
        const SweepCurve& curve = in.curves[row.at.curve];
        std::string text = markupEscaped(curve.name) + ", " + markupEscaped(settingName(curve)) + " " +
                           markupEscaped(general(settingOf(in, row))) + "<br>" + fixed(rateOfRow(in, row), 3) + " bpp";
        if (const std::uint64_t bytes = bytesOfRow(in, row); bytes > 0) text += ", " + std::to_string(bytes) + " bytes";
        for (const QualityMetric metric : in.metrics)
          text += "<br>" + markupEscaped(metricText(metric).label) + " " + markupEscaped(metricValueText(row, metric));
        return text;
      };
      for (std::size_t r = 0; r < chosen.size(); ++r) {
        const SweepRow& anchorRow = in.rows[chosen[r]];
        page.add("<h4>Near " + fixed(rateOfRow(in, anchorRow), 3) + " bits per pixel</h4>\n");
        const BmpPicture* anchorDecoded = decodedOf(chosen[r]);
        if (!anchorDecoded) {
          page.add("<p>The anchor's picture could not be made: " + markupEscaped(whyNot(chosen[r])) + "</p>\n");
          continue;
        }
        // Found once per rate from the anchor's picture and then used for each curve, so the crops
        // of one group show the same place.
        const Region region = largestErrorBlock(picture.picture, *anchorDecoded);
        const std::string where = "at (" + std::to_string(region.x) + ", " + std::to_string(region.y) + "), " +
                                  std::to_string(region.width) + " × " + std::to_string(region.height);
        const std::string prefix = word + "-r" + std::to_string(r);
        // Begins with the quote that closes the src attribute written before it.
        const std::string size =
            "\" width=\"" + std::to_string(region.width) + "\" height=\"" + std::to_string(region.height) + "\"";
        out.png("pictures/" + prefix + "-original.png", cropOf(picture.picture, region));
        page.add("<div class=\"crops\">\n<figure><a href=\"pictures/" + word + ".png\"><img src=\"pictures/" + prefix +
                 "-original.png" + size + " alt=\"" +
                 markupEscaped(baseName(picture.name) + ": original, the block " + where) +
                 "\"></a><figcaption>original<br>block " + markupEscaped(where) + "</figcaption></figure>\n");
        for (std::size_t c = 0; c < curveCount; ++c) {
          // The anchor is not left out of this loop, so its own crop and difference stand among
          // those of the curves.
          const std::size_t best = closest[r][c];
          if (best == in.rows.size()) continue;
          const SweepRow& row = in.rows[best];
          const BmpPicture* d = decodedOf(best);
          if (!d) {
            page.add("<figure><figcaption>" + caption(row) + "<br>not shown: " + markupEscaped(whyNot(best)) +
                     "</figcaption></figure>\n");
            continue;
          }
          // The first use of a row writes its whole picture; writing it a second time would fail
          // on O_EXCL.
          if (!fullSize.count(best)) {
            fullSize[best] =
                "pictures/" + word + "-" + curveWord[c] + "-" + fileWord(general(settingOf(in, row))) + ".png";
            out.png(fullSize[best], *d);
          }
          // The crops carry the position of the rate in their name, since the same row can be cut
          // at another region for another rate.
          const std::string crop = "pictures/" + prefix + "-" + curveWord[c];
          out.png(crop + ".png", cropOf(*d, region));
          out.png(crop + "-difference.png", differenceOf(picture.picture, *d, region));
          const SweepCurve& curve = in.curves[c];
          const std::string who = baseName(picture.name) + ": " + curve.name + " at " + settingName(curve) + " " +
                                  general(settingOf(in, row)) + ", " + fixed(rateOfRow(in, row), 3) + " bits per pixel";
          page.add("<figure><a href=\"" + fullSize[best] + "\"><img src=\"" + crop + ".png" + size + " alt=\"" +
                   markupEscaped(who + ", decoded, the block " + where) + "\"></a><figcaption>" + caption(row) +
                   "</figcaption></figure>\n");
          page.add("<figure><a href=\"" + fullSize[best] + "\"><img src=\"" + crop + "-difference.png" + size +
                   " alt=\"" +
                   markupEscaped(who + ", difference × " + std::to_string(differenceGain) + ", the block " + where) +
                   "\"></a><figcaption>difference × " + std::to_string(differenceGain) + ", " +
                   markupEscaped(curve.name) + "</figcaption></figure>\n");
        }
        page.add("</div>\n");
      }
    }
    page.add("</section>\n");

    // The basis images of the transforms.
    page.add("<section id=\"transforms\">\n<h2>Transforms</h2>\n");
    bool anyBasis = false;
    page.add("<div class=\"basis\">\n");
    for (std::size_t c = 0; c < curveCount; ++c) {
      // An anchor codec has no matrices in its settings from which basis images could be drawn.
      if (in.curves[c].codec != CurveCodec::brenvik) continue;
      anyBasis = true;
      const std::string file = "pictures/basis-" + curveWord[c] + ".png";
      const BmpPicture basis = basisImages(in.curves[c].settings.inverse, basisScale);
      out.png(file, basis);
      page.add("<figure><img src=\"" + file + "\" width=\"" + std::to_string(basis.width) + "\" height=\"" +
               std::to_string(basis.height) + "\" alt=\"The 64 basis images of " + markupEscaped(in.curves[c].name) +
               ", 8 by 8 tiles\"><figcaption>" + markupEscaped(in.curves[c].name) +
               ": the 64 basis images (row u, column v: what a coefficient (u, v) of 1 decodes to), each tile "
               "from its least to its greatest value</figcaption></figure>\n");
    }
    page.add("</div>\n");
    if (!anyBasis) page.add("<p>No block transform among the curves.</p>\n");
    page.add("</section>\n");

    // Every row.
    page.add(
        "<section id=\"rows\">\n<h2>Every coding</h2>\n<div class=\"scroll\"><table>\n<caption>One row per "
        "picture, curve and point</caption>\n<tr><th scope=\"col\">picture</th><th scope=\"col\">curve</th><th "
        "scope=\"col\">setting</th><th scope=\"col\">bytes</th><th scope=\"col\">bits per pixel</th>");
    for (const QualityMetric metric : in.metrics)
      page.add("<th scope=\"col\">" + markupEscaped(metricText(metric).label) + "</th>");
    page.add("<th scope=\"col\">error</th></tr>\n");
    // A row fills the same number of cells whether it was measured or not: bytes, rate, one per
    // metric and the error. A change to one branch or to the headings needs the same change in the
    // others.
    for (const SweepRow& row : in.rows) {
      const SweepCurve& curve = in.curves[row.at.curve];
      page.add("<tr><td class=\"name\">" + markupEscaped(in.pictures[row.at.picture].name) +
               "</td><td class=\"name\">" + markupEscaped(curve.name) + "</td><td>" +
               markupEscaped(settingName(curve)) + " " + markupEscaped(general(settingOf(in, row))) + "</td>");
      if (row.error.empty()) {
        const std::uint64_t bytes = bytesOfRow(in, row);
        page.add("<td>" + (bytes ? std::to_string(bytes) : std::string("–")) + "</td><td>" +
                 fixed(rateOfRow(in, row), 4) + "</td>");
        for (const QualityMetric metric : in.metrics)
          page.add("<td>" + markupEscaped(metricValueText(row, metric)) + "</td>");
        page.add("<td></td>");
      } else {
        page.add("<td>–</td><td>–</td>");
        for (std::size_t m = 0; m < in.metrics.size(); ++m) page.add("<td>–</td>");
        page.add("<td class=\"note\">" + markupEscaped(row.error) + "</td>");
      }
      page.add("</tr>\n");
    }
    page.add("</table></div>\n</section>\n</main>\n</body>\n</html>\n");
    // Written after the pictures and plots that it links to.
    out.text("index.html", page.body);
  } catch (const std::bad_alloc&) {
    // bad_alloc is itself a std::exception, so its handler has to come first to report the lack of
    // memory as such.
    return abandon({ReportError::writeFailed, dir, ENOMEM});
  } catch (const std::exception&) {
    // A PNG the writer refused: nothing is left behind.
    return abandon({ReportError::writeFailed, dir, EIO});
  }
  // The one place where the failures kept by Writer are looked at; past it, the temporary folder
  // holds a complete report.
  if (!out.ok()) return abandon(out.failure);

  // Into place: an earlier report (or an empty folder) moves aside first and
  // goes once the new one is there.
  struct stat info {};
  if (::lstat(dir.c_str(), &info) == 0) {
    // mkdtemp reserves a free name by creating an empty folder, and rename may put a folder in the
    // place of an empty one, so the old report moves there in one step.
    std::string aside = parent + "/." + leafOf(dir) + ".old-XXXXXX";
    if (::mkdtemp(aside.data()) == nullptr) return abandon({ReportError::cannotReplace, dir, errno});
    if (::rename(dir.c_str(), aside.c_str()) != 0) {
      // Saved because rmdir, and the deletion in abandon, can change errno.
      const int reason = errno;
      ::rmdir(aside.c_str());
      return abandon({ReportError::cannotReplace, dir, reason});
    }
    if (::rename(temporary.c_str(), dir.c_str()) != 0) {
      // The old report is moved back to dir before the temporary folder is deleted, and the caller
      // gets the reason of the rename that failed first.
      const int reason = errno;
      ::rename(aside.c_str(), dir.c_str());
      return abandon({ReportError::cannotReplace, dir, reason});
    }
    std::error_code ignored;
    // The new report is in place by now, so a failure to delete the old one does not make the
    // result an error.
    fs::remove_all(aside, ignored);
    return {};
  }
  if (::rename(temporary.c_str(), dir.c_str()) != 0) return abandon({ReportError::cannotReplace, dir, errno});
  return {};
}

}  // namespace brenvik
