// roundtrip: encode and decode each picture in memory and tabulate size,
// code length, bits per pixel, PSNR per component and time, one row per file
// as soon as it is done (in the order given), then a total row.
#include "coding_options.h"
#include "command_line.h"
#include "csv_field.h"
#include "engine_calls.h"
#include "input_file.h"
#include "picture_files.h"
#include "tool_error.h"

#include <brenvik/codec/picture_codec.h>
#include <brenvik/experiment/zstd_stage.h>
#include <brenvik/io/output_file.h>
#include <brenvik/quality/quality.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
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

struct RoundtripOptions {
  std::vector<std::string> files;
  bool csv = false;
  bool noSummary = false;
  int jobs = 1;
  std::string outputDir;  // when set, the decoded pictures are kept here
  std::uint64_t maxPixels = defaultMaxPixels;
  CodingOptions coding;  // given: the memory coders with these settings
};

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

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The same with coding settings: the memory coders, and the zstd stage
// (inside the encode and decode times) under --zstd; the code bytes are
// those a container's stream would hold.
void roundtripWithSettings(const CodingOptions& coding, const std::string& name, const BmpPicture& original,
                           BmpPicture& decoded, RoundtripRow& row) {
  const CodingSettings settings = codingSettings(coding);
  std::vector<std::uint8_t> stored;
  std::size_t streamBytes = 0;
  {
    const auto start = std::chrono::steady_clock::now();
    engineCall(name, [&] {
      stored = encodeToMemory(settings, original.pixels.data(), original.width, original.height, 24);
      streamBytes = stored.size();
      if (coding.zstd) stored = compressCodeStream(stored, coding.zstdLevel);
    });
    row.encodeMs = millisecondsSince(start);
  }
  row.codeBytes = static_cast<double>(stored.size());
  {
    const auto start = std::chrono::steady_clock::now();
    const std::size_t used = engineCall(name, [&] {
      const std::vector<std::uint8_t> stream =
          coding.zstd ? decompressCodeStream(stored, streamBytes) : std::vector<std::uint8_t>{};
      return decodeFromMemory(settings, coding.zstd ? stream : stored, decoded.pixels.data(), decoded.width,
                              decoded.height, 24);
    });
    row.decodeMs = millisecondsSince(start);
    if (used != streamBytes) failFile(name, "decoder did not read the code stream back exactly");
  }
}

RoundtripRow roundtrip(const std::string& path, const std::string& keepAs, std::uint64_t maxPixels,
                       const CodingOptions& coding) {
  RoundtripRow row;
  row.file = path;
  const std::string name = inputName(path);
  const BmpPicture original = loadPicture(path, {maxPixels, true});
  row.width = original.width;
  row.height = original.height;
  if (coding.given) {
    BmpPicture decoded = original;
    roundtripWithSettings(coding, name, original, decoded, row);
    row.bitsPerPixel = row.codeBytes * 8.0 / (static_cast<double>(row.width) * row.height);
    row.psnr = engineCall(name, [&] {
      return comparePicturePsnrAtDepth(original.pixels.data(), decoded.pixels.data(), original.width, original.height,
                                       24);
    });
    if (!keepAs.empty()) savePicture(keepAs, decoded);
    return row;
  }
  describeBgrPicture(original);
  BmpPicture decoded = original;
  AnonymousFile code;  // nothing is left behind
  {
    const auto start = std::chrono::steady_clock::now();
    engineCall(name, [&] { encodePicture(code.fd, original.pixels.data(), original.width, original.height); });
    row.encodeMs = millisecondsSince(start);
  }
  const off_t end = ::lseek(code.fd, 0, SEEK_CUR);
  if (end < 0 || end > INT32_MAX) failFile(name, "code stream too large for the decoder (over 2^31 - 1 bytes)");
  row.codeBytes = static_cast<double>(end);
  ::lseek(code.fd, 0, SEEK_SET);
  {
    const auto start = std::chrono::steady_clock::now();
    const std::int32_t decodedEnd =
        engineCall(name, [&] { return decodePicture(code.fd, decoded.pixels.data(), decoded.width, decoded.height); });
    row.decodeMs = millisecondsSince(start);
    if (decodedEnd != end) failFile(name, "decoder did not read the code stream back exactly");
  }
  row.bitsPerPixel = row.codeBytes * 8.0 / (static_cast<double>(row.width) * row.height);
  row.psnr = engineCall(name, [&] {
    return comparePicturePsnr(original.pixels.data(), decoded.pixels.data(), original.width, original.height);
  });
  if (!keepAs.empty()) savePicture(keepAs, decoded);
  return row;
}

// The reason of a failed file, without the file name the message starts with.
std::string reasonOf(const std::string& message, const std::string& path) {
  const std::string prefix = inputName(path) + ": ";
  return message.rfind(prefix, 0) == 0 ? message.substr(prefix.size()) : message;
}

// ---- Rows sent from a worker process: one field a line, Extended as text that reads back exactly.
std::string serialise(const RoundtripRow& r) {
  std::ostringstream out;
  out.precision(21);
  out << r.width << '\n' << r.height << '\n' << r.codeBytes << '\n' << r.bitsPerPixel << '\n';
  for (const Extended p : r.psnr) out << std::hexfloat << p << std::defaultfloat << '\n';
  out << r.encodeMs << '\n' << r.decodeMs << '\n' << r.failure;
  return out.str();
}

RoundtripRow deserialise(const std::string& text, const std::string& file) {
  RoundtripRow r;
  r.file = file;
  std::istringstream in(text);
  std::string line;
  const auto next = [&] {
    std::getline(in, line);
    return line;
  };
  r.width = std::stoi(next());
  r.height = std::stoi(next());
  r.codeBytes = std::stod(next());
  r.bitsPerPixel = std::stod(next());
  for (Extended& p : r.psnr) p = std::strtold(next().c_str(), nullptr);
  r.encodeMs = std::stod(next());
  r.decodeMs = std::stod(next());
  std::getline(in, r.failure, '\0');
  return r;
}

// The sum over the measured files: bits per pixel as all code bits over all
// pixels, PSNR from the summed squared errors (each file's mean squared error
// recovered from its PSNR, times its pixels), times summed.
struct Total {
  double codeBytes = 0;
  double pixels = 0;
  std::array<Extended, 3> squaredErrors{};
  double encodeMs = 0;
  double decodeMs = 0;
  int files = 0;

  void add(const RoundtripRow& r) {
    const double n = static_cast<double>(r.width) * r.height;
    codeBytes += r.codeBytes;
    pixels += n;
    for (std::size_t i = 0; i < 3; ++i)
      if (std::isfinite(r.psnr[i])) squaredErrors[i] += 65025.0L / std::pow(10.0L, r.psnr[i] / 10) * n;
    encodeMs += r.encodeMs;
    decodeMs += r.decodeMs;
    ++files;
  }
  // +infinity when every file came back identical in the component.
  Extended psnr(std::size_t i) const {
    if (!(squaredErrors[i] > 0)) return std::numeric_limits<Extended>::infinity();
    return 10 * std::log10(65025.0L * static_cast<Extended>(pixels) / squaredErrors[i]);
  }
};

class Printer {
 public:
  Printer(const RoundtripOptions& options) : csv_(options.csv) {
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
    const double bpp = t.codeBytes * 8.0 / t.pixels;
    if (csv_) {
      std::printf("total,,,%.0f,%.4f", t.codeBytes, bpp);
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

// One file measured, its failure caught as its row's reason.
RoundtripRow measure(const std::string& path, const std::string& keepAs, std::uint64_t maxPixels,
                     const CodingOptions& coding) {
  try {
    return roundtrip(path, keepAs, maxPixels, coding);
  } catch (const ToolError& e) {
    RoundtripRow row;
    row.file = path;
    row.failure = reasonOf(e.what(), path);
    return row;
  } catch (const FileFailure& e) {
    RoundtripRow row;
    row.file = path;
    row.failure = reasonOf(e.what(), path);
    return row;
  } catch (const std::bad_alloc&) {
    RoundtripRow row;
    row.file = path;
    row.failure = "out of memory";
    return row;
  }
}

// A worker process for one file: its row comes back through a pipe.
struct Worker {
  pid_t pid = -1;
  int pipe = -1;
  std::size_t index = 0;
  std::string received;
};

Worker startWorker(std::size_t index, const std::string& path, const std::string& keepAs, std::uint64_t maxPixels,
                   const CodingOptions& coding) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw ToolError(std::string("cannot start a worker: ") + std::strerror(errno));
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid < 0) throw ToolError(std::string("cannot start a worker: ") + std::strerror(errno));
  if (pid == 0) {
    ::close(ends[0]);
    const std::string text = serialise(measure(path, keepAs, maxPixels, coding));
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(ends[1], text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      done += static_cast<std::size_t>(n);
    }
    std::fflush(stderr);
    ::_exit(0);
  }
  ::close(ends[1]);
  Worker worker;
  worker.pid = pid;
  worker.pipe = ends[0];
  worker.index = index;
  return worker;
}

// Reads what the worker sends until it closes the pipe, then reaps it.
RoundtripRow finishWorker(Worker& worker, const std::string& path) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(worker.pipe, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    worker.received.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(worker.pipe);
  int status = 0;
  while (::waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status) || worker.received.empty()) {
    RoundtripRow row;
    row.file = path;
    row.failure = WIFSIGNALED(status) ? std::string("worker ended by signal ") + std::to_string(WTERMSIG(status)) +
                                            " (" + strsignal(WTERMSIG(status)) + ")"
                                      : "worker ended without a result";
    return row;
  }
  return deserialise(worker.received, path);
}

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
  std::size_t done = 0;                         // rows printed
  std::map<std::size_t, RoundtripRow> waiting;  // finished, waiting for the rows before them
  const auto finished = [&](std::size_t index, RoundtripRow row) {
    waiting.emplace(index, std::move(row));
    for (auto next = waiting.find(done); next != waiting.end(); next = waiting.find(done)) {
      const RoundtripRow& r = next->second;
      if (showProgress) std::fprintf(stderr, "\r\033[K");
      if (!r.failure.empty()) {
        printToolMessage(inputName(r.file) + ": " + r.failure);
        status = 1;
      } else {
        total.add(r);
      }
      printer.row(r);
      waiting.erase(next);
      ++done;
      if (showProgress && done < options.files.size())
        std::fprintf(stderr, "[%zu/%zu] %s", done + 1, options.files.size(), options.files[done].c_str());
    }
  };
  const auto refusedRow = [&](std::size_t i) {
    RoundtripRow row;
    row.file = options.files[i];
    row.failure = reasonOf(refused[i], options.files[i]);
    return row;
  };
  if (showProgress) std::fprintf(stderr, "[1/%zu] %s", options.files.size(), options.files[0].c_str());
  if (options.jobs <= 1) {
    for (std::size_t i = 0; i < options.files.size(); ++i)
      finished(i, !refused[i].empty() ? refusedRow(i)
                                      : measure(options.files[i], keepAs[i], options.maxPixels, options.coding));
  } else {
    std::vector<Worker> running;
    std::size_t next = 0;
    while (next < options.files.size() || !running.empty()) {
      while (next < options.files.size() && static_cast<int>(running.size()) < options.jobs) {
        if (!refused[next].empty())
          finished(next, refusedRow(next));
        else
          running.push_back(startWorker(next, options.files[next], keepAs[next], options.maxPixels, options.coding));
        ++next;
      }
      if (running.empty()) continue;
      std::vector<pollfd> fds;
      for (const Worker& w : running) fds.push_back({w.pipe, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
        throw ToolError(std::string("waiting for the workers failed: ") + std::strerror(errno));
      for (std::size_t k = 0; k < running.size();) {
        if (fds[k].revents == 0) {
          ++k;
          continue;
        }
        // A worker's whole row is one small write: once the pipe is
        // readable, reading it to its end waits only for the worker to exit.
        Worker worker = running[k];
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(k));
        fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(k));
        finished(worker.index, finishWorker(worker, options.files[worker.index]));
      }
    }
  }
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
  addIntOption(command, "-j,--jobs", options->jobs, "Measure this many files at once, in worker processes (default 1)",
               1, 1024, "a whole number from 1 to 1024");
  command->add_option("-o,--output-dir", options->outputDir, "Keep the decoded pictures in this folder")
      ->type_name("DIR")
      ->check(nonEmptyName());
  addCodingOptions(command, options->coding, false);
  addZstdFlag(command, options->coding, "Count the code bytes after the zstd stage (--zstd=LEVEL, default level 19)");
  addMaxPixels(command, options->maxPixels);
}

}  // namespace brenvik
