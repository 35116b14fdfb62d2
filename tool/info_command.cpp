// info: the header fields of BMP and coded files.
#include "coded_file.h"
#include "commands.h"
#include "output_file.h"
#include "tool_error.h"

#include <cinttypes>
#include <cstdio>

namespace brenvik {

namespace {

const char* compressionName(std::uint32_t compression) {
  switch (compression) {
    case 0: return "none";
    case 1: return "RLE8";
    case 2: return "RLE4";
    case 3: return "bit fields";
  }
  return "other";
}

void printBmpInfo(const std::string& path, const BmpInfo& info) {
  std::printf("file: %s\n", path.c_str());
  std::printf("format: BMP, %" PRIu32 "-byte info header\n", info.biSize);
  std::printf("size: %d x %d\n", info.biWidth, info.topDown ? -info.biHeight : info.biHeight);
  std::printf("bits per pixel: %u\n", unsigned{info.biBitCount});
  std::printf("compression: %s\n", compressionName(info.biCompression));
  if (info.paletteEntries > 0) std::printf("palette entries: %" PRIu32 "\n", info.paletteEntries);
  if (info.biCompression == 3)
    std::printf("bit masks: red 0x%08" PRIx32 ", green 0x%08" PRIx32 ", blue 0x%08" PRIx32 "\n", info.redMask,
                info.greenMask, info.blueMask);
  std::printf("row order: %s\n", info.topDown ? "top-down" : "bottom-up");
  if (info.biCompression == 0 || info.biCompression == 3)
    std::printf("row stride: %" PRIu64 " bytes\n", info.rowStride);
  std::printf("pixel array offset: %" PRIu32 "\n", info.bfOffBits);
  std::printf("file size: %" PRIu64 " bytes\n", info.fileSize);
}

void printCodedInfo(const std::string& path, const CodedFileHeader& h) {
  std::printf("file: %s\n", path.c_str());
  std::printf("format: brenvik coded file, version %u\n", unsigned{h.version});
  std::printf("size: %d x %" PRId64 "\n", h.width, h.height < 0 ? -std::int64_t{h.height} : std::int64_t{h.height});
  std::printf("bits per pixel: %u\n", unsigned{h.bitCount});
  std::printf("row order: %s\n", h.height < 0 ? "top-down" : "bottom-up");
  std::printf("code bytes: %" PRIu64 "\n", h.codeBytes);
}

// Checks the whole file first, so that a refused file prints nothing on
// standard output.
void printInfo(const std::string& path, bool first) {
  const std::vector<std::uint8_t> bytes = readWholeFile(path);
  if (hasCodedFileMagic(bytes.data(), bytes.size())) {
    CodedFileHeader header;
    const CodedFileError error = parseCodedFileHeader(bytes.data(), bytes.size(), bytes.size(), header);
    if (error != CodedFileError::none) failFile(path, codedFileErrorMessage(error));
    if (!first) std::printf("\n");
    printCodedInfo(path, header);
    return;
  }
  BmpInfo info;
  BmpPicture picture;
  const BmpError error = readBmp(bytes.data(), bytes.size(), picture, &info);
  if (error != BmpError::none) failFile(path, bmpErrorMessage(error));
  if (!first) std::printf("\n");
  printBmpInfo(path, info);
}

}  // namespace

int runInfo(const InfoOptions& options) {
  int status = 0;
  bool first = true;
  for (const std::string& path : options.files) {
    try {
      printInfo(path, first);
      first = false;
    } catch (const ToolError& e) {
      std::fflush(stdout);
      std::fprintf(stderr, "brenvik-tool: %s\n", e.what());
      status = 1;
    }
  }
  return status;
}

}  // namespace brenvik
