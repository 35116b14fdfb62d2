#include <brenvik/coder/coding_threads.h>

#include <brenvik/coder/interruption.h>
#include <brenvik/kernel_path.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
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
  bool refused = false;        // guarded by mutex: a worker kept out
  // Chunks handed on so far (guarded by mutex), and how many chunks past
  // them may be under way at once (0: any number).
  int delivered = 0;
  int window = 0;
  std::atomic<bool> stopped{false};

  // Takes and runs chunks until none is left.
  void runChunks() {
    for (;;) {
      if (stopped.load(std::memory_order_relaxed)) return;
      const int chunk = next.fetch_add(1, std::memory_order_relaxed);
      if (chunk >= chunkCount) return;
      if (window > 0) {
        // Wait until what waits to be handed on leaves room for this chunk.
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return chunk < delivered + window || stopped.load(); });
        if (stopped.load()) return;
      }
      try {
        const ScopedStopFlag stop(stopped);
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
  // In a forked child: the parent's record, left as it was (its workers are
  // the parent's) and kept reachable, so that it is no leak.
  Pool* parent = nullptr;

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
        std::lock_guard<std::mutex> jobLock(current->mutex);
        current->refused = true;
        current->changed.notify_all();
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

  // Returns how many of the `wanted` workers there are: a thread that the
  // system cannot start (no memory for its stack under ulimit -v, a limit on
  // threads) is not there, and the work runs on fewer.
  int grow(int wanted) {
    // Called with `mutex` held.
    cpu_set_t allowed;
    const bool known = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0;
    const int here = ::sched_getcpu();
    while (threads < wanted) {
      const int index = threads;
      try {
        std::thread([this, allowed, known, here, index] {
          if (known) startAwayFrom(allowed, here, index);
          workerLoop();
        }).detach();
      } catch (const std::system_error&) {
        break;
      }
      ++threads;
    }
    return std::min(threads, wanted);
  }

  // Some schedulers leave a thread that is woken as soon as it is made on
  // the processor of the thread that made it, however long both run (seen
  // on virtual machines that pack their threads: two threads sharing one of
  // two processors for a whole picture). So worker `index` starts on the
  // allowed processor `index + 1` places after `here` (the creating thread's,
  // cyclically), and may then run on any allowed processor again: nothing
  // stays pinned.
  static void startAwayFrom(const cpu_set_t& allowed, int here, int index) {
    std::vector<int> processors;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &allowed)) processors.push_back(cpu);
    if (processors.size() < 2) return;
    const auto mine = std::find(processors.begin(), processors.end(), here);
    const std::size_t from = mine == processors.end() ? 0 : static_cast<std::size_t>(mine - processors.begin());
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processors[(from + 1 + static_cast<std::size_t>(index)) % processors.size()], &one);
    // Moving onto the one processor happens at once; widening again does
    // not move the thread.
    if (::sched_setaffinity(0, sizeof one, &one) == 0) ::sched_setaffinity(0, sizeof allowed, &allowed);
  }
};

Pool* pool() {
  static Pool* thePool = new Pool;
  // A forked child has none of its parent's workers: it starts a pool of
  // its own (the parent's record is left as it is).
  if (thePool->owner != ::getpid()) {
    Pool* const own = new Pool;
    own->parent = thePool;
    thePool = own;
  }
  return thePool;
}

// At most this many workers, whatever is asked.
constexpr int workerLimit = 63;

}  // namespace

int processorsAllowed() {
  // Not all those the machine has.
  cpu_set_t allowed;
  int count = 0;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) count = CPU_COUNT(&allowed);
  if (count <= 0) count = static_cast<int>(std::thread::hardware_concurrency());
  return std::max(count, 1);
}

int defaultCodingThreads() { return std::min(processorsAllowed(), 8); }

int chunkCountFor(int units, int threads, int minimumUnits) {
  if (units <= 0) return 0;
  if (threads <= 1) return 1;
  const int byMinimum = std::max(1, units / std::max(1, minimumUnits));
  return std::max(1, std::min({units, 4 * threads, byMinimum}));
}

void runChunks(int chunkCount, int threads, const std::function<void(int)>& work,
               const std::function<void(int)>& deliver, ChunkDelivery delivery) {
  if (chunkCount <= 0) return;
  Job job;
  job.work = &work;
  job.chunkCount = chunkCount;
  job.finished.assign(static_cast<std::size_t>(chunkCount), 0);
  // A caller that hands on promptly leaves the chunks to as many workers,
  // which may run ahead of the one handed on next by max(4, threads + 2)
  // chunks: every worker has one in hand and two more may wait, finished,
  // to be handed on. (Fewer kept workers idle: with a window of threads / 2
  // + 1, a 4K decode on eight threads took half as long again; with two, a
  // worker that was done waited for the chunk before it to be written, a
  // tenth of a decode on two processors. More only holds memory.)
  const bool callerWorks = delivery == ChunkDelivery::betweenChunks;
  if (!callerWorks) job.window = std::max(4, threads + 2);
  const int helpers =
      std::min({callerWorks ? threads - 1 : threads, callerWorks ? chunkCount - 1 : chunkCount, workerLimit});
  Pool* workers = pool();
  std::unique_lock<std::mutex> busy(workers->busy, std::defer_lock);
  // Workers compute only under the caller's environment, the checked default.
  bool shared = helpers > 0 && fastKernelsUsable() && busy.try_lock();
  if (shared) {
    std::lock_guard<std::mutex> lock(workers->mutex);
    job.helpersWanted = workers->grow(helpers);
    if (job.helpersWanted > 0) {
      workers->job = &job;
      workers->wake.notify_all();
    } else {
      shared = false;  // no worker could be started: all on the calling thread
      busy.unlock();
    }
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
        std::lock_guard<std::mutex> lock(job.mutex);
        job.delivered = delivered;
        job.changed.notify_all();
      } catch (...) {
        // The chunks still running must end before the failure leaves.
        job.stopped.store(true, std::memory_order_relaxed);
        std::lock_guard<std::mutex> lock(job.mutex);
        if (!job.failure) job.failure = std::current_exception();
        job.changed.notify_all();
        return;
      }
    }
  };
  // The caller works too (unless it hands on promptly and the workers
  // take the chunks), handing on what is finished between its chunks, and
  // then hands on the rest as the workers finish them.
  const auto takeChunks = [&] {
    for (;;) {
      if (job.stopped.load(std::memory_order_relaxed)) return;
      const int chunk = job.next.fetch_add(1, std::memory_order_relaxed);
      if (chunk >= chunkCount) return;
      try {
        const ScopedStopFlag stop(job.stopped);
        work(chunk);
      } catch (...) {
        job.stopped.store(true, std::memory_order_relaxed);
        std::lock_guard<std::mutex> lock(job.mutex);
        if (!job.failure) job.failure = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> lock(job.mutex);
        job.finished[static_cast<std::size_t>(chunk)] = 1;
        job.changed.notify_all();
      }
      deliverFinished();
    }
  };
  if (callerWorks || !shared) takeChunks();
  // A caller that can be interrupted (interruption.h) looks at its check
  // before each chunk it hands on and every 20 ms while it waits.
  const bool checked = interruptionChecked();
  const auto interrupted = [&] {
    try {
      checkInterruption();
      return false;
    } catch (...) {
      job.stopped.store(true, std::memory_order_relaxed);
      std::lock_guard<std::mutex> lock(job.mutex);
      if (!job.failure) job.failure = std::current_exception();
      job.changed.notify_all();
      return true;
    }
  };
  while (delivered < chunkCount) {
    if (checked && interrupted()) break;
    bool takeOver = false;
    {
      std::unique_lock<std::mutex> lock(job.mutex);
      const auto ready = [&] {
        return job.failure || job.finished[static_cast<std::size_t>(delivered)] ||
               (job.refused && job.next.load() < chunkCount);
      };
      if (!checked) {
        job.changed.wait(lock, ready);
      } else {
        while (!job.changed.wait_for(lock, std::chrono::milliseconds(20), ready)) {
          lock.unlock();
          const bool stop = interrupted();
          lock.lock();
          if (stop) break;
        }
      }
      if (job.failure) break;
      takeOver = !job.finished[static_cast<std::size_t>(delivered)];
    }
    // A worker that could not compute as the caller would left chunks over.
    if (takeOver) takeChunks();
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
