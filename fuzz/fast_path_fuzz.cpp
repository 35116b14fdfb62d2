// libFuzzer target: the plain and the fast kernel paths (kernel_path.h) on
// the same random input must agree bit for bit: every sample of the planes,
// every pixel byte, every byte of a code file and the code buffer's state,
// and the failure, if any.
//
// The memory entries (coding.h) are compared the same way, the fast path
// running them on three threads (the encoder's chunks with their own code
// streams, the streaming decoder's chunks with their halos), and their
// decoder against decodePicture on the same code bytes.
//
// Input: byte 0 picks the operation, bytes 1 and 2 the width and height
// (1 to 40; up to 200 rows for the memory entries, so that a picture has
// several chunks), byte 3 how the rest becomes samples: raw float bits (NaN,
// infinities and denormals included), bytes as integers, small multiples of
// 1/16, or 8-bit mantissas with exponents within 2^-70 .. 2^70. The rest
// fills the planes, a matrix and offsets, or the pixels, cyclically.
#include <brenvik/brenvik.h>
#include <brenvik/coder/coding.h>
#include <brenvik/failure.h>
#include <brenvik/kernel_path.h>

#include "memory_file.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace brenvik;

struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  int mode = 0;
  std::uint8_t byte() { return size == 0 ? 0 : data[at++ % size]; }
  float sample() {
    switch (mode) {
      case 0: {
        std::uint32_t u = 0;
        for (int k = 0; k < 4; ++k) u = u << 8 | byte();
        float f;
        std::memcpy(&f, &u, 4);
        return f;
      }
      case 1: return static_cast<float>(byte());
      case 2: return static_cast<float>(static_cast<std::int16_t>(byte() << 8 | byte())) / 16.0f;
      default: {
        const int mantissa = static_cast<std::int8_t>(byte());
        return std::ldexp(static_cast<float>(mantissa), static_cast<int>(byte() % 141) - 70);
      }
    }
  }
};

PlaneSet makePlanes(Input& in, int width, int height) {
  PlaneSet set;
  set.planeWidths = {width, width, width};
  set.planeHeights = {height, height, height};
  for (Plane& plane : set.planes) {
    plane.assign(paddedSize(height), PlaneRow(paddedSize(width)));
    for (PlaneRow& row : plane)
      for (float& x : row) x = in.sample();
  }
  return set;
}

bool sameBits(const PlaneSet& a, const PlaneSet& b) {
  for (int p = 0; p < 3; ++p) {
    if (a.planes[p].size() != b.planes[p].size()) return false;
    for (std::size_t r = 0; r < a.planes[p].size(); ++r) {
      if (a.planes[p][r].size() != b.planes[p][r].size()) return false;
      if (std::memcmp(a.planes[p][r].data(), b.planes[p][r].data(), a.planes[p][r].size() * 4) != 0) return false;
    }
  }
  return true;
}

// The outcome of one operation on one path.
struct Outcome {
  PlaneSet planes;
  std::vector<std::uint8_t> bytes;  // pixels or code file
  std::string failure;              // the context of a thrown failure
  CodeBuffer buffer{};
};

std::vector<std::uint8_t> fileBytes(int fd) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)));
  ::pread(fd, bytes.data(), bytes.size(), 0);
  return bytes;
}

template <typename Op>
Outcome runOn(KernelPath path, const Outcome& start, Op op) {
  selectKernelPath(path);
  Outcome out = start;
  try {
    op(out);
  } catch (const Failure& e) {
    out.failure = e.what();
  }
  out.buffer = codeBuffer;
  selectKernelPath(KernelPath::fast);
  return out;
}

template <typename Op>
void compare(const Outcome& start, Op op) {
  const CodeBuffer saved = codeBuffer;
  const Outcome plain = runOn(KernelPath::plain, start, op);
  codeBuffer = saved;
  const Outcome fast = runOn(KernelPath::fast, start, op);
  if (!sameBits(plain.planes, fast.planes) || plain.bytes != fast.bytes || plain.failure != fast.failure ||
      plain.buffer.codePos != fast.buffer.codePos || plain.buffer.lastReadCount != fast.buffer.lastReadCount ||
      plain.buffer.codeBytes != fast.buffer.codeBytes)
    std::abort();
}

bool prepared = [] {
  std::fflush(stdout);
  buildRdctMatrix();
  std::fflush(stdout);
  return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brenvik::setFailureMode(brenvik::FailureMode::throwFailure);  // an engine failure throws brenvik::Failure
  if (!fastKernelsSupported() || size < 4) return 0;
  Input in{data, size};
  const int operation = in.byte() % 14;
  const int width = in.byte() % 40 + 1;
  const int height = operation >= 12 ? in.byte() % 200 + 1 : in.byte() % 40 + 1;
  in.mode = in.byte() % 4;
  std::memset(&pictureHeaders, 0, sizeof pictureHeaders);
  pictureHeaders.infoHeader.biBitCount = 24;
  Outcome start;
  start.planes = makePlanes(in, width, height);
  std::array<float, 9> matrix;
  for (float& e : matrix) e = in.sample();
  std::array<float, 3> pre{in.sample(), in.sample(), in.sample()};
  std::array<float, 3> post{in.sample(), in.sample(), in.sample()};
  BlockMatrix block;
  for (float& e : block) e = in.sample();
  start.bytes.resize(static_cast<std::size_t>(rowStride(width)) * height);
  for (std::uint8_t& b : start.bytes) b = in.byte();
  const float zero[3] = {0, 0, 0};
  const float up[3] = {0, 128, 128};
  const float down[3] = {0, -128, -128};

  switch (operation) {
    case 0:
      compare(start, [&](Outcome& o) {
        PlaneSet& s = o.planes;
        transformBlocks(s.planes, s.planeWidths, s.planeHeights, 3, forwardBlockMatrix);
      });
      break;
    case 1:
      compare(start, [&](Outcome& o) {
        PlaneSet& s = o.planes;
        transformBlocks(s.planes, s.planeWidths, s.planeHeights, 2, block);
      });
      break;
    case 2:
      compare(start, [&](Outcome& o) {
        colourTransformPlanes(o.planes.planes, width, height, forwardColourMatrix.data(), zero, up);
        colourTransformPlanes(o.planes.planes, width, height, inverseColourMatrix.data(), down, zero);
      });
      break;
    case 3:
      compare(start, [&](Outcome& o) {
        colourTransformPlanes(o.planes.planes, width, height, matrix.data(), pre.data(), post.data());
      });
      break;
    case 4: compare(start, [&](Outcome& o) { smoothPlanes(o.planes.planes, width, height); }); break;
    case 5: compare(start, [&](Outcome& o) { smoothBlockEdges(o.planes.planes, width, height, 0, 3); }); break;
    case 6: compare(start, [&](Outcome& o) { quantizePlanes(o.planes, 3); }); break;
    case 7:
      compare(start, [&](Outcome& o) {
        loadPlanes(o.bytes.data(), o.planes, width, 3);
        storePlanes(o.bytes.data(), start.planes, width, 3);
      });
      break;
    case 8: compare(start, [&](Outcome& o) { smoothPixelArray(o.bytes.data(), width, height); }); break;
    case 9:
      compare(start, [&](Outcome& o) {
        fuzz::MemoryFile file(nullptr, 0);
        codeBuffer.codePos = static_cast<std::int32_t>(o.bytes.empty() ? 0 : o.bytes[0] * 4 % 1025);
        writeCoefficients(file.fd, o.planes, 3);
        o.bytes = fileBytes(file.fd);
      });
      break;
    case 10:
      compare(start, [&](Outcome& o) {
        // The rest of the input as a code stream.
        fuzz::MemoryFile file(data + 4, size - 4);
        codeBuffer.codePos = codeBufferSize;
        codeBuffer.lastReadCount = 0;
        codeBuffer.codeFileEnd = static_cast<std::int32_t>(size - 4);
        PlaneSet set;
        set.planeWidths = o.planes.planeWidths;
        set.planeHeights = o.planes.planeHeights;
        readCoefficients(file.fd, set, 3);
        o.planes = set;
      });
      break;
    case 12:
      compare(start, [&](Outcome& o) {
        // Any block matrix and step, each filter; three threads on the fast path.
        setCodingThreads(kernelPath() == KernelPath::fast ? 3 : 1);
        CodingSettings settings = rdctCodingSettings();
        if (in.mode != 1) settings.forward = block;
        settings.step = std::fabs(matrix[0]) > 0.01f && std::fabs(matrix[0]) < 100.0f ? std::fabs(matrix[0]) : 1.0f;
        settings.filter = static_cast<EdgeFilter>(data[0] % 3);
        const std::vector<std::uint8_t> code = encodeToMemory(settings, o.bytes.data(), width, height, 24);
        decodeFromMemory(settings, code, o.bytes.data(), width, height, 24);
        o.bytes.insert(o.bytes.end(), code.begin(), code.end());
      });
      break;
    case 13:
      compare(start, [&](Outcome& o) {
        // The rest of the input as a code: the streaming decoder, through
        // the pixel array and through a row sink, gives decodePicture's
        // pixels and failure.
        setCodingThreads(kernelPath() == KernelPath::fast ? 3 : 1);
        const std::span<const std::uint8_t> code(data + 4, size - 4);
        std::vector<std::uint8_t> expected = o.bytes;
        std::string expectedFailure;
        try {
          fuzz::MemoryFile file(data + 4, size - 4);
          decodePicture(file.fd, expected.data(), width, height);
        } catch (const Failure& e) {
          expectedFailure = e.what();
        }
        std::string failure;
        std::vector<std::uint8_t> rows(o.bytes.size(), 0);
        try {
          decodeFromMemory(rdctCodingSettings(), code, o.bytes.data(), width, height, 24);
          int next = 0;
          decodeToSink(rdctCodingSettings(), code, width, height, 24,
                       [&](int first, int count, const std::uint8_t* bytes) {
                         if (first != next) std::abort();
                         next = first + count;
                         std::memcpy(rows.data() + static_cast<std::size_t>(first) * rowStride(width), bytes,
                                     static_cast<std::size_t>(count) * rowStride(width));
                       });
          if (next != height) std::abort();
        } catch (const Failure& e) {
          failure = e.what();
        }
        if (failure != expectedFailure || (failure.empty() && o.bytes != expected)) std::abort();
        // The sink's rows carry zero fill bytes, the pixel array its own.
        const int stride = rowStride(width);
        if (failure.empty())
          for (int r = 0; r < height; ++r)
            if (std::memcmp(rows.data() + static_cast<std::size_t>(r) * stride,
                            o.bytes.data() + static_cast<std::size_t>(r) * stride, 3 * width) != 0)
              std::abort();
        if (!failure.empty()) throw Failure(failure);
      });
      break;
    default:
      compare(start, [&](Outcome& o) {
        fuzz::MemoryFile file(nullptr, 0);
        encodePicture(file.fd, o.bytes.data(), width, height);
        ::lseek(file.fd, 0, SEEK_SET);
        decodePicture(file.fd, o.bytes.data(), width, height);
        std::vector<std::uint8_t> code = fileBytes(file.fd);
        o.bytes.insert(o.bytes.end(), code.begin(), code.end());
      });
      break;
  }
  return 0;
}
