// How encode and decode code pictures: through the memory entries with the
// settings of encodePicture and decodePicture (the same bytes and pixels),
// on the threads that --threads gives, from mapped inputs and with large
// writes.
#pragma once

#include <brenvik/coder/coding.h>
#include <brenvik/io/picture_file.h>

#include <CLI/CLI.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace brenvik {

// The bytes of the file open on `fd` (named `name` in messages): a regular
// file mapped, anything else read to its end. Throws the ToolError
// "name: read failed: ..." when that fails.
InputBytes inputBytesOf(int fd, const std::string& name);

// The settings of encodePicture and decodePicture, made once.
const CodingSettings& toolCodingSettings();

// The --threads option of encode, decode and roundtrip: the worker threads
// of the memory entries (default min(cores, 8)).
void addThreadsOption(CLI::App* command, int& threads);
// Applies it (0: the default).
void useCodingThreads(int threads);

// Codes the 24-bit picture and hands the code to write() in batches of
// pieces (for writev); returns the code's length. An engine failure is the
// ToolError "name: reason", before anything is written.
// rowsRead, when given, hears of the pixel rows the encoder has read for
// good (encodeToPieces).
std::uint64_t writePictureCode(const std::string& name, const std::uint8_t* pixels, int width, int height,
                               const CodePiecesSink& write, const RowsReadSink& rowsRead = {});

// Decodes the code of a 24-bit picture, handing its rows, in storage order
// and with zero fill bytes, to `rows`; returns the bytes the code used. An
// engine failure is the ToolError "name: reason".
std::size_t readPictureCode(const std::string& name, std::span<const std::uint8_t> code, int width, int height,
                            const RowSink& rows);

}  // namespace brenvik
