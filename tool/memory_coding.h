// How encode and decode code pictures: through the memory entries with the
// settings of encodePicture and decodePicture (the same bytes and pixels),
// on the threads that --threads gives, from mapped inputs and with large
// writes.
#pragma once

#include <brenvik/experiment/coding.h>

#include <CLI/CLI.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace brenvik {

// A regular file mapped for reading, or, for anything else, nothing (data()
// is null): the caller then reads it. Nothing is read until it is touched or
// asked for with readIn, so a long tail after what is needed costs nothing.
class MappedInput {
 public:
  MappedInput(int fd, std::uint64_t size);
  ~MappedInput();
  MappedInput(const MappedInput&) = delete;
  MappedInput& operator=(const MappedInput&) = delete;
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
  // Reads the pages of `part` (a part of bytes()) in at once.
  void readIn(std::span<const std::uint8_t> part) const;

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// The settings of encodePicture and decodePicture, made once.
const CodingSettings& toolCodingSettings();

// The --threads option of encode, decode and roundtrip: the worker threads
// of the memory entries (default min(cores, 8)).
void addThreadsOption(CLI::App* command, int& threads);
// Applies it (0: the default).
void useCodingThreads(int threads);

// Codes the 24-bit picture and hands the code to write(bytes, count) in
// writes of about 1 MiB; returns the code's length. An engine failure is the
// ToolError "name: reason", before anything is written.
std::uint64_t writePictureCode(const std::string& name, const std::uint8_t* pixels, int width, int height,
                               const std::function<void(const std::uint8_t*, std::size_t)>& write);

// Decodes the code of a 24-bit picture, handing its rows, in storage order
// and with zero fill bytes, to `rows`; returns the bytes the code used. An
// engine failure is the ToolError "name: reason".
std::size_t readPictureCode(const std::string& name, std::span<const std::uint8_t> code, int width, int height,
                            const RowSink& rows);

}  // namespace brenvik
