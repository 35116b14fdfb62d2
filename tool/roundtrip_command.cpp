// roundtrip: encode and decode each picture in memory and tabulate size,
// code length, bits per pixel, PSNR per component and time.
#include "commands.h"
#include "engine_calls.h"
#include "output_file.h"
#include "tool_error.h"

#include <brenvik/codec/picture_codec.h>
#include <brenvik/quality/quality.h>

#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

namespace brenvik {

namespace {

struct RoundtripRow {
  std::string file;
  int width = 0;
  int height = 0;
  double codeBytes = 0;  // a mean is not a whole number
  double bitsPerPixel = 0;
  std::array<Extended, 3> psnr{};
  double encodeMs = 0;
  double decodeMs = 0;
};

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

RoundtripRow roundtrip(const std::string& path, const std::string& keepAs) {
  RoundtripRow row;
  row.file = path;
  const BmpPicture original = loadBmp(path);
  row.width = original.width;
  row.height = original.height;
  describeBgrPicture(original);
  BmpPicture decoded = original;
  MemoryFile code;  // nothing is left behind
  {
    EngineCall call(path, "encoding");
    const auto start = std::chrono::steady_clock::now();
    encodePicture(code.fd, original.pixels.data(), original.width, original.height);
    row.encodeMs = millisecondsSince(start);
  }
  const off_t end = ::lseek(code.fd, 0, SEEK_CUR);
  if (end < 0 || end > INT32_MAX) failFile(path, "code stream too large for the decoder (over 2^31 - 1 bytes)");
  row.codeBytes = static_cast<double>(end);
  ::lseek(code.fd, 0, SEEK_SET);
  {
    EngineCall call(path, "decoding");
    const auto start = std::chrono::steady_clock::now();
    const std::int32_t decodedEnd = decodePicture(code.fd, decoded.pixels.data(), decoded.width, decoded.height);
    row.decodeMs = millisecondsSince(start);
    if (decodedEnd != end) failFile(path, "decoder did not read the code stream back exactly");
  }
  row.bitsPerPixel = row.codeBytes * 8.0 / (static_cast<double>(row.width) * row.height);
  row.psnr = comparePicturePsnr(original.pixels.data(), decoded.pixels.data(), original.width, original.height);
  if (!keepAs.empty()) saveBmp(keepAs, decoded);
  return row;
}

std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

void printCsv(const std::vector<RoundtripRow>& rows, const RoundtripRow& mean) {
  std::printf("file,width,height,code_bytes,bits_per_pixel,psnr_y,psnr_cb,psnr_cr,encode_ms,decode_ms\n");
  const auto line = [](const RoundtripRow& r, bool isMean) {
    std::printf("%s,", csvField(r.file).c_str());
    if (isMean)
      std::printf(",,%.1f,", r.codeBytes);
    else
      std::printf("%d,%d,%.0f,", r.width, r.height, r.codeBytes);
    std::printf("%.4f,%.2Lf,%.2Lf,%.2Lf,%.2f,%.2f\n", r.bitsPerPixel, r.psnr[0], r.psnr[1], r.psnr[2], r.encodeMs,
                r.decodeMs);
  };
  for (const RoundtripRow& r : rows) line(r, false);
  line(mean, true);
}

void printTable(const std::vector<RoundtripRow>& rows, const RoundtripRow& mean) {
  int nameWidth = 4;
  for (const RoundtripRow& r : rows) nameWidth = std::max(nameWidth, static_cast<int>(r.file.size()));
  std::printf("%-*s  %11s  %10s  %6s  %7s  %7s  %7s  %9s  %9s\n", nameWidth, "file", "size", "code bytes", "bpp",
              "PSNR Y", "PSNR Cb", "PSNR Cr", "encode ms", "decode ms");
  const auto line = [&](const RoundtripRow& r, bool isMean) {
    char size[32] = "";
    if (!isMean) std::snprintf(size, sizeof size, "%dx%d", r.width, r.height);
    std::printf("%-*s  %11s  %10.*f  %6.3f  %7.2Lf  %7.2Lf  %7.2Lf  %9.1f  %9.1f\n", nameWidth, r.file.c_str(), size,
                isMean ? 1 : 0, r.codeBytes, r.bitsPerPixel, r.psnr[0], r.psnr[1], r.psnr[2], r.encodeMs, r.decodeMs);
  };
  for (const RoundtripRow& r : rows) line(r, false);
  line(mean, true);
}

RoundtripRow meanOf(const std::vector<RoundtripRow>& rows) {
  RoundtripRow mean;
  mean.file = "mean";
  for (const RoundtripRow& r : rows) {
    mean.codeBytes += r.codeBytes;
    mean.bitsPerPixel += r.bitsPerPixel;
    for (int i = 0; i < 3; ++i) mean.psnr[i] += r.psnr[i];
    mean.encodeMs += r.encodeMs;
    mean.decodeMs += r.decodeMs;
  }
  const auto n = static_cast<double>(rows.size());
  mean.codeBytes /= n;
  mean.bitsPerPixel /= n;
  for (int i = 0; i < 3; ++i) mean.psnr[i] /= n;
  mean.encodeMs /= n;
  mean.decodeMs /= n;
  return mean;
}

}  // namespace

int runRoundtrip(const RoundtripOptions& options) {
  if (!options.outputDir.empty()) {
    std::error_code failed;
    std::filesystem::create_directories(options.outputDir, failed);
    if (failed) failFile(options.outputDir, "cannot make the folder: " + failed.message());
  }
  buildRdctMatrixOnStderr();
  const bool showProgress = ::isatty(2) == 1 && options.files.size() > 3;
  std::vector<RoundtripRow> rows;
  std::set<std::string> kept;
  int status = 0;
  for (std::size_t i = 0; i < options.files.size(); ++i) {
    const std::string& path = options.files[i];
    if (showProgress) std::fprintf(stderr, "\r\033[K[%zu/%zu] %s", i + 1, options.files.size(), path.c_str());
    try {
      std::string keepAs;
      if (!options.outputDir.empty()) {
        keepAs = (std::filesystem::path(options.outputDir) / std::filesystem::path(path).filename()).string();
        if (!kept.insert(std::filesystem::path(keepAs).lexically_normal().string()).second)
          failFile(path, "another input of the same name is already kept as " + keepAs);
        refuseOverwritingInputs(keepAs, options.files);
      }
      rows.push_back(roundtrip(path, keepAs));
    } catch (const ToolError& e) {
      if (showProgress) std::fprintf(stderr, "\r\033[K");
      std::fprintf(stderr, "brenvik-tool: %s\n", e.what());
      status = 1;
    }
  }
  if (showProgress) std::fprintf(stderr, "\r\033[K");
  if (!rows.empty()) {
    const RoundtripRow mean = meanOf(rows);
    if (options.csv)
      printCsv(rows, mean);
    else
      printTable(rows, mean);
  }
  return status;
}

}  // namespace brenvik
