#include <brenvik/experiment/coding_threads.h>

#include <brenvik/kernel_path.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace brenvik {

namespace {

// A picture being coded: the chunks still to take, the chunks finished.
struct Job {
  const std::function<void(int)>* work = nullptr;
  int chunkCount = 0;
  std::atomic<int> next{0};
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<char> finished;  // guarded by mutex
  int helpersWanted = 0;       // guarded by the pool's mutex
  int helpersRunning = 0;      // guarded by the pool's mutex
  std::exception_ptr failure;  // guarded by mutex
  std::atomic<bool> stopped{false};

  // Takes and runs chunks until none is left.
  void runChunks() {
    for (;;) {
      if (stopped.load(std::memory_order_relaxed)) return;
      const int chunk = next.fetch_add(1, std::memory_order_relaxed);
      if (chunk >= chunkCount) return;
      try {
        (*work)(chunk);
      } catch (...) {
        stopped.store(true, std::memory_order_relaxed);
        std::lock_guard<std::mutex> lock(mutex);
        if (!failure) failure = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(mutex);
      finished[static_cast<std::size_t>(chunk)] = 1;
      changed.notify_all();
    }
  }
};

// Workers that live as long as the process; never destroyed, so that a
// process ending while they wait needs nothing from them.
struct Pool {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable helpersDone;
  Job* job = nullptr;  // the picture the workers help with, if any
  int threads = 0;
  std::mutex busy;  // held by the caller whose picture the workers take
  pid_t owner = ::getpid();

  void workerLoop() {
    // The default environment, in which the fast kernels' exactness
    // arguments hold; the worker never changes it afterwards.
    std::fesetenv(FE_DFL_ENV);
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return job != nullptr && job->helpersRunning < job->helpersWanted; });
      Job* current = job;
      // Only a worker that computes as the caller would (the checked
      // default environment, the fast path selected) takes chunks.
      if (!fastKernelsUsable()) {
        --current->helpersWanted;
        continue;
      }
      ++current->helpersRunning;
      lock.unlock();
      current->runChunks();
      lock.lock();
      --current->helpersRunning;
      --current->helpersWanted;
      helpersDone.notify_all();
    }
  }

  void grow(int wanted) {
    // Called with `mutex` held.
    while (threads < wanted) {
      std::thread([this] { workerLoop(); }).detach();
      ++threads;
    }
  }
};

Pool* pool() {
  static Pool* thePool = new Pool;
  // A forked child has none of its parent's workers: it starts a pool of
  // its own (the parent's record is left as it is).
  if (thePool->owner != ::getpid()) thePool = new Pool;
  return thePool;
}

// At most this many workers, whatever is asked.
constexpr int workerLimit = 63;

}  // namespace

int defaultCodingThreads() {
  const unsigned hardware = std::thread::hardware_concurrency();
  const int count = hardware == 0 ? 1 : static_cast<int>(hardware);
  return std::clamp(count, 1, 8);
}

int chunkCountFor(int units, int threads, int minimumUnits) {
  if (units <= 0) return 0;
  if (threads <= 1) return 1;
  const int byMinimum = std::max(1, units / std::max(1, minimumUnits));
  return std::max(1, std::min({units, 4 * threads, byMinimum}));
}

void runChunks(int chunkCount, int threads, const std::function<void(int)>& work,
               const std::function<void(int)>& deliver) {
  if (chunkCount <= 0) return;
  Job job;
  job.work = &work;
  job.chunkCount = chunkCount;
  job.finished.assign(static_cast<std::size_t>(chunkCount), 0);
  const int helpers = std::min({threads - 1, chunkCount - 1, workerLimit});
  Pool* workers = pool();
  std::unique_lock<std::mutex> busy(workers->busy, std::defer_lock);
  // Workers compute only under the caller's environment, the checked default.
  const bool shared = helpers > 0 && fastKernelsUsable() && busy.try_lock();
  if (shared) {
    std::lock_guard<std::mutex> lock(workers->mutex);
    workers->grow(helpers);
    job.helpersWanted = helpers;
    workers->job = &job;
    workers->wake.notify_all();
  }

  int delivered = 0;
  const auto deliverFinished = [&] {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(job.mutex);
        if (delivered >= chunkCount || !job.finished[static_cast<std::size_t>(delivered)] || job.failure) return;
      }
      try {
        deliver(delivered++);
      } catch (...) {
        // The chunks still running must end before the failure leaves.
        job.stopped.store(true, std::memory_order_relaxed);
        std::lock_guard<std::mutex> lock(job.mutex);
        if (!job.failure) job.failure = std::current_exception();
        return;
      }
    }
  };
  // The caller works too, and hands on what is finished between its chunks.
  for (;;) {
    if (job.stopped.load(std::memory_order_relaxed)) break;
    const int chunk = job.next.fetch_add(1, std::memory_order_relaxed);
    if (chunk >= chunkCount) break;
    try {
      work(chunk);
    } catch (...) {
      job.stopped.store(true, std::memory_order_relaxed);
      std::lock_guard<std::mutex> lock(job.mutex);
      if (!job.failure) job.failure = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(job.mutex);
      job.finished[static_cast<std::size_t>(chunk)] = 1;
    }
    deliverFinished();
  }
  // The rest, in order, as the workers finish them.
  while (delivered < chunkCount) {
    {
      std::unique_lock<std::mutex> lock(job.mutex);
      job.changed.wait(lock, [&] {
        return job.failure || job.finished[static_cast<std::size_t>(delivered)] ||
               (job.stopped.load() && job.next.load() >= chunkCount);
      });
      if (job.failure) break;
      if (!job.finished[static_cast<std::size_t>(delivered)]) break;
    }
    deliverFinished();
  }
  if (shared) {
    // No worker may still hold the job when it goes.
    std::unique_lock<std::mutex> lock(workers->mutex);
    job.helpersWanted = job.helpersRunning;  // workers not yet started keep out
    workers->helpersDone.wait(lock, [&] { return job.helpersRunning == 0; });
    workers->job = nullptr;
  }
  if (job.failure) std::rethrow_exception(job.failure);
}

}  // namespace brenvik
