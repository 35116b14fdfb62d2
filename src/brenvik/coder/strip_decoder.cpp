#include <brenvik/coder/strip_decoder.h>

#include <brenvik/coder/coding_threads.h>
#include <brenvik/coder/interruption.h>
#include <brenvik/codestream/coefficient_stream.h>
#include <brenvik/colour/colour_transform.h>
#include <brenvik/filters/plane_smoothing.h>
#include <brenvik/transform/block_transform.h>
#include <brenvik/transform/quantizer.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace brenvik {

namespace {

constexpr float zeroOffsets[3] = {0.0f, 0.0f, 0.0f};

// Everything one chunk works in.
struct StripWork {
  PlaneSet before;  // the strip above, as the inverse transform leaves it
  PlaneSet current;
  PlaneSet window;            // 16 rows: the filter's rows
  PlaneSet finished;          // the strip being completed
  std::vector<float> values;  // parsed words of one plane row
};

struct StripDecoder {
  const BlockMatrix& inverse;
  float step;
  EdgeFilter filter;
  std::span<const std::uint8_t> code;
  const CodeCursors& cursors;
  const PictureLayout& layout;
  const std::int32_t* coefficients = nullptr;  // given: the values, instead of code and cursors

  // Strip s's coefficients, dequantized and inverse-transformed.
  void decodeStrip(int s, PlaneSet& strip, std::vector<float>& values) const {
    checkInterruption();  // on the calling thread, when its caller asked
    if (coefficients) {
      takeStripValues(s, strip);
    } else {
      parseStrip(s, strip, values);
    }
    dequantizePlanesByStep(strip, 3, step);
    transformBlocks(strip.planes, strip.planeWidths, strip.planeHeights, 3, inverse);
  }

  // Strip s's coefficients as floats, from the values.
  void takeStripValues(int s, PlaneSet& strip) const {
    const std::size_t across = static_cast<std::size_t>(layout.blocksAcross);
    const std::int32_t* const row = coefficients + static_cast<std::size_t>(s) * across * 192;
    for (std::size_t p = 0; p < 3; ++p)
      for (std::size_t u = 0; u < 8; ++u) {
        float* to = strip.planes[p][u].data();
        const std::int32_t* from = row + p * 64 + 8 * u;
        for (std::size_t bx = 0; bx < across; ++bx, from += 192, to += 8)
          for (int v = 0; v < 8; ++v) to[v] = static_cast<float>(from[v]);
      }
  }

  // Strip s's coefficients as floats, from the code words.
  void parseStrip(int s, PlaneSet& strip, std::vector<float>& values) const {
    const std::size_t rows = static_cast<std::size_t>(layout.rowsOfBlocks);
    const std::uint8_t* end = code.data() + code.size();
    for (int p = 0; p < 3; ++p)
      for (int u = 0; u < 8; ++u) {
        // The words were checked by locateCode: at most five bytes, 31 bits.
        const std::uint8_t* words[8];
        for (int v = 0; v < 8; ++v)
          words[v] =
              code.data() +
              cursors.starts[(static_cast<std::size_t>(64 * p + 8 * u + v)) * rows + static_cast<std::size_t>(s)];
        parseRowCodeWords(words, end, layout.blocksAcross, strip.planes[p][static_cast<std::size_t>(u)].data(), values);
      }
  }

  void copyRows(const PlaneSet& from, int fromRow, PlaneSet& to, int toRow, int count) const {
    for (int p = 0; p < 3; ++p)
      for (int r = 0; r < count; ++r) {
        const PlaneRow& source = from.planes[p][static_cast<std::size_t>(fromRow + r)];
        std::copy(source.begin(), source.end(), to.planes[p][static_cast<std::size_t>(toRow + r)].begin());
      }
  }

  void swapRows(PlaneSet& a, int aRow, PlaneSet& b, int bRow, int count) const {
    for (int p = 0; p < 3; ++p)
      for (int r = 0; r < count; ++r)
        std::swap(a.planes[p][static_cast<std::size_t>(aRow + r)], b.planes[p][static_cast<std::size_t>(bRow + r)]);
  }

  // The inner-edge filter on the window of the boundary above strip s: the
  // rows 8s - 8 .. 8s + 2 of the picture (from 0 for s = 0), as far as they
  // lie in it, with the padding rows below, which its windows reach into.
  // Returns the window row of picture row 8s.
  int filterWindow(int s, StripWork& w) const {
    const int top = s > 0 ? 8 * s - 8 : 0;
    if (s > 0) copyRows(w.before, 0, w.window, 0, 8);
    if (s < layout.rowsOfBlocks) copyRows(w.current, 0, w.window, 8 * s - top, 3);
    const int live = std::min(layout.height, 8 * s + 3) - top;
    smoothInnerBlockEdges(w.window.planes, layout.width, live, 0, 3);
    return 8 * s - top;
  }

  // Colour transform back and store of the finished strip s.
  void finish(int s, StripWork& w, std::uint8_t* rows) const {
    const int live = layout.liveRows(s);
    colourTransformPlanes(w.finished.planes, layout.width, live, inverseColourMatrix.data(), zeroOffsets, zeroOffsets);
    storeStrip(w.finished, live, layout, rows);
  }

  // The block-edge smoothing in the strips themselves: each strip's rows smoothed once, then the column pass at the
  // boundary above it from the three rows on either side (rows outside the
  // picture zero), which finishes the strip above.
  template <typename Rows, typename Done>
  void decodeChunkSmoothingInPlace(int first, int end, StripWork& w, Rows&& out, Done&& done) const {
    const auto decodeAndSmoothRows = [&](int s, PlaneSet& strip) {
      decodeStrip(s, strip, w.values);
      for (Plane& plane : strip.planes) smoothBlockEdgeRows(plane, layout.width, layout.liveRows(s));
    };
    if (first > 0) decodeAndSmoothRows(first - 1, w.before);
    for (int s = first; s <= end; ++s) {
      const bool below = s < layout.rowsOfBlocks;  // strip s exists
      if (below) decodeAndSmoothRows(s, w.current);
      for (int p = 0; p < 3; ++p) {
        float* window[6];
        for (int k = 0; k < 3; ++k) {
          const int above = 8 * s - 3 + k;  // picture rows of the strip above
          window[k] =
              s > 0 && above < layout.height ? w.before.planes[p][static_cast<std::size_t>(5 + k)].data() : nullptr;
          window[3 + k] =
              below && 8 * s + k < layout.height ? w.current.planes[p][static_cast<std::size_t>(k)].data() : nullptr;
        }
        smoothBlockEdgeBoundary(window, layout.width, below, s > 0 && 8 * s - 1 < layout.height);
      }
      if (s > first) {
        // The strip above is finished where it lies (finish works on
        // w.finished, which only lends its place).
        std::swap(w.before, w.finished);
        finish(s - 1, w, out(s - 1));
        done(s - 1);
        std::swap(w.before, w.finished);
      }
      std::swap(w.before, w.current);
    }
  }

  // Strips first .. end - 1 into out(s), the pixel rows of strip s; done(s)
  // once they are there.
  template <typename Rows, typename Done>
  void decodeChunk(int first, int end, Rows&& out, Done&& done) const {
    // Kept by the thread from chunk to chunk and picture to picture, so
    // that its memory is touched once.
    thread_local StripWork w;
    if (filter == EdgeFilter::blockEdges) {
      for (PlaneSet* set : {&w.before, &w.current}) makeStrip(*set, layout.width, 8);
      decodeChunkSmoothingInPlace(first, end, w, out, done);
      return;
    }
    for (PlaneSet* set : {&w.before, &w.current, &w.finished}) makeStrip(*set, layout.width, 8);
    makeStrip(w.window, layout.width, 16);
    if (filter == EdgeFilter::none) {
      for (int s = first; s < end; ++s) {
        decodeStrip(s, w.finished, w.values);
        finish(s, w, out(s));
        done(s);
      }
      return;
    }
    if (first > 0) decodeStrip(first - 1, w.before, w.values);
    for (int s = first; s <= end; ++s) {
      if (s < layout.rowsOfBlocks) decodeStrip(s, w.current, w.values);
      const int rowOfS = filterWindow(s, w);
      if (s > first) {
        // Rows 1 .. 7 of strip s - 1 are final now; its row 0 came from the
        // window before.
        swapRows(w.window, rowOfS - 7, w.finished, 1, 7);
        finish(s - 1, w, out(s - 1));
        done(s - 1);
      }
      if (s < end) swapRows(w.window, rowOfS, w.finished, 0, 1);
      std::swap(w.before, w.current);
    }
  }
};

// The strips, in chunks on the coder's threads, into `pixels`.
void decodeIntoPixels(const StripDecoder& decoder, const PictureLayout& layout, int threads, int chunkCount,
                      std::uint8_t* pixels) {
  const int strips = layout.rowsOfBlocks;
  const auto firstStrip = [&](int chunk) {
    return static_cast<int>(static_cast<long long>(strips) * chunk / chunkCount);
  };
  runChunks(
      chunkCount, threads,
      [&](int chunk) {
        decoder.decodeChunk(
            firstStrip(chunk), firstStrip(chunk + 1),
            [&](int s) { return pixels + static_cast<std::size_t>(8 * s) * layout.stride; }, [](int) {});
      },
      [](int) {});
}

}  // namespace

void decodeValueStrips(const BlockMatrix& inverse, float step, EdgeFilter filter, const std::int32_t* values,
                       const PictureLayout& layout, int threads, std::uint8_t* pixels) {
  if (layout.height == 0 || layout.width == 0) return;
  static const CodeCursors noCursors;
  const StripDecoder decoder{inverse, step, filter, {}, noCursors, layout, values};
  decodeIntoPixels(decoder, layout, threads, chunkCountFor(layout.rowsOfBlocks, threads, 4), pixels);
}

void decodeStrips(const BlockMatrix& inverse, float step, EdgeFilter filter, std::span<const std::uint8_t> code,
                  const CodeCursors& cursors, const PictureLayout& layout, int threads, std::uint8_t* pixels,
                  const RowSink* sink) {
  const int strips = layout.rowsOfBlocks;
  if (layout.height == 0) return;
  if (layout.width == 0) {
    // Rows without pixels: nothing to decode, but the rows are there.
    if (sink) {
      const std::uint8_t none = 0;
      (*sink)(0, layout.height, &none);
    }
    return;
  }
  const StripDecoder decoder{inverse, step, filter, code, cursors, layout};
  // Handing rows to a sink, a chunk's rows wait in a buffer until the
  // chunks before them are handed on: chunks of at most 16 strips keep that
  // memory the same for every picture size (in a pixel array nothing
  // waits). When the calling thread only hands on, while the workers may
  // run threads + 2 chunks ahead of it (coding_threads.h), chunks of at most
  // 6 strips keep those waiting rows small (a 4K picture on eight threads:
  // 40 MiB at most in all, instead of 43).
  const ChunkDelivery delivery = threads < processorsAllowed() ? ChunkDelivery::promptly : ChunkDelivery::betweenChunks;
  int chunkCount = chunkCountFor(strips, threads, 4);
  const int longestChunk = delivery == ChunkDelivery::promptly ? 6 : 16;
  if (sink && chunkCount > 1) chunkCount = std::max(chunkCount, (strips + longestChunk - 1) / longestChunk);
  const auto firstStrip = [&](int chunk) {
    return static_cast<int>(static_cast<long long>(strips) * chunk / chunkCount);
  };
  if (!sink) {
    decodeIntoPixels(decoder, layout, threads, chunkCount, pixels);
    return;
  }
  if (chunkCount == 1) {
    // One chunk, on the calling thread: each strip goes to the sink as soon
    // as it is stored, from a buffer of one strip (row fill bytes zero).
    std::vector<std::uint8_t> rows(8 * layout.stride, 0);
    decoder.decodeChunk(
        0, strips, [&](int) { return rows.data(); }, [&](int s) { (*sink)(8 * s, layout.liveRows(s), rows.data()); });
    return;
  }
  // Each chunk's rows wait in a buffer of their own (row fill bytes zero)
  // until the chunks before it are handed on; a buffer handed on serves a
  // later chunk.
  std::vector<std::vector<std::uint8_t>> buffers(static_cast<std::size_t>(chunkCount));
  std::vector<std::vector<std::uint8_t>> spare;
  std::mutex spareMutex;
  runChunks(
      chunkCount, threads,
      [&](int chunk) {
        const int first = firstStrip(chunk);
        const int end = firstStrip(chunk + 1);
        const int firstRow = 8 * first;
        const int endRow = std::min(layout.height, 8 * end);
        std::vector<std::uint8_t>& rows = buffers[static_cast<std::size_t>(chunk)];
        {
          std::lock_guard<std::mutex> lock(spareMutex);
          if (!spare.empty()) {
            rows = std::move(spare.back());
            spare.pop_back();
          }
        }
        // Bytes that storeStrip never writes (row fill, a 32-bit pixel's
        // fourth) stay zero in a buffer used before: same picture, same rows.
        rows.resize(static_cast<std::size_t>(endRow - firstRow) * layout.stride, 0);
        decoder.decodeChunk(
            first, end, [&](int s) { return rows.data() + static_cast<std::size_t>(8 * s - firstRow) * layout.stride; },
            [](int) {});
      },
      [&](int chunk) {
        const int firstRow = 8 * firstStrip(chunk);
        const int endRow = std::min(layout.height, 8 * firstStrip(chunk + 1));
        std::vector<std::uint8_t>& rows = buffers[static_cast<std::size_t>(chunk)];
        (*sink)(firstRow, endRow - firstRow, rows.data());
        std::lock_guard<std::mutex> lock(spareMutex);
        spare.push_back(std::move(rows));
      },
      // The calling thread writes while the workers decode when it has a
      // processor of its own; otherwise it decodes too, between its writes.
      delivery);
}

}  // namespace brenvik
