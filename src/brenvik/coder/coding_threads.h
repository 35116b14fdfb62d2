// The worker threads of the memory entries: a picture's block rows are cut
// into chunks, which the calling thread and the workers take one after
// another (dynamically, so a slow core holds up no more than one chunk).
//
// Workers start in the default floating-point environment and keep it.
// They take part only when the calling thread's environment is that same
// checked default (fastKernelsUsable() holds on it), so every chunk is
// computed under the environment the caller would have computed it under;
// otherwise every chunk runs on the calling thread. The work given to a
// worker must not fail through reportFailure (which writes the process-wide
// code buffer in the throwing mode): it records what went wrong, and the
// calling thread reports it once all chunks have ended.
#pragma once

#include <functional>

namespace brenvik {

// The processors this process may run on (taskset, cgroups' cpusets), at
// least 1.
int processorsAllowed();

// min(processorsAllowed(), 8).
int defaultCodingThreads();

// Chunks for `units` block rows on `threads` threads: about four per thread,
// at least `minimumUnits` block rows each (except when there are fewer), and
// 1 on a single thread.
int chunkCountFor(int units, int threads, int minimumUnits);

// How the calling thread takes part: it works on chunks too and hands on
// finished ones between its own (betweenChunks), or it only hands them on,
// as soon as each is finished, while up to `threads` workers do the work
// (promptly: what waits to be handed on then stays small).
enum class ChunkDelivery { betweenChunks, promptly };

// Runs work(chunk) for every chunk 0 .. chunkCount - 1 on the calling thread
// and on up to threads - 1 workers (see ChunkDelivery), and calls
// deliver(chunk) on the calling thread for every chunk in increasing order,
// each once its work has ended.
// An exception thrown by work (a failed allocation) stops further chunks and
// is rethrown on the calling thread after every started chunk has ended;
// chunks after it are then not delivered. Calls from several threads at once
// are allowed: a call that finds the workers busy runs on its own thread.
void runChunks(int chunkCount, int threads, const std::function<void(int chunk)>& work,
               const std::function<void(int chunk)>& deliver, ChunkDelivery delivery = ChunkDelivery::betweenChunks);

}  // namespace brenvik
