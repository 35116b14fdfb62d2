// brenvik_bench: pixels per second of the engine's operations on a
// 3840 x 2160 24-bit picture, each on the plain and on the fast kernel path,
// and the memory entries (coding.h) on one and on eight threads, beside two
// anchors on the same picture: libjpeg-turbo's TurboJPEG API
// (quality 100, 4:4:4, compressing and decompressing in memory) and a memcpy
// of the pixel array.
//
//   brenvik_bench [--picture=FILE.bmp] [--width=N --height=N]
//                 [--code-file=PATH] [benchmark flags]
//
// The coders write and read a code file, by default /dev/shm/brenvik_bench.code
// (a tmpfs); --code-file puts it elsewhere (e.g. under /tmp).
//
// Without --picture the picture is made here: smooth gradients, edges and a
// little noise, like a photograph. Every benchmark reports items (pixels of
// the picture, or samples of the one plane for the one-plane kernels) per
// second; the names say plain or fast.
#include <brenvik/brenvik.h>
#include <brenvik/coder/code_cursors.h>
#include <brenvik/coder/coding.h>
#include <brenvik/kernel_path.h>

#include <benchmark/benchmark.h>

#ifdef BRENVIK_HAVE_TURBOJPEG
#include <turbojpeg.h>
#endif

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace brenvik;

// The input shared by the whole benchmark. Its rows are rowStride(width) bytes long with three
// bytes per pixel, so code that steps from row to row must use the stride and not 3 * width.
struct Picture {
  int width = 3840;
  int height = 2160;
  std::vector<std::uint8_t> pixels;
};

// Filled in main before any benchmark runs. The static plane sets below are computed from it once
// and kept, so changing it after the first benchmark would leave them out of step with the pixels.
Picture picture;

// Selects a kernel path for the life of the object.
struct KernelPathScope {
  // The old path is read in the initialiser list, before the body selects the new one. Scopes
  // therefore nest, and each puts back what it found.
  explicit KernelPathScope(KernelPath path) : previous(kernelPath()) { selectKernelPath(path); }
  ~KernelPathScope() { selectKernelPath(previous); }
  KernelPath previous;
};

// Fills the picture from formulas at the size already in picture.width and picture.height, which
// main has checked to be positive.
void makePicture() {
  std::memset(&pictureHeaders, 0, sizeof pictureHeaders);
  // Apart from the bit count the headers stay zero, width and height included; the benchmarks pass
  // the size as arguments instead.
  pictureHeaders.infoHeader.biBitCount = 24;
  const int stride = rowStride(picture.width);
  picture.pixels.assign(static_cast<std::size_t>(stride) * picture.height, 0);
  // The fixed seed makes the noise repeat from run to run, so that timings and code sizes can be
  // compared.
  std::mt19937 random(1);
  for (int r = 0; r < picture.height; ++r)
    for (int c = 0; c < picture.width; ++c)
      for (int k = 0; k < 3; ++k) {
        const double x = c / static_cast<double>(picture.width), y = r / static_cast<double>(picture.height);
        // The waves stay between 20 and 220. With the 45 of an edge tile and noise of up to 4 the
        // sum lies between 16 and 269, so in practice only the clamp at 255 comes into play. The
        // channel k changes the frequencies, which keeps the three channels from being equal.
        double v = 120 + 70 * std::sin(6.0 * x * (k + 1) + 4.0 * y) * std::cos(5.0 * y - 3.0 * x * k) +
                   30 * std::sin(40.0 * x * y);
        // Tiles of 97 x 61 pixels, brightened where column and row number of the tile add up to a
        // multiple of 5. Tile (0, 0) is raised, (1, 0) is not, and (1, 4) is again.
        if (((c / 97) + (r / 61)) % 5 == 0) v += 45;  // edges
        // The remainder is 0 to 8, giving noise from -4 to 4. The cast to int comes before the
        // subtraction because the generator's type is unsigned and would wrap below zero.
        v += static_cast<int>(random() % 9) - 4;      // noise
        // Rows start at multiples of the stride, so any padding at a row's end keeps the zero from
        // assign. The cast makes the product 64 bits wide on 64-bit platforms.
        picture.pixels[static_cast<std::size_t>(r) * stride + 3 * c + k] = static_cast<std::uint8_t>(v < 0     ? 0
                                                                                                     : v > 255 ? 255
                                                                                                               : v);
      }
}

// Replaces the picture and the global pictureHeaders with those of a BMP file. Returns false if
// the file cannot be opened, is not 24-bit, has a width or height that is not positive, or ends
// before the last row.
bool readPicture(const char* path) {
  const int file = ::open(path, O_RDONLY);
  if (file < 0) return false;
  readPictureHeaders(file);
  const BitmapInfoHeader& info = pictureHeaders.infoHeader;
  // A BMP with a negative height stores its rows from the top down; such files are refused here
  // too.
  if (info.biBitCount != 24 || info.biWidth <= 0 || info.biHeight <= 0) {
    ::close(file);
    return false;
  }
  // The file's size replaces any --width and --height from the command line.
  picture.width = info.biWidth;
  picture.height = info.biHeight;
  picture.pixels.assign(static_cast<std::size_t>(rowStride(picture.width)) * picture.height, 0);
  ::lseek(file, pictureHeaders.fileHeader.bfOffBits, SEEK_SET);
  std::size_t got = 0;
  // read may deliver less than was asked for, so it is repeated from where it stopped. Zero (end
  // of file) or an error ends the loop, and the final comparison then reports the shortfall.
  while (got < picture.pixels.size()) {
    const ssize_t n = ::read(file, picture.pixels.data() + got, picture.pixels.size() - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(file);
  return got == picture.pixels.size();
}

// Widened before the multiplication, so that the product is not formed in int.
std::int64_t pixelCount() { return static_cast<std::int64_t>(picture.width) * picture.height; }

const float zeroOffsets[3] = {0, 0, 0};

// A set whose three planes all have the full picture size: chroma is not subsampled in any of
// these benchmarks.
PlaneSet freshPlanes() {
  PlaneSet set;
  set.planeWidths = {picture.width, picture.width, picture.width};
  set.planeHeights = {picture.height, picture.height, picture.height};
  return set;
}

PlaneSet loadedPlanes() {
  PlaneSet set = freshPlanes();
  loadPlanes(picture.pixels.data(), set, picture.width, 3);
  return set;
}

// Y, Cb, Cr as the encoder's block transform sees them.
const PlaneSet& encoderPlanes() {
  // Built on the first call and kept. The plain path is forced while it is made, so the input does
  // not depend on which benchmark asks first; the scope restores the caller's path on the way out.
  static const PlaneSet set = [] {
    const KernelPathScope plain(KernelPath::plain);
    PlaneSet s = loadedPlanes();
    colourTransformPlanes(s.planes, picture.width, picture.height, forwardColourMatrix.data(), zeroOffsets,
                          zeroOffsets);
    return s;
  }();
  return set;
}

// Integer coefficients as the decoder's block transform sees them.
const PlaneSet& decoderPlanes() {
  static const PlaneSet set = [] {
    PlaneSet s = encoderPlanes();
    transformBlocks(s.planes, s.planeWidths, s.planeHeights, 3, forwardBlockMatrix);
    for (Plane& plane : s.planes)
      for (PlaneRow& row : plane)
        for (float& x : row) x = std::floor(x + 0.5f);
    return s;
  }();
  return set;
}

// Selects the path for the benchmark and leaves it selected afterwards. Reading kernelPath() back
// shows whether the fast path was really taken up; if not, the state is marked as skipped and its
// timing loop runs no iterations, though the code around the loop still executes.
void setPath(benchmark::State& state, KernelPath path) {
  selectKernelPath(path);
  if (path == KernelPath::fast && kernelPath() != KernelPath::fast) state.SkipWithError("CPU without AVX2 + FMA");
}

// Times `operation` once per iteration, with `reset` run before each time
// outside the timing (to give the operation its input afresh).
template <typename Reset, typename Operation>
void timeAfterReset(benchmark::State& state, Reset reset, Operation operation) {
  for (auto _ : state) {
    state.PauseTiming();
    // The operations work in place. Without this step the second iteration would process the
    // output of the first, and the input would drift from run to run.
    reset();
    state.ResumeTiming();
    operation();
  }
}

// One plane's worth of samples: the one-plane kernels report these.
std::int64_t planeSamples() {
  // Counts the padded width and height, not those of the picture, so these rates are not directly
  // comparable with the ones per pixel.
  return static_cast<std::int64_t>(paddedSize(picture.width)) * paddedSize(picture.height);
}

void loadPlanesBench(benchmark::State& state, KernelPath path) {
  setPath(state, path);
  for (auto _ : state) {
    // Constructed inside the loop, so the cost of making and destroying the planes is part of the
    // measured time.
    PlaneSet set = freshPlanes();
    loadPlanes(picture.pixels.data(), set, picture.width, 3);
    benchmark::DoNotOptimize(set.planes[0][0].data());
  }
  state.SetItemsProcessed(state.iterations() * pixelCount());
}

void storePlanesBench(benchmark::State& state, KernelPath path) {
  setPath(state, path);
  const PlaneSet set = loadedPlanes();
  std::vector<std::uint8_t> out(picture.pixels.size());
  for (auto _ : state) {
    storePlanes(out.data(), set, picture.width, 3);
    // Makes the compiler assume that the written bytes are read, so the stores to `out` cannot be
    // dropped.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * pixelCount());
}

// The colour transform works on all three planes: items are pixels.
void colourForwardBench(benchmark::State& state, KernelPath path) {
  setPath(state, path);
  const PlaneSet source = loadedPlanes();
  // The working copy. It is assigned from `source` before each run, outside the timing.
  PlaneSet set = source;
  timeAfterReset(
      state, [&] { set = source; },
      [&] {
        colourTransformPlanes(set.planes, picture.width, picture.height, forwardColourMatrix.data(), zeroOffsets,
                              zeroOffsets);
      });
  state.SetItemsProcessed(state.iterations() * pixelCount());
}

void colourInverseBench(benchmark::State& state, KernelPath path) {
  setPath(state, path);
  // Starts from the integer coefficients and undoes the block transform, which gives the colour
  // transform the kind of planes it meets when decoding.
  PlaneSet source = decoderPlanes();
  {
    // Both timed paths get an input made on the plain path. The inner block ends the scope before
    // the timed loop begins.
    const KernelPathScope plain(KernelPath::plain);
    transformBlocks(source.planes, source.planeWidths, source.planeHeights, 3, inverseBlockMatrix);
  }
  // Selected once more so that the timed loop does not rely on what the preparation left behind.
  selectKernelPath(path);
  PlaneSet set = source;
  timeAfterReset(
      state, [&] { set = source; },
      [&] {
        colourTransformPlanes(set.planes, picture.width, picture.height, inverseColourMatrix.data(), zeroOffsets,
                              zeroOffsets);
      });
  state.SetItemsProcessed(state.iterations() * pixelCount());
}

// transformBlocks on one plane (Y): the forward pass on the encoder's floats
// and the inverse pass on the decoder's integers. Items are samples.
void transformBench(benchmark::State& state, KernelPath path, bool forward) {
  setPath(state, path);
  const PlaneSet& source = forward ? encoderPlanes() : decoderPlanes();
  selectKernelPath(path);
  // All three planes are copied once, but only plane 0 is restored between runs, because
  // transformBlocks is told to treat one plane.
  PlaneSet set = source;
  timeAfterReset(
      state, [&] { set.planes[0] = source.planes[0]; },
      [&] {
        transformBlocks(set.planes, set.planeWidths, set.planeHeights, 1,
                        forward ? forwardBlockMatrix : inverseBlockMatrix);
      });
  state.SetItemsProcessed(state.iterations() * planeSamples());
}

void transformForwardBench(benchmark::State& state, KernelPath path) { transformBench(state, path, true); }
void transformInverseBench(benchmark::State& state, KernelPath path) { transformBench(state, path, false); }

std::string codePath = "/dev/shm/brenvik_bench.code";

// Creates or empties the file at codePath. On failure the state is marked as skipped and the
// negative descriptor is returned, so callers must return without using it.
int openCodeFile(benchmark::State& state) {
  const int file = ::open(codePath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (file < 0) state.SkipWithError("cannot open the code file (use --code-file=PATH)");
  return file;
}

// Both steps are needed: ftruncate does not move the file offset, and writing on from the old
// offset would leave a gap of zeros at the start.
void emptyCodeFile(int file) {
  ::ftruncate(file, 0);
  ::lseek(file, 0, SEEK_SET);
}

// encodePicture into a fresh code file (on a tmpfs by default).
void encodeBench(benchmark::State& state, KernelPath path) {
  setPath(state, path);
  const int file = openCodeFile(state);
  if (file < 0) return;
  timeAfterReset(
      state, [&] { emptyCodeFile(file); },
      [&] { encodePicture(file, picture.pixels.data(), picture.width, picture.height); });
  // Each run starts at offset 0, so the offset after the last one is taken as the size of one
  // code.
  state.counters["code_bytes"] = static_cast<double>(::lseek(file, 0, SEEK_CUR));
  ::close(file);
  state.SetItemsProcessed(state.iterations() * pixelCount());
}

void decodeBench(benchmark::State& state, KernelPath path) {
  setPath(state, path);
  const int file = openCodeFile(state);
  if (file < 0) return;
  // One code is written before the loop and decoded again in each iteration; only the rewind and
  // the decoding are timed.
  encodePicture(file, picture.pixels.data(), picture.width, picture.height);
  std::vector<std::uint8_t> out(picture.pixels.size());
  for (auto _ : state) {
    ::lseek(file, 0, SEEK_SET);
    decodePicture(file, out.data(), picture.width, picture.height);
  }
  ::close(file);
  state.SetItemsProcessed(state.iterations() * pixelCount());
}

// Standard output to /dev/null for the life of the object.
struct QuietStdout {
  QuietStdout() {
    // Text already buffered belongs to the real output and must leave before descriptor 1 is
    // redirected.
    std::fflush(stdout);
    // Working on the descriptor, and not on the FILE, silences all writers to standard output in
    // the process. The duplicate keeps the real output open for the destructor.
    saved = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::close(null);
  }
  ~QuietStdout() {
    // Flushed while descriptor 1 still points to /dev/null; otherwise text buffered during the
    // quiet time would appear once the output is restored.
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
  }
  // Descriptor of the real standard output, owned by this object and closed in the destructor.
  int saved;
};

// The picture against its coded and decoded version.
void compareBench(benchmark::State& state, KernelPath path) {
  setPath(state, path);
  // Made once, on the path of the benchmark that gets here first, and then reused, so that both
  // paths compare the same two pixel arrays.
  static const std::vector<std::uint8_t> decoded = [] {
    std::vector<std::uint8_t> out(picture.pixels.size());
    const int file = ::open(codePath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    encodePicture(file, picture.pixels.data(), picture.width, picture.height);
    ::lseek(file, 0, SEEK_SET);
    decodePicture(file, out.data(), picture.width, picture.height);
    ::close(file);
    return out;
  }();
  selectKernelPath(path);
  // Lives until the function returns. The library reports the result after that, so the report
  // itself is not swallowed.
  const QuietStdout quiet;
  for (auto _ : state) comparePictures(picture.pixels.data(), decoded.data(), picture.width, picture.height);
  state.SetItemsProcessed(state.iterations() * pixelCount());
}

// An operation that works on the picture's pixel array in place.
void pixelArrayBench(benchmark::State& state, KernelPath path, void (*operation)(std::uint8_t*, int, int)) {
  setPath(state, path);
  std::vector<std::uint8_t> pixels = picture.pixels;
  // The assignment is between vectors of equal size, so it reuses the memory already held and
  // `operation` gets the same buffer each time.
  timeAfterReset(
      state, [&] { pixels = picture.pixels; }, [&] { operation(pixels.data(), picture.width, picture.height); });
  state.SetItemsProcessed(state.iterations() * pixelCount());
}

void smoothPictureBench(benchmark::State& state, KernelPath path) { pixelArrayBench(state, path, smoothPicture); }

void smoothPixelArrayBench(benchmark::State& state, KernelPath path) { pixelArrayBench(state, path, smoothPixelArray); }

// Plane 0 of the decoder's planes after the inverse block transform.
const PlaneSet& decodedPlanes() {
  // Computed once on the plain path, so both timed paths smooth identical samples.
  static const PlaneSet set = [] {
    const KernelPathScope plain(KernelPath::plain);
    PlaneSet s = decoderPlanes();
    transformBlocks(s.planes, s.planeWidths, s.planeHeights, 3, inverseBlockMatrix);
    return s;
  }();
  return set;
}

// One plane through smoothBlockEdges (planes 0 to 1) and smoothPlanes (which
// always treats all three planes: items are pixels there).
void smoothBlockEdgesBench(benchmark::State& state, KernelPath path) {
  setPath(state, path);
  const PlaneSet& source = decodedPlanes();
  selectKernelPath(path);
  // As in transformBench, only plane 0 is restored between runs, in line with the plane range
  // given to smoothBlockEdges.
  PlaneSet set = source;
  timeAfterReset(
      state, [&] { set.planes[0] = source.planes[0]; },
      [&] { smoothBlockEdges(set.planes, picture.width, picture.height, 0, 1); });
  state.SetItemsProcessed(state.iterations() * pixelCount());
}

// Y, Cb + 128, Cr + 128: what smoothPicture hands to smoothPlanes.
const PlaneSet& shiftedPlanes() {
  static const PlaneSet set = [] {
    const KernelPathScope plain(KernelPath::plain);
    PlaneSet s = loadedPlanes();
    // Passed as the last offset argument while the other stays zero: a Cb of -30 arrives as 98.
    const float shiftUp[3] = {0, 128, 128};
    colourTransformPlanes(s.planes, picture.width, picture.height, forwardColourMatrix.data(), zeroOffsets, shiftUp);
    return s;
  }();
  return set;
}

void smoothPlanesBench(benchmark::State& state, KernelPath path) {
  setPath(state, path);
  const PlaneSet& source = shiftedPlanes();
  selectKernelPath(path);
  PlaneSet set = source;
  timeAfterReset(
      state, [&] { set = source; }, [&] { smoothPlanes(set.planes, picture.width, picture.height); });
  state.SetItemsProcessed(state.iterations() * pixelCount());
}

// The coefficient stream of one plane (the decoder's integer coefficients).
void writeCoefficientsBench(benchmark::State& state, KernelPath path) {
  setPath(state, path);
  PlaneSet set = decoderPlanes();
  selectKernelPath(path);
  const int file = openCodeFile(state);
  if (file < 0) return;
  timeAfterReset(
      state,
      [&] {
        // The file and the position in the shared codeBuffer are reset together, since the
        // buffer's state outlives the call and a run must not continue where the last one stopped.
        emptyCodeFile(file);
        codeBuffer.codePos = 0;
      },
      [&] { writeCoefficients(file, set, 1); });
  ::close(file);
  state.SetItemsProcessed(state.iterations() * planeSamples());
}

void readCoefficientsBench(benchmark::State& state, KernelPath path) {
  setPath(state, path);
  PlaneSet coded = decoderPlanes();
  selectKernelPath(path);
  const int file = openCodeFile(state);
  if (file < 0) return;
  // The stream to be read is written once, from an empty buffer into an empty file.
  codeBuffer.codePos = 0;
  writeCoefficients(file, coded, 1);
  // The reader's end of file is set by hand from the size of the file just written.
  codeBuffer.codeFileEnd = static_cast<std::int32_t>(::lseek(file, 0, SEEK_END));
  for (auto _ : state) {
    PlaneSet set = freshPlanes();
    ::lseek(file, 0, SEEK_SET);
    // Puts the position at the end of the buffer, so that no bytes left there by the writing or by
    // the run before count as unread. For writing, the start value is 0 instead.
    codeBuffer.codePos = codeBufferSize;
    readCoefficients(file, set, 1);
    benchmark::DoNotOptimize(set.planes[0][0].data());
  }
  ::close(file);
  state.SetItemsProcessed(state.iterations() * planeSamples());
}

void memcpyBench(benchmark::State& state) {
  std::vector<std::uint8_t> out(picture.pixels.size());
  for (auto _ : state) {
    // Copies the whole array, row padding included, while the rate is still given in pixels.
    std::memcpy(out.data(), picture.pixels.data(), picture.pixels.size());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * pixelCount());
}

// The memory entries with the RDCT settings, into and out of memory, on
// state.range(0) threads.
void memoryEncodeBench(benchmark::State& state) {
  setCodingThreads(static_cast<int>(state.range(0)));
  const CodingSettings settings = rdctCodingSettings();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // The code vector is created and freed in each iteration, so its allocation is part of the
    // time.
    const std::vector<std::uint8_t> code =
        encodeToMemory(settings, picture.pixels.data(), picture.width, picture.height, 24);
    bytes = code.size();
    benchmark::DoNotOptimize(code.data());
  }
  state.counters["code_bytes"] = static_cast<double>(bytes);
  // Read back from the library, so the report shows the count in force and not just the one asked
  // for.
  state.counters["threads"] = static_cast<double>(codingThreads());
  state.SetItemsProcessed(state.iterations() * pixelCount());
}

void memoryDecodeBench(benchmark::State& state) {
  setCodingThreads(static_cast<int>(state.range(0)));
  const CodingSettings settings = rdctCodingSettings();
  // Made before the loop with the same settings that the decoder is given.
  const std::vector<std::uint8_t> code =
      encodeToMemory(settings, picture.pixels.data(), picture.width, picture.height, 24);
  std::vector<std::uint8_t> out(picture.pixels.size());
  for (auto _ : state) {
    decodeFromMemory(settings, code, out.data(), picture.width, picture.height, 24);
    benchmark::ClobberMemory();
  }
  state.counters["threads"] = static_cast<double>(codingThreads());
  state.SetItemsProcessed(state.iterations() * pixelCount());
}

// The decoder's first step alone: the scan that finds every strip's cursor
// in the code, on state.range(0) threads.
void locateCodeBench(benchmark::State& state) {
  // The count goes straight to locateCode as an argument, unlike in the two benchmarks above,
  // which set it for the library.
  const int threads = static_cast<int>(state.range(0));
  const std::vector<std::uint8_t> code =
      encodeToMemory(rdctCodingSettings(), picture.pixels.data(), picture.width, picture.height, 24);
  const PictureLayout layout = pictureLayout(picture.width, picture.height, 24);
  for (auto _ : state) {
    const CodeCursors cursors = locateCode(code, layout, threads);
    // A null `failure` means success; otherwise it is the message shown, and the benchmark stops.
    if (cursors.failure) state.SkipWithError(cursors.failure);
    benchmark::DoNotOptimize(cursors.starts.data());
  }
  // Reported in bytes of code, because the scan runs over the code and not over pixels.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(code.size()));
}

#ifdef BRENVIK_HAVE_TURBOJPEG
void turboCompressBench(benchmark::State& state) {
  tjhandle handle = tjInitCompress();
  // Starting from null lets the first tjCompress2 allocate the buffer. Later iterations pass it in
  // again, so the allocation is mostly paid once, and tjFree must release it.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  for (auto _ : state) {
    // BGR order, the row stride as pitch and the bottom-up flag describe a BMP pixel array, so the
    // picture goes in without being converted first.
    if (tjCompress2(handle, picture.pixels.data(), picture.width, rowStride(picture.width), picture.height, TJPF_BGR,
                    &jpeg, &size, TJSAMP_444, 100, TJFLAG_BOTTOMUP) != 0)
      state.SkipWithError(tjGetErrorStr2(handle));
  }
  state.counters["bytes"] = static_cast<double>(size);
  tjFree(jpeg);
  tjDestroy(handle);
  state.SetItemsProcessed(state.iterations() * pixelCount());
}

void turboDecompressBench(benchmark::State& state) {
  tjhandle compressor = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // A single JPEG is made outside the timing; the loop only decompresses it.
  tjCompress2(compressor, picture.pixels.data(), picture.width, rowStride(picture.width), picture.height, TJPF_BGR,
              &jpeg, &size, TJSAMP_444, 100, TJFLAG_BOTTOMUP);
  tjDestroy(compressor);
  tjhandle handle = tjInitDecompress();
  std::vector<std::uint8_t> out(picture.pixels.size());
  for (auto _ : state) {
    if (tjDecompress2(handle, jpeg, size, out.data(), picture.width, rowStride(picture.width), picture.height, TJPF_BGR,
                      TJFLAG_BOTTOMUP) != 0)
      state.SkipWithError(tjGetErrorStr2(handle));
  }
  tjFree(jpeg);
  tjDestroy(handle);
  state.SetItemsProcessed(state.iterations() * pixelCount());
}
#endif

// Registers f twice, as name/plain and name/fast, with the path bound as the argument that follows
// the state.
template <typename F>
void both(const char* name, F f) {
  benchmark::RegisterBenchmark((std::string(name) + "/plain").c_str(), f, KernelPath::plain)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((std::string(name) + "/fast").c_str(), f, KernelPath::fast)
      ->Unit(benchmark::kMillisecond);
}

// On one, two and eight threads, in wall time: with threads, the calling
// thread's CPU time says little.
void onThreads(const char* name, void (*f)(benchmark::State&)) {
  // Each Arg becomes a separate benchmark, and f reads its value as state.range(0).
  benchmark::RegisterBenchmark(name, f)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

// Takes its own options first, then prepares picture and matrix, registers the benchmarks and
// hands over to the library. Returns 1 if the picture cannot be read and 2 for a bad size or an
// unknown argument.
int main(int argc, char** argv) {
  const char* picturePath = nullptr;
  std::vector<char*> rest;
  // Starts at 0 so that the program name ends up first in `rest`, where benchmark::Initialize
  // expects it.
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    // rfind with position 0 can match only at the start, which makes it a prefix test. The number
    // added to argv[i] in each branch is the length of its prefix, 10 for "--picture=", and must
    // change with it.
    if (a.rfind("--picture=", 0) == 0)
      picturePath = argv[i] + 10;
    else if (a.rfind("--width=", 0) == 0)
      picture.width = std::atoi(argv[i] + 8);
    else if (a.rfind("--height=", 0) == 0)
      picture.height = std::atoi(argv[i] + 9);
    else if (a.rfind("--code-file=", 0) == 0)
      codePath = argv[i] + 12;
    else
      rest.push_back(argv[i]);
  }
  if (picturePath) {
    if (!readPicture(picturePath)) {
      std::fprintf(stderr, "brenvik_bench: %s: not a readable 24-bit BMP\n", picturePath);
      return 1;
    }
  } else {
    // atoi gives 0 for text that is not a number, so such a value is turned away here as well.
    if (picture.width <= 0 || picture.height <= 0) {
      std::fprintf(stderr, "brenvik_bench: width and height must be positive\n");
      return 2;
    }
    makePicture();
  }
  {
    // buildRdctMatrix prints its report header; keep the benchmark's output clean.
    const QuietStdout quiet;
    buildRdctMatrix();
  }
  // Goes to stderr, which leaves standard output to the benchmark report.
  std::fprintf(stderr, "picture %dx%d%s%s\n", picture.width, picture.height, picturePath ? " from " : " (made)",
               picturePath ? picturePath : "");

  // From here on benchmarks are only registered; none runs before RunSpecifiedBenchmarks.
  benchmark::RegisterBenchmark("memcpy", memcpyBench)->Unit(benchmark::kMillisecond);
#ifdef BRENVIK_HAVE_TURBOJPEG
  benchmark::RegisterBenchmark("turbojpeg_compress_q100_444", turboCompressBench)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("turbojpeg_decompress_q100_444", turboDecompressBench)->Unit(benchmark::kMillisecond);
#endif
  onThreads("encodeToMemory/threads", memoryEncodeBench);
  onThreads("decodeFromMemory/threads", memoryDecodeBench);
  onThreads("locateCode/threads", locateCodeBench);
  both("encodePicture", encodeBench);
  both("decodePicture", decodeBench);
  both("comparePictures", compareBench);
  both("smoothPicture", smoothPictureBench);
  both("smoothPixelArray", smoothPixelArrayBench);
  both("loadPlanes", loadPlanesBench);
  both("storePlanes", storePlanesBench);
  both("colourTransformPlanes_forward", colourForwardBench);
  both("colourTransformPlanes_inverse", colourInverseBench);
  both("transformBlocks_forward_1plane", transformForwardBench);
  both("transformBlocks_inverse_1plane", transformInverseBench);
  both("writeCoefficients_1plane", writeCoefficientsBench);
  both("readCoefficients_1plane", readCoefficientsBench);
  both("smoothBlockEdges_1plane", smoothBlockEdgesBench);
  both("smoothPlanes", smoothPlanesBench);

  int count = static_cast<int>(rest.size());
  // Removes the flags it knows from `rest` and lowers `count`. Whatever remains after the program
  // name is reported as unrecognised, which catches misspelt options of this program too.
  benchmark::Initialize(&count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
