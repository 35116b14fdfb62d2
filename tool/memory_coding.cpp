/*
 * Runs the engine's in-memory encoder and decoder on 24-bit pictures, with one settings object
 * shared by both directions so that what one writes the other can read, and routes engine failures
 * through engineCall under the picture's name.
 */
#include "memory_coding.h"

#include "command_line.h"
#include "engine_calls.h"
#include "tool_error.h"

namespace brenvik {

InputBytes inputBytesOf(int fd, const std::string& name) {
  try {
    return InputBytes::fromDescriptor(fd);
  } catch (const PictureFailure& error) {
    failFile(name, error.what());
  }
}

const CodingSettings& toolCodingSettings() {
  // Built on the first call and kept from then on; the language makes this initialisation
  // thread-safe.
  static const CodingSettings settings = rdctCodingSettings();
  return settings;
}

void addThreadsOption(CLI::App* command, int& threads) {
  addIntOption(command, "--threads", threads,
               "Threads that code the picture (default: the processors it may run on, at most 8)", 1, 256,
               "a whole number from 1 to 256");
}

void useCodingThreads(int threads) {
  // 0 makes no call, which leaves the engine's own default in force.
  if (threads > 0) setCodingThreads(threads);
}

std::uint64_t writePictureCode(const std::string& name, const std::uint8_t* pixels, int width, int height,
                               const CodePiecesSink& write, const RowsReadSink& rowsRead) {
  // The encoder hands its pieces on only once every code word is formed, so
  // a failure comes before the first write.
  std::uint64_t total = 0;
  engineCall(name, [&] {
    encodeToPieces(
        toolCodingSettings(), pixels, width, height, 24,
        [&](std::span<const std::span<const std::uint8_t>> pieces) {
          // The encoder may call this more than once, so the length is summed over all batches.
          for (const auto& piece : pieces) total += piece.size();
          write(pieces);
        },
        rowsRead);
  });
  return total;
}

std::size_t readPictureCode(const std::string& name, std::span<const std::uint8_t> code, int width, int height,
                            const RowSink& rows) {
  return engineCall(name, [&] { return decodeToSink(toolCodingSettings(), code, width, height, 24, rows); });
}

}  // namespace brenvik
