#include "memory_coding.h"

#include "command_line.h"
#include "engine_calls.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace brenvik {

MappedInput::MappedInput(int fd, std::uint64_t size) {
  if (size == 0 || size > SIZE_MAX) return;
  void* mapped = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (mapped == MAP_FAILED) return;
  data_ = static_cast<std::uint8_t*>(mapped);
  size_ = static_cast<std::size_t>(size);
}

MappedInput::~MappedInput() {
  if (data_) ::munmap(data_, size_);
}

const CodingSettings& toolCodingSettings() {
  static const CodingSettings settings = rdctCodingSettings();
  return settings;
}

void addThreadsOption(CLI::App* command, int& threads) {
  addIntOption(command, "--threads", threads, "Threads that code the picture (default: the processors it may run on, at most 8)", 1, 256,
               "a whole number from 1 to 256");
}

void useCodingThreads(int threads) {
  if (threads > 0) setCodingThreads(threads);
}

std::uint64_t writePictureCode(const std::string& name, const std::uint8_t* pixels, int width, int height,
                               const std::function<void(const std::uint8_t*, std::size_t)>& write) {
  // The encoder hands its pieces on only once every code word is formed, so
  // a failure comes before the first write.
  constexpr std::size_t gathered = std::size_t{1} << 20;
  std::vector<std::uint8_t> buffer;
  buffer.reserve(gathered);
  std::uint64_t total = 0;
  const auto flush = [&] {
    if (!buffer.empty()) write(buffer.data(), buffer.size());
    buffer.clear();
  };
  engineCall(name, [&] {
    encodeToSink(toolCodingSettings(), pixels, width, height, 24, [&](std::span<const std::uint8_t> piece) {
      total += piece.size();
      if (piece.size() >= gathered) {
        flush();
        write(piece.data(), piece.size());
        return;
      }
      if (buffer.size() + piece.size() > gathered) flush();
      buffer.insert(buffer.end(), piece.begin(), piece.end());
    });
  });
  flush();
  return total;
}

std::uint64_t writePictureCodeAt(const std::string& name, const std::string& output, const std::uint8_t* pixels,
                                 int width, int height, int fd, std::uint64_t offset) {
  // Batches of the gathered code go to writer threads, each batch to its
  // own place in the file; at most `inFlight` batches wait at once.
  constexpr std::size_t batchSize = std::size_t{2} << 20;
  constexpr std::size_t inFlight = 8;
  constexpr int writerCount = 4;
  struct Batch {
    std::vector<std::uint8_t> bytes;
    std::uint64_t at;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Batch> queue;
  std::size_t pending = 0;  // batches queued or being written
  bool finished = false;
  int failure = 0;  // errno of the first failed write
  const auto writer = [&] {
    for (;;) {
      Batch batch;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return !queue.empty() || finished; });
        if (queue.empty()) return;
        batch = std::move(queue.front());
        queue.pop_front();
      }
      std::size_t done = 0;
      int reason = 0;
      while (done < batch.bytes.size()) {
        const ssize_t n = ::pwrite(fd, batch.bytes.data() + done, batch.bytes.size() - done,
                                   static_cast<off_t>(batch.at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          reason = n < 0 ? errno : ENOSPC;
          break;
        }
        done += static_cast<std::size_t>(n);
      }
      std::lock_guard<std::mutex> lock(mutex);
      if (reason != 0 && failure == 0) failure = reason;
      --pending;
      changed.notify_all();
    }
  };
  std::vector<std::thread> writers;
  const auto stopWriters = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      finished = true;
    }
    changed.notify_all();
    for (std::thread& t : writers) t.join();
    writers.clear();
  };
  Batch batch;
  batch.at = offset;
  std::uint64_t total = 0;
  const auto hand = [&] {
    if (batch.bytes.empty()) return;
    if (writers.empty())
      for (int i = 0; i < writerCount; ++i) writers.emplace_back(writer);
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return pending < inFlight; });
    const std::uint64_t next = batch.at + batch.bytes.size();
    queue.push_back(std::move(batch));
    ++pending;
    changed.notify_all();
    batch = Batch{};
    batch.at = next;
  };
  try {
    engineCall(name, [&] {
      encodeToSink(toolCodingSettings(), pixels, width, height, 24, [&](std::span<const std::uint8_t> piece) {
        total += piece.size();
        while (!piece.empty()) {
          if (batch.bytes.capacity() == 0) batch.bytes.reserve(batchSize);
          const std::size_t k = std::min(piece.size(), batchSize - batch.bytes.size());
          batch.bytes.insert(batch.bytes.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(k));
          piece = piece.subspan(k);
          if (batch.bytes.size() == batchSize) hand();
        }
      });
    });
    hand();
  } catch (...) {
    stopWriters();
    throw;
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return pending == 0; });
  }
  stopWriters();
  if (failure != 0) failFile(output, std::string("write failed: ") + std::strerror(failure));
  return total;
}

std::size_t readPictureCode(const std::string& name, std::span<const std::uint8_t> code, int width, int height,
                            const RowSink& rows) {
  return engineCall(name, [&] { return decodeToSink(toolCodingSettings(), code, width, height, 24, rows); });
}

}  // namespace brenvik
