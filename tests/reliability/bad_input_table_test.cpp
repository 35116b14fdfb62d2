// The bad-input table: files that users did not make, given to the
// programs. Each row names the input, the program and its arguments, the
// exit status and the message expected. Every row also checks that the
// input is unchanged afterwards and that the run left no file behind except
// the output of a run that succeeded (no partial output, no temporary
// file). Rows that claim a huge picture in a small file bound the program's
// peak memory (the system's count for the child, getrusage). Rows that end
// the program by a signal or a limit while it writes its output (every
// terminating signal, SIGKILL too, ulimit -f and -t) require that nothing
// is left but what was there before. Run with BRENVIK_MEMCHECK=1 to put
// every program run under Valgrind's memcheck as well (the signal rows are
// left out there: memcheck stands between the signal and the program).
#include "reliability/guarded_run.h"
#include "support/corpus.h"
#include "support/test_support.h"

#include <brenvik/coder/coding.h>
#include <brenvik/coefficient_coding/coefficient_stage.h>
#include <brenvik/io/coded_file.h>
#include <brenvik/io/picture_file.h>
#include <brenvik/io/png_writer.h>
#include <brenvik/transform/rdct_matrix.h>

#include <zstd.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace brenvik::testing {
namespace {

namespace fs = std::filesystem;

const std::string corpus = corpusDir();

enum class InputKind {
  corpusFile,  // a file of the shared corpus, used where it stands
  bytes,       // a file made in the scratch folder from `bytes`
  unreadable,  // the same, with mode 000
  directory,   // a folder in the scratch folder
  fifo,        // a named pipe whose writer comes once the program waits on it, writes `bytes` and goes
  missing,     // a path that does not exist
  bigPicture,  // a 3840 x 2048 photograph (kodim05 tiled), as a BMP or coded
};

enum class OutputKind {
  plain,       // "{out}" does not exist before the run
  linkToFull,  // "{out}" is a link to /dev/full, which takes no byte
};

// Exit status of a row that may be read or refused, as long as a refusal
// is clear and a success writes its output.
constexpr int readOrRefused = -2;

struct BadInputRow {
  std::string name;
  std::string program;
  // "{in}" stands for the input's path, "{out}" for an output path in the
  // scratch folder, "{missing}" for a folder that does not exist, "{good}"
  // for a good 127x64 BMP of the corpus.
  std::vector<std::string> arguments;
  InputKind kind = InputKind::bytes;
  std::string corpusPath;  // corpusFile
  std::vector<std::uint8_t> bytes;
  int exitStatus = 1;
  std::optional<std::string> out;  // exact standard output, when given
  // Standard error contains this ("{in}", "{out}" replaced); empty: standard
  // error has no brenvik-tool message (the engine's report header and a
  // summary line may be there).
  std::string errFragment;
  std::string outFragment;    // standard output contains this, when not empty
  bool writesOutput = false;  // on success, "{out}" exists afterwards
  OutputKind output = OutputKind::plain;
  std::optional<rlim_t> fileSizeLimit;
  bool fileSizeSignalIgnored = true;    // false: ulimit -f, SIGXFSZ at its default
  std::optional<long> addressSpaceMiB;  // ulimit -v
  bool coded = false;                   // the input is brenvik-tool's coded file of the corpus file or big picture
  bool hangUpIgnored = false;
  bool fileSyncsFail = false;
  bool withoutProc = false;             // run where /proc is not mounted
  std::optional<int> signalMidRun;      // sent while the output is being written
  bool cpuLimitMidRun = false;          // ulimit -t reached while the output is being written
  int endsBySignal = 0;                 // the program is expected to end by this signal
  std::optional<long> peakMiB;          // the program's peak memory stays below this
  std::uint64_t sparseTail = 0;         // bytes: this many zero bytes follow, as a hole
  std::string stdinPath = "/dev/null";  // the program's standard input
};

void PrintTo(const BadInputRow& row, std::ostream* os) { *os << row.name; }

struct ManifestEntry {
  std::int32_t width = 0, height = 0;
};

std::map<std::string, ManifestEntry> readManifest() {
  std::map<std::string, ManifestEntry> entries;
  std::ifstream in(corpus + "/manifest.csv");
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, ',')) fields.push_back(cell);
    if (fields.size() < 7) continue;
    entries[fields[0]] = {static_cast<std::int32_t>(std::stol(fields[5])),
                          static_cast<std::int32_t>(std::stol(fields[6]))};
  }
  return entries;
}

std::vector<std::string> corpusFiles(const std::string& set) {
  std::vector<std::string> files;
  std::error_code missingCorpus;  // no rows then, rather than no test binary
  for (const auto& e : fs::directory_iterator(corpus + "/bmpsuite/" + set, missingCorpus))
    if (e.path().extension() == ".bmp") files.push_back("bmpsuite/" + set + "/" + e.path().filename().string());
  std::sort(files.begin(), files.end());
  return files;
}

std::string sizeLine(std::int64_t height, std::int64_t width) {
  const auto times4 = [](std::int64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(v)) * 4u);
  };
  return "Height=" + std::to_string(times4(height)) + " Width=" + std::to_string(times4(width)) + " \n";
}

std::string testName(std::string s) {
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

// The brenvik program reads the two headers and nothing else: every
// corpus file gives its header's size line, and only files it cannot open
// or read fail.
std::vector<BadInputRow> brenvikRows() {
  std::vector<BadInputRow> rows;
  const auto manifest = readManifest();
  for (const std::string set : {"b", "q"})
    for (const std::string& path : corpusFiles(set)) {
      const auto entry = manifest.find(path);
      if (entry == manifest.end()) continue;
      BadInputRow row;
      row.name = "brenvik_" + path;
      row.program = BRENVIK_PROGRAM;
      row.arguments = {"{in}"};
      row.kind = InputKind::corpusFile;
      row.corpusPath = corpus + "/" + path;
      row.exitStatus = 0;
      row.out = sizeLine(entry->second.height, entry->second.width);
      rows.push_back(row);
    }
  const auto row = [](std::string name, InputKind kind, std::vector<std::uint8_t> bytes, int status, std::string out) {
    BadInputRow r;
    r.name = std::move(name);
    r.program = BRENVIK_PROGRAM;
    r.arguments = {"{in}"};
    r.kind = kind;
    r.bytes = std::move(bytes);
    r.exitStatus = status;
    r.out = std::move(out);
    return r;
  };
  rows.push_back(row("brenvik_zero_byte_file", InputKind::bytes, {}, 0, "Height=0 Width=0 \n"));
  rows.push_back(row("brenvik_huge_claimed_size", InputKind::bytes,
                     bmpHeaderBytes((1 << 29) + 1, 1 << 30, 24, 0xFFFFFFFFu), 0, sizeLine(1 << 30, (1 << 29) + 1)));
  rows.back().peakMiB = 16;
  rows.push_back(row("brenvik_directory", InputKind::directory, {}, 1, "Read BITMAPFILEHEADER Failed.\n"));
  rows.push_back(
      row("brenvik_unreadable_file", InputKind::unreadable, bmpHeaderBytes(6, 5), 1, "Error Opening File\n"));
  rows.push_back(row("brenvik_missing_file", InputKind::missing, {}, 1, "Error Opening File\n"));
  return rows;
}

#if defined(BRENVIK_TOOL_PROGRAM)

// A code stream of `words` two-byte code words (values 100 to 163), as
// the engine's writer would make it for some picture.
std::vector<std::uint8_t> twoByteWords(std::size_t words) {
  std::vector<std::uint8_t> code;
  for (std::size_t i = 0; i < words; ++i) {
    const std::uint32_t u = 2 * (100 + i % 64);  // 200 to 326: two bytes each
    code.push_back(static_cast<std::uint8_t>(0x80 | (u & 0x7F)));
    code.push_back(static_cast<std::uint8_t>(u >> 7));
  }
  return code;
}

// brenvik-tool's coded-file container around `code`, stating `statedBytes`
// as the code length.
std::vector<std::uint8_t> container(int width, int height, const std::vector<std::uint8_t>& code,
                                    std::uint64_t statedBytes) {
  std::vector<std::uint8_t> file = {'B', 'R', 'V', 'K', 1, 0, 24, 0};
  for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(width) >> (8 * i)));
  for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(height) >> (8 * i)));
  for (int i = 0; i < 8; ++i) file.push_back(static_cast<std::uint8_t>(statedBytes >> (8 * i)));
  file.insert(file.end(), code.begin(), code.end());
  return file;
}

// A version 2 container whose stored stream is the coefficient stage of
// `code`, changed by `damage` before the header and its checksum are made
// (so that the checksum passes and the stage itself is tried).
template <typename Damage>
std::vector<std::uint8_t> coefficientStageContainer(int width, int height, const std::vector<std::uint8_t>& code,
                                                    Damage&& damage) {
  std::vector<std::uint8_t> stage = encodeCoefficientStage(code, width, height);
  damage(stage);
  const CodingSettings settings = rdctCodingSettings();
  CodedFileHeader header;
  header.width = width;
  header.height = height;
  header.streamBytes = code.size();
  header.stage = coefficientEntropyStage;
  header.forward = settings.forward;
  header.inverse = settings.inverse;
  std::vector<std::uint8_t> file(settingsCodedFileHeaderSize);
  storeSettingsCodedFileHeader(header, stage, file.data());
  file.insert(file.end(), stage.begin(), stage.end());
  return file;
}

// The container's version 2 around `stored` with the engine's settings
// (RDCT, step 1, block edges), `stage` and the stated lengths as given;
// `change` alters the header before the checksum is made right for it, so
// that only the rule it breaks can refuse the file.
std::vector<std::uint8_t> container2(int width, int height, const std::vector<std::uint8_t>& stored,
                                     std::uint64_t streamBytes, std::uint8_t stage = 0,
                                     const std::function<void(std::uint8_t*)>& change = {}) {
  CodedFileHeader header;
  header.width = width;
  header.height = height;
  header.codeBytes = stored.size();
  header.streamBytes = streamBytes;
  header.stage = stage;
  computeRdctMatrix(header.forward);
  header.inverse = header.forward;
  std::vector<std::uint8_t> file(settingsCodedFileHeaderSize);
  storeSettingsCodedFileHeader(header, stored, file.data());
  file.insert(file.end(), stored.begin(), stored.end());
  if (change) change(file.data());
  const std::uint32_t crc = settingsCodedFileChecksum(file);
  for (int i = 0; i < 4; ++i) file[settingsChecksumOffset + i] = static_cast<std::uint8_t>(crc >> (8 * i));
  return file;
}

// One zstd frame of `bytes` zero bytes, made a mebibyte at a time.
std::vector<std::uint8_t> zstdZeros(std::uint64_t bytes) {
  std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> context(ZSTD_createCCtx(), ZSTD_freeCCtx);
  ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1);
  ZSTD_CCtx_setPledgedSrcSize(context.get(), bytes);
  const std::vector<std::uint8_t> zeros(std::size_t{1} << 20, 0);
  std::vector<std::uint8_t> frame;
  std::vector<std::uint8_t> out(ZSTD_CStreamOutSize());
  for (std::uint64_t done = 0;;) {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), bytes - done));
    done += take;
    ZSTD_inBuffer in{zeros.data(), take, 0};
    const ZSTD_EndDirective mode = done == bytes ? ZSTD_e_end : ZSTD_e_continue;
    for (;;) {
      ZSTD_outBuffer o{out.data(), out.size(), 0};
      const std::size_t left = ZSTD_compressStream2(context.get(), &o, &in, mode);
      frame.insert(frame.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(o.pos));
      if (mode == ZSTD_e_end ? left == 0 : in.pos == in.size) break;
    }
    if (done == bytes) return frame;
  }
}

std::vector<std::uint8_t> prefix(const std::vector<std::uint8_t>& bytes, std::size_t n) {
  return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)};
}

// brenvik-tool refuses bad BMP files itself (a message on standard error
// naming the file) and reports the engine's own failures the same way
// (the engine's text, standard output left empty). Nothing it refuses leaves
// an output file.
std::vector<BadInputRow> toolRows() {
  const std::string tool = BRENVIK_TOOL_PROGRAM;
  std::vector<BadInputRow> rows;
  const auto add = [&](BadInputRow row) {
    row.program = tool;
    rows.push_back(std::move(row));
  };

  // Every bad file is refused with its reason, except those whose only
  // fault lies in a field the reader does not use.
  const std::map<std::string, std::string> badReasons = {
      {"badbitcount.bmp", "unsupported bits per pixel"},
      {"badbitssize.bmp", ""},
      {"baddens1.bmp", ""},
      {"baddens2.bmp", ""},
      {"badfilesize.bmp", ""},
      {"badheadersize.bmp", "unsupported BMP info header size"},
      {"badpalettesize.bmp", "palette has more entries than the bits per pixel allow"},
      {"badplanes.bmp", "number of planes is not 1"},
      {"badrle.bmp", "RLE data runs outside the picture"},
      {"badrle4.bmp", "RLE data runs outside the picture"},
      {"badrle4bis.bmp", "RLE data runs outside the picture"},
      {"badrle4ter.bmp", "RLE data runs outside the picture"},
      {"badrlebis.bmp", "RLE data runs outside the picture"},
      {"badrleter.bmp", "RLE data runs outside the picture"},
      {"badwidth.bmp", "width is zero or negative"},
      {"pal8badindex.bmp", "pixel refers to a palette entry beyond the palette"},
      {"reallybig.bmp", "picture too large"},
      {"rgb16-880.bmp", "bit-field masks empty, not contiguous, overlapping or too wide"},
      {"rletopdown.bmp", "RLE-compressed picture stored top-down"},
      {"shortfile.bmp", "pixel array cut short"},
  };
  for (const std::string& path : corpusFiles("b")) {
    const std::string file = fs::path(path).filename().string();
    BadInputRow row;
    row.name = "tool_encode_" + path;
    row.arguments = {"encode", "{in}", "{out}"};
    row.kind = InputKind::corpusFile;
    row.corpusPath = corpus + "/" + path;
    row.writesOutput = true;
    const auto reason = badReasons.find(file);
    if (reason == badReasons.end()) {
      row.exitStatus = readOrRefused;  // a file this table does not know yet
    } else if (reason->second.empty()) {
      row.exitStatus = 0;
    } else {
      row.exitStatus = 1;
      row.errFragment = "brenvik-tool: {in}: " + reason->second;
    }
    add(row);
  }
  for (const std::string& path : corpusFiles("q")) {
    BadInputRow row;
    row.name = "tool_encode_" + path;
    row.arguments = {"encode", "{in}", "{out}"};
    row.kind = InputKind::corpusFile;
    row.corpusPath = corpus + "/" + path;
    row.exitStatus = readOrRefused;
    row.writesOutput = true;
    add(row);
  }

  const std::vector<std::uint8_t> small = readFileBytes("tests/data/f6x5.bmp");
  const auto encodeRow = [&](std::string name, InputKind kind, std::vector<std::uint8_t> bytes, std::string err) {
    BadInputRow row;
    row.name = std::move(name);
    row.arguments = {"encode", "{in}", "{out}"};
    row.kind = kind;
    row.bytes = std::move(bytes);
    row.errFragment = std::move(err);
    row.writesOutput = true;
    return row;
  };
  add(encodeRow("tool_encode_zero_byte_file", InputKind::bytes, {}, "brenvik-tool: {in}: file too short"));
  add(encodeRow("tool_encode_huge_claimed_size", InputKind::bytes, bmpHeaderBytes(1 << 20, 1 << 20),
                "brenvik-tool: {in}: picture too large"));
  {
    // PNG files: cut, a damaged chunk, a header claiming a huge picture.
    const std::vector<std::uint8_t> png = writePicture(readPicture(small), PictureFormat::png);
    auto badCrc = png;
    badCrc[png.size() - 20] ^= 0x40;  // inside the picture data
    auto huge = png;
    for (const std::size_t at : {std::size_t{16}, std::size_t{20}}) huge[at + 1] = 0x40;  // 4 Mi x 4 Mi pixels
    std::uint32_t crc = 0xffffffffu;  // the header chunk's CRC, made right again
    for (std::size_t i = 12; i < 29; ++i) {
      crc ^= huge[i];
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
    }
    crc = ~crc;
    for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    add(encodeRow("tool_encode_png_cut", InputKind::bytes, prefix(png, png.size() / 2),
                  "brenvik-tool: {in}: PNG file cut short"));
    add(encodeRow("tool_encode_png_wrong_crc", InputKind::bytes, badCrc,
                  "brenvik-tool: {in}: PNG chunk damaged (CRC mismatch)"));
    add(encodeRow("tool_encode_png_huge_claimed_size", InputKind::bytes, huge,
                  "brenvik-tool: {in}: picture too large"));
    // A palette of 4 entries, pixels naming entries up to 255.
    std::vector<std::uint8_t> indices(8 * 4);
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint8_t>(i * 8);
    add(encodeRow("tool_encode_png_palette_index_beyond_the_palette", InputKind::bytes,
                  palettePngBytes(8, 4, std::vector<std::uint8_t>(12, 128), indices),
                  "brenvik-tool: {in}: PNG pixel's palette index beyond the palette"));
  }
  add(encodeRow("tool_encode_directory", InputKind::directory, {}, "brenvik-tool: {in}: is a directory"));
  // A pipe is waited for and read to its end: one whose writer writes
  // nothing is empty, one whose writer comes later gives its picture.
  add(encodeRow("tool_encode_named_pipe", InputKind::fifo, {}, "brenvik-tool: {in}: file too short"));
  {
    BadInputRow row = encodeRow("tool_encode_named_pipe_whose_writer_comes_later", InputKind::fifo, small, "");
    row.exitStatus = 0;
    add(row);
  }
  add(encodeRow("tool_encode_unreadable_file", InputKind::unreadable, small,
                "brenvik-tool: {in}: cannot open: Permission denied"));
  add(encodeRow("tool_encode_missing_file", InputKind::missing, {},
                "brenvik-tool: {in}: cannot open: No such file or directory"));
  {
    BadInputRow row = encodeRow("tool_encode_output_in_missing_folder", InputKind::bytes, small,
                                "brenvik-tool: {missing}/out: cannot create a temporary file beside it");
    row.arguments = {"encode", "{in}", "{missing}/out"};
    add(row);
  }
  {
    BadInputRow row = encodeRow("tool_encode_output_is_the_input", InputKind::bytes, small,
                                "brenvik-tool: {in}: refusing to write over the input file {in}");
    row.arguments = {"encode", "{in}", "{in}"};
    add(row);
  }
  {
    BadInputRow row = encodeRow("tool_encode_to_full_device", InputKind::bytes, small,
                                "brenvik-tool: {out}: write failed: No space left on device");
    row.output = OutputKind::linkToFull;
    add(row);
  }
  {
    // A device gets the bare stream from memory too, after the engine.
    BadInputRow row = encodeRow("tool_encode_raw_to_full_device", InputKind::corpusFile, {},
                                "brenvik-tool: {out}: write failed: No space left on device");
    row.arguments = {"encode", "--raw", "{in}", "{out}"};
    row.corpusPath = corpus + "/bmpsuite/g/rgb24.bmp";
    row.output = OutputKind::linkToFull;
    add(row);
  }
  {
    // A disk that fills up after 5000 bytes of a code of about 25 KB.
    BadInputRow row = encodeRow("tool_encode_disk_fills_up", InputKind::corpusFile, {},
                                "brenvik-tool: {out}: write failed: File too large");
    row.corpusPath = corpus + "/bmpsuite/g/rgb24.bmp";
    row.fileSizeLimit = 5000;
    row.out = "";
    add(row);
  }
  {
    BadInputRow row = encodeRow("tool_encode_control_good_file", InputKind::corpusFile, {}, "");
    row.corpusPath = corpus + "/bmpsuite/g/rgb24.bmp";
    row.exitStatus = 0;
    add(row);
  }

  // Code files of a 16x16 picture: three planes of 256 code words, here
  // two bytes each, so the planes end at bytes 512, 1024 and 1536.
  const std::vector<std::uint8_t> code = twoByteWords(768);
  const auto rawRow = [&](std::string name, std::vector<std::uint8_t> bytes, int status, std::string err,
                          std::string outFragment) {
    BadInputRow row;
    row.name = std::move(name);
    row.arguments = {"decode", "--raw", "--width", "16", "--height", "16", "{in}", "{out}"};
    row.bytes = std::move(bytes);
    row.exitStatus = status;
    row.errFragment = std::move(err);
    row.outFragment = std::move(outFragment);
    row.writesOutput = true;
    return row;
  };
  const std::string endsInside = "brenvik-tool: {in}: code file ends inside a picture\n";
  const std::string tooLong = "brenvik-tool: {in}: code word longer than five bytes\n";
  add(rawRow("tool_decode_raw_control_whole_stream", code, 0, "", ""));
  add(rawRow("tool_decode_raw_cut_at_end_of_plane_1", prefix(code, 1024), 1, endsInside, ""));
  add(rawRow("tool_decode_raw_cut_inside_a_code_word", prefix(code, 1101), 1, endsInside, ""));
  add(rawRow("tool_decode_raw_cut_inside_the_last_code_word", prefix(code, 1535), 1, endsInside, ""));
  // Fewer bytes than the picture has code words: refused before decoding.
  add(rawRow("tool_decode_raw_cut_at_end_of_plane_0", prefix(code, 512), 1,
             "brenvik-tool: {in}: stream too short for a 16 x 16 picture", ""));
  add(rawRow("tool_decode_raw_zero_byte_file", {}, 1, "brenvik-tool: {in}: stream too short", ""));
  std::vector<std::uint8_t> sixByteWord(code.begin() + 2, code.end());
  sixByteWord.insert(sixByteWord.begin(), {0x80, 0x80, 0x80, 0x80, 0x80, 0x00});
  add(rawRow("tool_decode_raw_six_byte_code_word", sixByteWord, 1, tooLong, ""));

  const auto containerRow = [&](std::string name, std::vector<std::uint8_t> bytes, int status, std::string err,
                                std::string outFragment) {
    BadInputRow row = rawRow(std::move(name), std::move(bytes), status, std::move(err), std::move(outFragment));
    row.arguments = {"decode", "{in}", "{out}"};
    return row;
  };
  const std::vector<std::uint8_t> whole = container(16, 16, code, code.size());
  add(containerRow("tool_decode_control_whole_file", whole, 0, "", ""));
  for (const std::size_t cut : {std::size_t{10}, std::size_t{24}, 24 + std::size_t{512}, 24 + std::size_t{1024},
                                24 + std::size_t{1101}, whole.size() - 1}) {
    add(containerRow("tool_decode_cut_at_byte_" + std::to_string(cut), prefix(whole, cut), 1,
                     cut < 24 ? "brenvik-tool: {in}: file too short for a coded-file header"
                              : "brenvik-tool: {in}: file ends before the end of the code stream",
                     ""));
  }
  // A header that agrees with the cut: the engine finds the end.
  add(containerRow("tool_decode_consistent_header_cut_at_end_of_plane_1", container(16, 16, prefix(code, 1024), 1024),
                   1, endsInside, ""));
  add(containerRow("tool_decode_six_byte_code_word", container(16, 16, sixByteWord, sixByteWord.size()), 1, tooLong,
                   ""));
  add(containerRow("tool_decode_zero_byte_file", {}, 1, "brenvik-tool: {in}: file too short for a coded-file header",
                   ""));
  {
    BadInputRow row = containerRow("tool_decode_directory", {}, 1, "brenvik-tool: {in}: is a directory", "");
    row.kind = InputKind::directory;
    add(row);
  }
  {
    BadInputRow row =
        containerRow("tool_decode_named_pipe", {}, 1, "brenvik-tool: {in}: file too short for a coded-file header", "");
    row.kind = InputKind::fifo;
    add(row);
  }
  {
    BadInputRow row =
        containerRow("tool_decode_unreadable_file", whole, 1, "brenvik-tool: {in}: cannot open: Permission denied", "");
    row.kind = InputKind::unreadable;
    add(row);
  }
  {
    BadInputRow row = containerRow("tool_decode_output_in_missing_folder", whole, 1,
                                   "brenvik-tool: {missing}/out.bmp: cannot create a temporary file beside it", "");
    row.arguments = {"decode", "{in}", "{missing}/out.bmp"};
    add(row);
  }
  {
    BadInputRow row = containerRow("tool_decode_to_full_device", whole, 1,
                                   "brenvik-tool: {out}: write failed: No space left on device", "");
    row.output = OutputKind::linkToFull;
    add(row);
  }
  {
    // The decoded BMP of 16x16 pixels has 822 bytes.
    BadInputRow row = containerRow("tool_decode_disk_fills_up", whole, 1, "brenvik-tool: {out}: write failed", "");
    row.fileSizeLimit = 500;
    add(row);
  }

  // The coefficient stage (encode --entropy ac): damaged behind a checksum
  // that was made to pass, and without it.
  const std::string stageDamaged = "brenvik-tool: {in}: coefficient stage damaged\n";
  const auto intact = [](std::vector<std::uint8_t>&) {};
  add(containerRow("tool_decode_coefficient_stage_control", coefficientStageContainer(16, 16, code, intact), 0, "",
                   ""));
  add(containerRow(
      "tool_decode_coefficient_stage_damaged_byte",
      coefficientStageContainer(16, 16, code, [](std::vector<std::uint8_t>& s) { s[s.size() / 2] ^= 0x24; }), 1,
      stageDamaged, ""));
  add(containerRow("tool_decode_coefficient_stage_cut",
                   coefficientStageContainer(16, 16, code, [](std::vector<std::uint8_t>& s) { s.pop_back(); }), 1,
                   stageDamaged, ""));
  {
    // A count of 2^40 coefficients for a 16 x 16 picture: refused before
    // anything of that size is made.
    BadInputRow row = containerRow(
        "tool_decode_coefficient_stage_huge_claimed_count",
        coefficientStageContainer(16, 16, code, [](std::vector<std::uint8_t>& s) { s[13] = 1; }), 1, stageDamaged, "");
    row.peakMiB = 64;
    add(row);
  }
  {
    std::vector<std::uint8_t> file = coefficientStageContainer(16, 16, code, intact);
    file[file.size() - 3] ^= 0x01;
    add(containerRow("tool_decode_coefficient_stage_checksum_first", file, 1, "brenvik-tool: {in}: checksum mismatch",
                     ""));
  }

  // The other commands read pictures through the same reader and write
  // through the same output files.
  const auto commandRow = [&](std::string name, std::vector<std::string> arguments, InputKind kind,
                              std::string corpusPath, std::string err) {
    BadInputRow row;
    row.name = std::move(name);
    row.arguments = std::move(arguments);
    row.kind = kind;
    row.corpusPath = corpus + "/" + corpusPath;
    row.bytes = small;
    row.errFragment = std::move(err);
    row.writesOutput = true;
    return row;
  };
  add(commandRow("tool_compare_cut_file", {"compare", "{good}", "{in}"}, InputKind::corpusFile,
                 "bmpsuite/b/shortfile.bmp", "brenvik-tool: {in}: pixel array cut short"));
  add(commandRow("tool_compare_sizes_differ", {"compare", "{good}", "{in}"}, InputKind::bytes, "",
                 "pictures differ in size (127 x 64 and 6 x 5)"));
  add(commandRow("tool_compare_diff_in_missing_folder", {"compare", "{in}", "{in}", "--diff", "{missing}/d.bmp"},
                 InputKind::bytes, "", "brenvik-tool: {missing}/d.bmp: cannot create a temporary file beside it"));
  {
    BadInputRow row = commandRow("tool_compare_diff_to_full_device", {"compare", "{in}", "{in}", "--diff", "{out}"},
                                 InputKind::bytes, "", "brenvik-tool: {out}: write failed: No space left on device");
    row.output = OutputKind::linkToFull;
    add(row);
  }
  add(commandRow("tool_smooth_bad_file", {"smooth", "{in}", "{out}"}, InputKind::corpusFile, "bmpsuite/b/badrle.bmp",
                 "brenvik-tool: {in}: RLE data runs outside the picture"));
  add(commandRow("tool_smooth_output_in_missing_folder", {"smooth", "{in}", "{missing}/s.bmp"}, InputKind::bytes, "",
                 "brenvik-tool: {missing}/s.bmp: cannot create a temporary file beside it"));
  {
    BadInputRow row = commandRow("tool_smooth_pixels_to_full_device", {"smooth", "--pixels", "{in}", "{out}"},
                                 InputKind::bytes, "", "brenvik-tool: {out}: write failed: No space left on device");
    row.output = OutputKind::linkToFull;
    add(row);
  }
  {
    BadInputRow row = commandRow("tool_smooth_disk_fills_up", {"smooth", "{in}", "{out}"}, InputKind::corpusFile,
                                 "bmpsuite/g/rgb24.bmp", "brenvik-tool: {out}: write failed");
    row.fileSizeLimit = 10000;  // of 24630 bytes
    add(row);
  }
  add(commandRow("tool_roundtrip_bad_file", {"roundtrip", "{good}", "{in}"}, InputKind::corpusFile,
                 "bmpsuite/b/pal8badindex.bmp", "brenvik-tool: {in}: pixel refers to a palette entry beyond"));
  // No option writes over a file the command reads: by name (also another
  // spelling of it) or through another path.
  {
    std::string identity;
    for (int k = 0; k < 64; ++k) identity += k % 9 == 0 ? "1 " : "0 ";
    const std::vector<std::uint8_t> matrix(identity.begin(), identity.end());
    const auto refusal = [&](std::string name, std::vector<std::string> arguments, std::vector<std::uint8_t> bytes,
                             std::string err) {
      BadInputRow row = commandRow(std::move(name), std::move(arguments), InputKind::bytes, "", std::move(err));
      row.bytes = std::move(bytes);
      return row;
    };
    add(refusal("tool_rd_csv_is_the_input", {"rd", "--csv", "{in}", "{in}"}, small,
                "brenvik-tool: {in}: refusing to write over the input file {in}"));
    add(refusal("tool_rd_plot_is_the_input_by_another_name", {"rd", "--plot", "{dir}/./in", "{in}"}, small,
                "brenvik-tool: {dir}/./in: refusing to write over the input file {in}"));
    add(refusal("tool_rd_csv_and_plot_in_one_file", {"rd", "--csv", "{out}", "--plot", "{out}", "{in}"}, small,
                "brenvik-tool: {out}: refusing to write two outputs to one file: {out}"));
    add(refusal("tool_encode_output_is_the_matrix_file", {"encode", "--transform", "{in}", "{good}", "{in}"}, matrix,
                "brenvik-tool: {in}: refusing to write over the input file {in}"));
    add(refusal("tool_transform_image_is_the_matrix_file", {"transform", "{in}", "--image", "{in}"}, matrix,
                "brenvik-tool: {in}: refusing to write over the input file {in}"));
    add(refusal("tool_compare_diff_is_an_input", {"compare", "{good}", "{in}", "--diff", "{in}"}, small,
                "brenvik-tool: {in}: refusing to write over the input file {in}"));
  }
  // Matrix files are read up to their size limit, and a word that is not
  // a number is shown without its control bytes.
  for (const std::string command : {"transform", "encode", "rd"}) {
    std::vector<std::string> arguments = {command, "/dev/zero"};
    if (command == "encode") arguments = {"encode", "--transform", "/dev/zero", "{in}", "{out}"};
    if (command == "rd") arguments = {"rd", "--transforms", "rdct,/dev/zero", "{in}"};
    BadInputRow row = commandRow("tool_" + command + "_matrix_file_of_dev_zero", arguments, InputKind::bytes, "",
                                 "/dev/zero: longer than the 16 KiB a matrix file may have");
    row.exitStatus = 2;
    row.peakMiB = 64;
    add(row);
  }
  {
    const std::string text = "1 2 \x1b[2J\x1b]0:title\x07\x01\x7f 3\n";
    BadInputRow row = commandRow("tool_transform_binary_matrix_file", {"transform", "{in}"}, InputKind::bytes, "",
                                 "line 1: '\\x1b[2J\\x1b]0:title\\x07\\x01\\x7f' is not a number");
    row.bytes.assign(text.begin(), text.end());
    row.exitStatus = 2;
    add(row);
  }
  add(commandRow("tool_info_directory", {"info", "{in}"}, InputKind::directory, "",
                 "brenvik-tool: {in}: is a directory"));
  add(commandRow("tool_info_cut_coded_file", {"info", "{in}"}, InputKind::bytes, "", ""));
  rows.back().bytes = prefix(whole, 10);
  rows.back().errFragment = "brenvik-tool: {in}: file too short for a coded-file header";

  // Signals and limits while the output is being written: encode into its
  // output from the start of the engine's work, decode while it writes the
  // BMP. Nothing may be left, whatever ends the program.
  const auto midRunRow = [&](const std::string& command, std::string what) {
    BadInputRow row;
    row.name = "tool_" + command + "_" + std::move(what);
    row.arguments = {command, "{in}", "{out}"};
    row.kind = InputKind::bigPicture;
    row.coded = command == "decode";
    row.writesOutput = true;
    return row;
  };
  const std::pair<int, const char*> signals[] = {
      {SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"}, {SIGTERM, "SIGTERM"}, {SIGUSR1, "SIGUSR1"},
      {SIGUSR2, "SIGUSR2"},     {SIGALRM, "SIGALRM"}, {SIGPIPE, "SIGPIPE"}, {SIGABRT, "SIGABRT"}, {SIGSEGV, "SIGSEGV"},
      {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"}, {SIGXCPU, "SIGXCPU"}, {SIGKILL, "SIGKILL"}};
  for (const std::string command : {"encode", "decode"}) {
    for (const auto& [signal, name] : signals) {
      BadInputRow row = midRunRow(command, std::string(name) + "_mid_run_leaves_nothing");
      row.signalMidRun = signal;
      row.endsBySignal = signal;
      add(row);
    }
    {
      // On the plain kernels and one thread the run lasts seconds after the
      // limit is lowered, far past the kernel's next check of it.
      BadInputRow row = midRunRow(command, "processor_time_limit_mid_run_leaves_nothing");
      row.arguments = {"--kernel-path", "plain", command, "--threads", "1", "{in}", "{out}"};
      row.cpuLimitMidRun = true;
      row.endsBySignal = SIGXCPU;
      add(row);
    }
    for (const auto& [signal, name] : {std::pair{SIGKILL, "SIGKILL"}, std::pair{SIGTERM, "SIGTERM"}}) {
      // Where no /proc is mounted, the output still has no name until it
      // is complete.
      BadInputRow row = midRunRow(command, std::string(name) + "_mid_run_without_proc_leaves_nothing");
      row.withoutProc = true;
      row.signalMidRun = signal;
      row.endsBySignal = signal;
      add(row);
    }
    {
      // nohup: the hang-up is ignored and the run completes.
      BadInputRow row = midRunRow(command, "ignored_SIGHUP_mid_run_completes");
      row.hangUpIgnored = true;
      row.signalMidRun = SIGHUP;
      row.exitStatus = 0;
      add(row);
    }
    {
      // SIGXFSZ only means that a write went past the size limit.
      BadInputRow row = midRunRow(command, "SIGXFSZ_mid_run_is_no_end");
      row.signalMidRun = SIGXFSZ;
      row.exitStatus = 0;
      add(row);
    }
  }
  {
    // ulimit -f 1000 (1,024,000 bytes) against a code of 1.2 MB, and a BMP
    // of 1.18 MB.
    BadInputRow row = encodeRow("tool_encode_file_size_limit_is_a_write_failure", InputKind::corpusFile, {},
                                "brenvik-tool: {out}: write failed: File too large");
    row.corpusPath = corpus + "/photos/kodim05.bmp";
    row.fileSizeLimit = 1024000;
    row.fileSizeSignalIgnored = false;
    row.out = "";
    add(row);
    BadInputRow decodeRow = containerRow("tool_decode_file_size_limit_is_a_write_failure", {}, 1,
                                         "brenvik-tool: {out}: write failed: File too large", "");
    decodeRow.kind = InputKind::corpusFile;
    decodeRow.corpusPath = row.corpusPath;
    decodeRow.coded = true;
    decodeRow.fileSizeLimit = 1024000;
    decodeRow.fileSizeSignalIgnored = false;
    add(decodeRow);
  }
  // Synchronising with the disk only on request: with every fsync failing,
  // a run with --fsync fails and leaves nothing, one without succeeds.
  for (const bool fsync : {true, false}) {
    BadInputRow row =
        encodeRow(std::string("tool_encode_") + (fsync ? "with" : "without") + "_fsync_when_fsync_fails",
                  InputKind::bytes, small, fsync ? "brenvik-tool: {out}: write failed: Input/output error" : "");
    row.arguments = fsync ? std::vector<std::string>{"encode", "--fsync", "{in}", "{out}"}
                          : std::vector<std::string>{"encode", "{in}", "{out}"};
    row.fileSyncsFail = true;
    row.exitStatus = fsync ? 1 : 0;
    add(row);
    BadInputRow decodeRow =
        containerRow(std::string("tool_decode_") + (fsync ? "with" : "without") + "_fsync_when_fsync_fails", whole,
                     fsync ? 1 : 0, fsync ? "brenvik-tool: {out}: write failed: Input/output error" : "", "");
    if (fsync) decodeRow.arguments = {"--fsync", "decode", "{in}", "{out}"};
    decodeRow.fileSyncsFail = true;
    add(decodeRow);
  }

  // Memory that cannot be had (ulimit -v 300 MiB) for an 8192 x 8192
  // picture of 192 MiB, its file mapped: the file and what was being done
  // are named.
  for (const std::string command : {"encode", "smooth", "compare"}) {
    BadInputRow row = encodeRow("tool_" + command + "_out_of_memory_names_the_file", InputKind::bytes,
                                bmpHeaderBytes(8192, 8192, 24, 54 + 8192 * 8192 * 3),
                                command == "encode" ? "brenvik-tool: {in}: out of memory\n"
                                                    : "brenvik-tool: {in}: out of memory while reading the picture\n");
    if (command != "encode") row.arguments = {command, "{in}", command == "smooth" ? "{out}" : "{in}"};
    row.sparseTail = 8192 * 8192 * 3;
    row.addressSpaceMiB = 300;
    add(row);
  }

  // Size bombs: a few bytes that claim gigabytes of picture are refused
  // before anything of that size is allocated.
  {
    BadInputRow row = encodeRow("tool_encode_size_bomb_20000_x_20000_in_54_bytes", InputKind::bytes,
                                bmpHeaderBytes(20000, 20000), "brenvik-tool: {in}: pixel array cut short");
    row.peakMiB = 64;
    add(row);
  }
  {
    // A 1 x 1 picture followed by a hole of 4 GiB: only the picture is read.
    std::vector<std::uint8_t> onePixel = bmpHeaderBytes(1, 1, 24, 58);
    onePixel.insert(onePixel.end(), {1, 2, 3, 0});
    for (const std::string command : {"encode", "info"}) {
      BadInputRow row =
          encodeRow("tool_" + command + "_1_x_1_followed_by_a_4_GiB_hole", InputKind::bytes, onePixel, "");
      if (command == "info") {
        row.arguments = {"info", "{in}"};
        row.writesOutput = false;
      }
      row.sparseTail = std::uint64_t{1} << 32;
      row.exitStatus = 0;
      row.peakMiB = 64;
      add(row);
    }
  }
  for (const auto& [width, height] : {std::pair{"67108863", "1"}, std::pair{"1", "100000000"}}) {
    BadInputRow row = rawRow(std::string("tool_decode_raw_size_bomb_") + width + "_x_" + height + "_in_10_bytes",
                             prefix(code, 10), 1, "brenvik-tool: {in}: stream too short", "");
    row.arguments = {"decode", "--raw", "--width", width, "--height", height, "{in}", "{out}"};
    row.peakMiB = 64;
    add(row);
  }
  {
    BadInputRow row =
        containerRow("tool_decode_size_bomb_26000_x_26000_in_34_bytes", container(26000, 26000, prefix(code, 10), 10),
                     1, "brenvik-tool: {in}: code stream too short for the picture size", "");
    row.peakMiB = 64;
    add(row);
  }
  // Version 2's header rules, each with the checksum made right so that
  // only the rule refuses the file.
  {
    add(containerRow("tool_decode_v2_control_whole_file", container2(16, 16, code, code.size()), 0, "", ""));
    add(containerRow("tool_decode_v2_reserved_bytes_not_zero",
                     container2(16, 16, code, code.size(), 0, [](std::uint8_t* h) { h[39] = 1; }), 1,
                     "brenvik-tool: {in}: reserved header bytes (38 and 39) are not zero", ""));
    add(containerRow("tool_decode_v2_unknown_stage",
                     container2(16, 16, code, code.size(), 0, [](std::uint8_t* h) { h[37] = 9; }), 1,
                     "brenvik-tool: {in}: unknown entropy stage in the header", ""));
    add(containerRow("tool_decode_v2_stored_length_differs_without_a_stage", container2(16, 16, code, code.size() + 1),
                     1,
                     "brenvik-tool: {in}: stored stream length differs from the code stream length, and no entropy "
                     "stage is named",
                     ""));
    std::vector<std::uint8_t> appended = code;
    appended.insert(appended.end(), {0, 2, 4, 6, 8});
    add(containerRow("tool_decode_v2_bytes_appended_and_both_lengths_raised",
                     container2(16, 16, appended, appended.size()), 1,
                     "brenvik-tool: {in}: code stream does not end where the header says: the file is damaged (5 "
                     "bytes left over)",
                     ""));
    add(containerRow("tool_decode_v2_bytes_appended_through_the_zstd_stage",
                     container2(16, 16, zstdZeros(3 * 256 + 5), 3 * 256 + 5, 1), 1,
                     "brenvik-tool: {in}: code stream does not end where the header says: the file is damaged (5 "
                     "bytes left over)",
                     ""));
    // The zstd bomb: a few kilobytes claiming 4096 x 4096 and a stream of
    // 251,658,240 zero bytes, five a coefficient; the picture's code ends
    // after a fifth of that, where the expansion stops.
    const std::uint64_t words = 3ull * 4096 * 4096;
    BadInputRow bomb = containerRow("tool_decode_v2_zstd_bomb_4096_x_4096",
                                    container2(4096, 4096, zstdZeros(5 * words), 5 * words, 1), 1,
                                    "brenvik-tool: {in}: code stream does not end where the header says: the file is "
                                    "damaged (201326592 bytes left over)",
                                    "");
    bomb.peakMiB = 160;
    add(bomb);
  }
  // Reads bounded by what they need: a stream is read as far as its header
  // says (decode) or not at all past the limits; a bare stream's settings
  // are checked as plain --raw checks them, before any allocation.
  {
    const auto boundedRow = [&](std::string name, std::vector<std::string> arguments, std::string err) {
      BadInputRow row = rawRow(std::move(name), prefix(code, 100), 1, std::move(err), "");
      row.arguments = std::move(arguments);
      row.peakMiB = 64;
      return row;
    };
    // Pictures and headers from endless streams: refused at their first bytes.
    const std::string notPicture = ": not a BMP or PNG file";
    const std::string notAnything = ": not a BMP, PNG or brenvik coded file";
    add(boundedRow("tool_info_dev_zero", {"info", "/dev/zero"}, "brenvik-tool: /dev/zero" + notAnything));
    add(boundedRow("tool_encode_dev_zero", {"encode", "/dev/zero", "{out}"}, "brenvik-tool: /dev/zero" + notPicture));
    add(boundedRow("tool_compare_dev_zero", {"compare", "/dev/zero", "{in}"}, "brenvik-tool: /dev/zero" + notPicture));
    for (const std::string command : {"info", "smooth"}) {
      BadInputRow row = boundedRow("tool_" + command + "_standard_input_of_dev_zero", {command, "-", "{out}"},
                                   "brenvik-tool: standard input" + (command == "info" ? notAnything : notPicture));
      if (command == "info") row.arguments = {"info", "-"};
      row.stdinPath = "/dev/zero";
      add(row);
    }
    add(boundedRow("tool_decode_dev_zero", {"decode", "/dev/zero", "{out}"},
                   "brenvik-tool: /dev/zero: not a brenvik coded file (no 'BRVK' magic)"));
    BadInputRow fromStdin = boundedRow("tool_decode_standard_input_of_dev_zero", {"decode", "-", "{out}"},
                                       "brenvik-tool: standard input: not a brenvik coded file (no 'BRVK' magic)");
    fromStdin.stdinPath = "/dev/zero";
    add(fromStdin);
    BadInputRow rawStdin = boundedRow("tool_decode_raw_standard_input_of_dev_zero",
                                      {"decode", "--raw", "--width", "16", "--height", "16", "-", "{out}"},
                                      "brenvik-tool: standard input: stream is not the code of a 16 x 16 picture");
    rawStdin.stdinPath = "/dev/zero";
    add(rawStdin);
    add(boundedRow("tool_decode_raw_settings_16384_x_16384_in_100_bytes",
                   {"decode", "--raw", "--width", "16384", "--height", "16384", "--step", "2", "{in}", "{out}"},
                   "brenvik-tool: {in}: stream too short for a 16384 x 16384 picture (100 bytes, at least 805306368 "
                   "needed)"));
    add(boundedRow("tool_decode_raw_settings_widest_without_a_pixel_limit",
                   {"decode", "--max-pixels", "0", "--raw", "--width", "2147483647", "--height", "1", "--step", "2",
                    "{in}", "{out}"},
                   "brenvik-tool: {in}: picture too large (over 67108863 pixels wide"));
    for (const std::string step : {"1", "2"}) {
      std::vector<std::string> arguments = {"decode",     "--max-pixels", "0",          "--raw", "--width",
                                            "2147483647", "--height",     "2147483647", "{in}",  "{out}"};
      if (step == "2") arguments.insert(arguments.begin() + 3, {"--step", "2"});
      add(boundedRow("tool_decode_raw_step_" + step + "_largest_width_and_height", arguments,
                     "brenvik-tool: {in}: picture too large (over 67108863 pixels wide"));
    }
  }
  return rows;
}

#endif

#if defined(BRENVIK_TOOL_PROGRAM)

// kodim05 (768 x 512, 24-bit) tiled five times across and four times down:
// large enough that coding it takes a while, small enough to make each time.
std::vector<std::uint8_t> bigPictureBytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    const std::vector<std::uint8_t> photo = readFileBytes(corpus + "/photos/kodim05.bmp");
    constexpr int width = 768, height = 512, across = 5, down = 4;
    constexpr std::size_t stride = width * 3, bigStride = stride * across;
    if (photo.size() < 54 + stride * height) return std::vector<std::uint8_t>{};
    std::vector<std::uint8_t> big =
        bmpHeaderBytes(width * across, height * down, 24, static_cast<std::uint32_t>(54 + bigStride * height * down));
    big.resize(54 + bigStride * height * down);
    for (int r = 0; r < height * down; ++r)
      for (int t = 0; t < across; ++t)
        std::memcpy(big.data() + 54 + r * bigStride + t * stride, photo.data() + 54 + (r % height) * stride, stride);
    return big;
  }();
  return bytes;
}

// brenvik-tool's coded file of the BMP `bmp`, written to `code`.
bool encodeWithTool(const std::string& bmp, const std::string& code) {
  return runProgram(BRENVIK_TOOL_PROGRAM, {"encode", bmp, code}).exitStatus == 0;
}

#endif

std::set<std::string> filesBelow(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) names.insert(fs::relative(e.path(), dir).string());
  return names;
}

class BadInput : public ::testing::TestWithParam<BadInputRow> {};

// The rows drawn from the corpus are listed when the test program starts; a
// corpus that is missing there would leave them out without a trace.
TEST(BadInputCorpus, TheCorpusRowsAreThere) {
  for (const std::string set : {"b", "q"})
    EXPECT_FALSE(corpusFiles(set).empty()) << missingCorpusMessage(corpus + "/bmpsuite/" + set);
  EXPECT_FALSE(readManifest().empty()) << missingCorpusMessage(corpus + "/manifest.csv");
}

TEST_P(BadInput, EndsAsExpectedAndLeavesNothingBehind) {
  const BadInputRow& row = GetParam();
  const bool midRun = row.signalMidRun || row.cpuLimitMidRun;
  if (midRun && memcheckWanted()) GTEST_SKIP() << "memcheck stands between the signal and the program";
  if (row.addressSpaceMiB && (memcheckWanted() || sanitizedBuild))
    GTEST_SKIP() << "the sanitizer's and memcheck's own address space does not fit the limit";
  const ScratchDir scratch;
  std::string input = scratch.file("in");
  switch (row.kind) {
    case InputKind::corpusFile:
      ASSERT_TRUE(fs::is_regular_file(row.corpusPath)) << missingCorpusMessage(row.corpusPath);
      input = row.corpusPath;
      break;
    case InputKind::bytes:
    case InputKind::unreadable:
      writeFileBytes(input, row.bytes);
      if (row.sparseTail > 0) fs::resize_file(input, row.bytes.size() + row.sparseTail);
      if (row.kind == InputKind::unreadable) ::chmod(input.c_str(), 0);
      break;
    case InputKind::directory: fs::create_directory(input); break;
    case InputKind::fifo: ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0); break;
    case InputKind::missing: input = scratch.file("does-not-exist.bmp"); break;
    case InputKind::bigPicture:
#if defined(BRENVIK_TOOL_PROGRAM)
      if (bigPictureBytes().empty()) GTEST_SKIP() << "no corpus photograph to make the big picture from";
      writeFileBytes(input, bigPictureBytes());
#endif
      break;
  }
#if defined(BRENVIK_TOOL_PROGRAM)
  if (row.coded) {
    // The coded file replaces the picture, made apart from the scratch folder.
    const ScratchDir making;
    const std::string picture = row.kind == InputKind::bigPicture ? input : row.corpusPath;
    ASSERT_TRUE(encodeWithTool(picture, making.file("code")));
    input = scratch.file("in");
    writeFileBytes(input, readFileBytes(making.file("code")));
  }
#endif

  if (row.output == OutputKind::linkToFull) fs::create_symlink("/dev/full", scratch.file("out"));
  // A file with a hole is compared by its bytes before the hole and its size.
  const auto inputBytes = [&] {
    if (row.sparseTail == 0) return readFileBytes(input);
    std::vector<std::uint8_t> bytes(row.bytes.size());
    std::ifstream in(input, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.push_back(fs::file_size(input) == row.bytes.size() + row.sparseTail ? 1 : 0);
    return bytes;
  };
  const std::vector<std::uint8_t> inputBefore = fs::is_regular_file(input) ? inputBytes() : std::vector<std::uint8_t>{};
  const std::set<std::string> before = filesBelow(scratch.path);

  const auto substitute = [&](std::string text) {
    const auto replace = [&](const std::string& key, const std::string& value) {
      for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    };
    replace("{in}", input);
    replace("{out}", scratch.file("out"));
    replace("{missing}", scratch.file("no-such-folder"));
    replace("{dir}", scratch.path);
    replace("{good}", corpus + "/bmpsuite/g/rgb24.bmp");
    return text;
  };
  GuardedRun run;
  run.withoutFileAccessOverride = row.kind == InputKind::unreadable;
  run.fileSizeLimit = row.fileSizeLimit;
  run.fileSizeSignalIgnored = row.fileSizeSignalIgnored;
  if (row.addressSpaceMiB) run.addressSpaceLimit = static_cast<rlim_t>(*row.addressSpaceMiB) << 20;
  run.hangUpIgnored = row.hangUpIgnored;
  run.fileSyncsFail = row.fileSyncsFail;
  run.withoutProc = row.withoutProc;
  run.stdinPath = row.stdinPath;
  if (midRun) run.midRun = MidRun{row.signalMidRun.value_or(0), row.cpuLimitMidRun, scratch.path};
  for (const std::string& a : row.arguments) run.arguments.push_back(substitute(a));
  // The writer of a named pipe opens it once the program has opened its
  // end (no reader: ENXIO), a while after the program started.
  std::atomic<bool> runEnded = false;
  const auto fifoWriter = [&] {
    if (row.kind != InputKind::fifo) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int fd = -1;
    while (!runEnded && (fd = ::open(input.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) == -1)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (fd == -1) return;
    ::fcntl(fd, F_SETFL, 0);
    for (std::size_t done = 0; done < row.bytes.size();) {
      const ssize_t n = ::write(fd, row.bytes.data() + done, row.bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  };
  const auto runWithWriter = [&] {
    runEnded = false;
    std::thread writer(fifoWriter);
    GuardedResult result = runGuarded(row.program, run);
    runEnded = true;
    writer.join();
    return result;
  };
  GuardedResult r = runWithWriter();
  // A run that finished before its output could be caught, or before the
  // signal or limit took effect, says nothing: it is run again.
  const auto finishedFirst = [&] { return r.exitStatus == 0 && (!r.midRunReached || row.endsBySignal != 0); };
  for (int again = 0; midRun && finishedFirst() && again < 3; ++again) {
    std::filesystem::remove(scratch.file("out"));
    r = runWithWriter();
  }
  if (r.restrictionRefused) GTEST_SKIP() << "this machine does not allow the restriction the row needs";
  if (midRun) {
    ASSERT_TRUE(r.midRunReached) << "the program never had its output open";
  }
  // Valgrind's and the sanitizer's own memory are not the program's.
  if (row.peakMiB && !memcheckWanted() && !sanitizedBuild) {
    EXPECT_LT(r.peakKiB, *row.peakMiB * 1024) << "peak memory of the program, KiB";
  }

  EXPECT_FALSE(r.memcheckFailed) << r.memcheckLog;
  // Messages are text: no byte of a file given by mistake reaches the
  // terminal as a control byte.
  const auto controlByte = [](char c) {
    return c != '\n' && c != '\t' && (static_cast<unsigned char>(c) < 0x20 || c == 0x7f);
  };
  EXPECT_TRUE(std::none_of(r.err.begin(), r.err.end(), controlByte)) << "a control byte on standard error:\n" << r.err;
  const std::string seen = "signal " + std::to_string(r.signal) + "\nstdout: " + r.out + "\nstderr: " + r.err;
  if (row.exitStatus == readOrRefused) {
    EXPECT_TRUE(r.exitStatus == 0 || r.exitStatus == 1) << "exit status " << r.exitStatus << "\n" << seen;
    if (r.exitStatus == 1) {
      EXPECT_EQ(r.err.rfind(substitute("brenvik-tool: {in}: "), 0), 0u) << "a refusal must name the file\n" << seen;
    }
  } else if (sanitizerTakesSignal(row.endsBySignal)) {
    EXPECT_NE(r.exitStatus, 0) << seen;  // the sanitizer's report and end
  } else if (row.endsBySignal != 0) {
    EXPECT_EQ(r.signal, row.endsBySignal) << seen;
    EXPECT_EQ(r.exitStatus, -1) << seen;
    EXPECT_EQ(r.err.find("brenvik-tool: "), std::string::npos) << seen;  // ended by the signal, not by a failure
  } else {
    EXPECT_EQ(r.exitStatus, row.exitStatus) << seen;
    if (row.errFragment.empty()) {
      EXPECT_EQ(r.err.find("brenvik-tool: "), std::string::npos) << seen;
      if (row.program != BRENVIK_PROGRAM && row.arguments[0] != "info" && row.arguments[0] != "compare" &&
          row.arguments[0] != "roundtrip") {
        EXPECT_EQ(r.out, "") << "standard output carries only results";
      }
    } else {
      EXPECT_NE(r.err.find(substitute(row.errFragment)), std::string::npos) << seen;
    }
  }
  if (row.out) {
    EXPECT_EQ(r.out, *row.out);
  }
  if (!row.outFragment.empty()) {
    EXPECT_NE(r.out.find(row.outFragment), std::string::npos) << seen;
  }

  if (fs::is_regular_file(input)) {
    ::chmod(input.c_str(), 0600);
    EXPECT_EQ(inputBytes(), inputBefore) << "the input was changed";
  }
  const bool wroteOutput = row.writesOutput && r.exitStatus == 0;
  std::set<std::string> expected = before;
  if (wroteOutput) expected.insert("out");
  EXPECT_EQ(filesBelow(scratch.path), expected) << "files left in the output folder";
  if (wroteOutput) {
    EXPECT_GT(fs::file_size(scratch.file("out")), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Brenvik, BadInput, ::testing::ValuesIn(brenvikRows()),
                         [](const auto& info) { return testName(info.param.name); });
#if defined(BRENVIK_TOOL_PROGRAM)
INSTANTIATE_TEST_SUITE_P(Tool, BadInput, ::testing::ValuesIn(toolRows()),
                         [](const auto& info) { return testName(info.param.name); });
#endif

}  // namespace
}  // namespace brenvik::testing
