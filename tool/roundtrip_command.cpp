// roundtrip: encode and decode each picture in memory and tabulate size,
// code length, bits per pixel, PSNR per component and time, one row per file
// as soon as it is done (in the order given), then a total row. The files
// are points of the rate-distortion sweep (rate_distortion.h), coded on -j of
// the coding threads and totalled by its pooling.
#include "coding_options.h"
#include "command_line.h"
#include "csv_field.h"
#include "engine_calls.h"
#include "input_file.h"
#include "picture_files.h"
#include "tool_error.h"

#include <brenvik/coder/coding.h>
#include <brenvik/experiment/rate_distortion.h>
#include <brenvik/io/output_file.h>

#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

namespace brenvik {

namespace {

// Filled while the command line is parsed and only read by runRoundtrip.
struct RoundtripOptions {
  std::vector<std::string> files;
  bool csv = false;
  bool noSummary = false;
  int jobs = 1;
  std::string outputDir;  // when set, the decoded pictures are kept here
  std::uint64_t maxPixels = defaultMaxPixels;
  CodingOptions coding;  // given: the memory coders with these settings
};

// Either failure is set and the measurements mean nothing, or failure is empty and all of them
// hold. Printer and the summing in runRoundtrip choose by that test alone.
struct RoundtripRow {
  std::string file;
  std::string failure;  // the reason, for a file that could not be measured
  int width = 0;
  int height = 0;
  double codeBytes = 0;
  double bitsPerPixel = 0;
  std::array<Extended, 3> psnr{};
  double encodeMs = 0;
  double decodeMs = 0;
};

// The reason of a failed file, without the file name the message starts with.
std::string reasonOf(const std::string& message, const std::string& path) {
  // The name is taken off because the row already shows the file and runRoundtrip puts the name
  // back in front for stderr. A message that does not start with it is kept whole.
  const std::string prefix = inputName(path) + ": ";
  return message.rfind(prefix, 0) == 0 ? message.substr(prefix.size()) : message;
}

// The sum over the measured files: the sweep's pooling (bits per pixel as
// all code bits over all pixels, PSNR from the summed squared errors), times
// summed.
struct Total {
  double codeBytes = 0;
  double pixels = 0;
  std::array<Extended, 3> squaredErrors{};
  double encodeMs = 0;
  double decodeMs = 0;
  int files = 0;

  void add(const RoundtripRow& r) {
    SweepRow row;
    row.pixels = static_cast<std::uint64_t>(r.width) * static_cast<std::uint64_t>(r.height);
    row.psnr = r.psnr;
    const PooledPoint one = poolRows({&row});
    codeBytes += r.codeBytes;
    pixels += one.pixels;
    for (std::size_t i = 0; i < 3; ++i) squaredErrors[i] += one.squaredErrors[i];
    encodeMs += r.encodeMs;
    decodeMs += r.decodeMs;
    ++files;
  }
  // +infinity when every file came back identical in the component.
  Extended psnr(std::size_t i) const { return psnrFromSquaredErrors(squaredErrors[i], static_cast<Extended>(pixels)); }
};

// Formats rows as CSV or as an aligned table and flushes after each, so that a reader on a pipe
// sees a row as soon as it is finished.
class Printer {
 public:
  Printer(const RoundtripOptions& options) : csv_(options.csv) {
    // At least the length of "total", the label of the last row.
    nameWidth_ = 5;
    for (const std::string& f : options.files) nameWidth_ = std::max(nameWidth_, static_cast<int>(f.size()));
  }

  void header() const {
    if (csv_)
      std::printf("file,width,height,code_bytes,bits_per_pixel,psnr_y,psnr_cb,psnr_cr,encode_ms,decode_ms,error\n");
    else
      std::printf("%-*s  %11s  %10s  %6s  %7s  %7s  %7s  %9s  %9s\n", nameWidth_, "file", "size", "code bytes", "bpp",
                  "PSNR Y", "PSNR Cb", "PSNR Cr", "encode ms", "decode ms");
    std::fflush(stdout);
  }

  // In CSV each kind of row keeps the eleven columns of the header: a failed file leaves the
  // measurements empty, a measured one ends in an empty error field.
  void row(const RoundtripRow& r) const {
    if (!r.failure.empty()) {
      if (csv_)
        std::printf("%s,,,,,,,,,,%s\n", csvField(r.file).c_str(), csvField(r.failure).c_str());
      else
        std::printf("%-*s  failed: %s\n", nameWidth_, r.file.c_str(), r.failure.c_str());
    } else if (csv_) {
      std::printf("%s,%d,%d,%.0f,%.4f,%.2Lf,%.2Lf,%.2Lf,%.2f,%.2f,\n", csvField(r.file).c_str(), r.width, r.height,
                  r.codeBytes, r.bitsPerPixel, r.psnr[0], r.psnr[1], r.psnr[2], r.encodeMs, r.decodeMs);
    } else {
      char size[32];
      std::snprintf(size, sizeof size, "%dx%d", r.width, r.height);
      std::printf("%-*s  %11s  %10.0f  %6.3f  %7.2Lf  %7.2Lf  %7.2Lf  %9.1f  %9.1f\n", nameWidth_, r.file.c_str(), size,
                  r.codeBytes, r.bitsPerPixel, r.psnr[0], r.psnr[1], r.psnr[2], r.encodeMs, r.decodeMs);
    }
    std::fflush(stdout);
  }

  void total(const Total& t) const {
    // Needs at least one measured file, or this divides by zero; runRoundtrip checks that before
    // the call.
    const double bpp = t.codeBytes * 8.0 / t.pixels;
    if (csv_) {
      std::printf("total,,,%.0f,%.4f", t.codeBytes, bpp);
      // A component without any error has infinite PSNR, and its cell is left empty here.
      for (std::size_t i = 0; i < 3; ++i)
        if (std::isfinite(t.psnr(i)))
          std::printf(",%.2Lf", t.psnr(i));
        else
          std::printf(",");
      std::printf(",%.2f,%.2f,\n", t.encodeMs, t.decodeMs);
    } else {
      std::printf("%-*s  %11s  %10.0f  %6.3f", nameWidth_, "total", "", t.codeBytes, bpp);
      for (std::size_t i = 0; i < 3; ++i)
        if (std::isfinite(t.psnr(i)))
          std::printf("  %7.2Lf", t.psnr(i));
        else
          std::printf("  %7s", "");
      std::printf("  %9.1f  %9.1f\n", t.encodeMs, t.decodeMs);
    }
    std::fflush(stdout);
  }

 private:
  bool csv_;
  int nameWidth_;
};

int runRoundtrip(const RoundtripOptions& options) {
  if (!options.outputDir.empty()) {
    // Only the last folder is made: a mistyped parent is refused, not made.
    std::error_code failed;
    std::filesystem::create_directory(options.outputDir, failed);
    if (failed == std::errc::no_such_file_or_directory)
      failFile(options.outputDir,
               "cannot make the folder: the folder it would be in does not exist (only the last folder is made)");
    if (failed) failFile(options.outputDir, "cannot make the folder: " + failed.message());
  }
  // Where each file is kept, checked before any work.
  std::vector<std::string> keepAs(options.files.size());
  std::vector<std::string> refused(options.files.size());
  std::set<std::string> kept;
  for (std::size_t i = 0; i < options.files.size() && !options.outputDir.empty(); ++i) {
    const std::string& path = options.files[i];
    // Kept under the input's name; a name whose extension chooses no
    // picture format (photo.dib, scan.bmp.orig) gets ".bmp" added.
    keepAs[i] = (std::filesystem::path(options.outputDir) / std::filesystem::path(path).filename()).string();
    if (!pictureFormatForName(keepAs[i])) keepAs[i] += ".bmp";
    if (!kept.insert(std::filesystem::path(keepAs[i]).lexically_normal().string()).second)
      refused[i] = "another input of the same name is already kept as " + keepAs[i];
    else
      try {
        refuseOverwritingInputs(keepAs[i], options.files);
      } catch (const FileFailure& e) {
        refused[i] = e.what();
      }
  }
  buildRdctMatrixOnStderr();
  const bool showProgress = !quietRun() && ::isatty(2) == 1 && options.files.size() > 3;
  const Printer printer(options);
  printer.header();
  Total total;
  int status = 0;
  // Every file is one point of one curve: the memory coders with the
  // options' settings (without options, those of encode and decode, whose
  // code bytes and pixels they give exactly). A file is read by the thread
  // that codes it; a refused one fails its reading with the reason.
  SweepCurve curve;
  curve.name = "roundtrip";
  curve.settings = options.coding.given ? codingSettings(options.coding) : rdctCodingSettings();
  curve.points = {curve.settings.step};
  std::vector<BmpPicture> shapes(options.files.size());  // each file's size and row order, for keeping it
  std::vector<SweepPicture> pictures;
  for (std::size_t i = 0; i < options.files.size(); ++i) {
    SweepPicture picture;
    picture.name = options.files[i];
    picture.load = [&, i] {
      if (!refused[i].empty()) throw ToolError(refused[i]);
      BmpPicture bmp = loadPicture(options.files[i], {options.maxPixels, true});
      if (!options.coding.given) describeBgrPicture(bmp);
      shapes[i].width = bmp.width;
      shapes[i].height = bmp.height;
      shapes[i].topDown = bmp.topDown;
      SweepImage image;
      image.width = bmp.width;
      image.height = bmp.height;
      image.pixels = std::move(bmp.pixels);
      return image;
    };
    pictures.push_back(std::move(picture));
  }
  SweepOptions sweep;
  sweep.threads = options.jobs;
  sweep.measures.zstd = options.coding.zstd;
  sweep.measures.ac = options.coding.ac;
  sweep.measures.zstdLevel = options.coding.zstdLevel;
  sweep.measures.entropy = false;
  sweep.measures.similarity = false;
  if (!options.outputDir.empty())
    sweep.measures.decoded = [&](const SweepPoint& at, const SweepImage& decoded) {
      BmpPicture kept = shapes[at.picture];
      kept.pixels = decoded.pixels;
      savePicture(keepAs[at.picture], kept);
    };
  std::size_t done = 0;  // rows printed
  if (showProgress) std::fprintf(stderr, "[1/%zu] %s", options.files.size(), options.files[0].c_str());
  sweep.onRow = [&](const SweepRow& measured) {
    const std::string& path = options.files[measured.at.picture];
    RoundtripRow r;
    r.file = path;
    if (!measured.error.empty()) {
      r.failure = reasonOf(measured.error, path);
    } else {
      r.width = measured.width;
      r.height = measured.height;
      r.codeBytes = static_cast<double>(options.coding.ac     ? measured.acBytes
                                        : options.coding.zstd ? measured.zstdBytes
                                                              : measured.codeBytes);
      r.bitsPerPixel = r.codeBytes * 8.0 / (static_cast<double>(r.width) * r.height);
      r.psnr = measured.psnr;
      r.encodeMs = measured.encodeSeconds * 1000;
      r.decodeMs = measured.decodeSeconds * 1000;
    }
    if (showProgress) std::fprintf(stderr, "\r\033[K");
    if (!r.failure.empty()) {
      printToolMessage(inputName(r.file) + ": " + r.failure);
      status = 1;
    } else {
      total.add(r);
    }
    printer.row(r);
    ++done;
    if (showProgress && done < options.files.size())
      std::fprintf(stderr, "[%zu/%zu] %s", done + 1, options.files.size(), options.files[done].c_str());
  };
  runSweep(pictures, {curve}, sweep);
  if (showProgress) std::fprintf(stderr, "\r\033[K");
  if (!options.noSummary && total.files > 0) printer.total(total);
  return status;
}

}  // namespace

void addRoundtripCommand(CLI::App& app) {
  const auto options = std::make_shared<RoundtripOptions>();
  CLI::App* command =
      addCommand(app, "roundtrip", "Encode and decode each picture and tabulate code size, PSNR and time",
                 [options] { return runRoundtrip(*options); });
  command->add_option("files", options->files, "BMP or PNG files")->required()->type_name("FILE...");
  command->add_flag("--csv", options->csv, "Print the table as CSV");
  command->add_flag("--no-summary", options->noSummary, "Leave out the total row");
  addIntOption(command, "-j,--jobs", options->jobs,
               "Measure this many files at once, on the coding threads (default 1)", 1, 1024,
               "a whole number from 1 to 1024");
  command->add_option("-o,--output-dir", options->outputDir, "Keep the decoded pictures in this folder")
      ->type_name("DIR")
      ->check(nonEmptyName());
  addCodingOptions(command, options->coding, false);
  CLI::Option* zstd = addZstdFlag(command, options->coding,
                                  "Count the code bytes after the zstd stage (--zstd=LEVEL, default level 19)");
  addEntropyOption(command, options->coding, zstd,
                   "Count the code bytes after this entropy stage: ac (the coefficient stage) or zstd (as --zstd)");
  addMaxPixels(command, options->maxPixels);
}

}  // namespace brenvik
