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
//
// Every thread that brenvik's libraries and programs start, and who owns it:
//
// - The coding pool (this file, coding_threads.cpp). Up to 63 workers,
//   started on demand by runChunks the first time a call wants them and
//   living as long as the process (detached, never destroyed). Each starts
//   on a processor away from the thread that made it and may then run on any
//   allowed processor. They run the chunks of the memory entries' strip
//   encoder and decoder (coding.h, threaded_encoder.h, strip_decoder.h), of
//   the code scan (code_cursors.h), of the coefficient stage's segments
//   (coefficient_coding/coefficient_stage.h) and of the rate-distortion sweep
//   (experiment/rate_distortion.h: one coding a chunk, for brenvik-tool rd
//   and roundtrip and for Python's rd), and nothing else; one caller at a
//   time has them, a second caller works on its own thread (so a sweep's
//   codings, already on workers, each run on one thread). A forked child
//   makes a pool of its own. The calling thread takes part or only hands
//   finished chunks on (ChunkDelivery).
// - Per-thread strip caches: not threads, but memory that each thread which
//   has coded keeps for its own life (thread_local work strips in
//   threaded_encoder.cpp and strip_decoder.cpp: a few block rows of planes
//   and a staging row), so that it is touched once; the pool's workers keep
//   theirs for the process's life.
// - The output file's reservation (io/output_file.cpp, OutputFile::reserve):
//   one short-lived std::thread per output file that calls fallocate while
//   the picture is coded, joined before the file is next written. It
//   overlaps the coding itself, so the pool, busy with that coding, cannot
//   serve it; without a thread to be had the writes find their room as they
//   go.
// - Python's own threads: none. A caller's threads (a ThreadPoolExecutor,
//   say) may call the module at once; the long entries give up the GIL, and
//   only one caller at a time has the pool.
//
// The engine's described entries (encodePicture, decodePicture and the
// brenvik program) start no thread: encodePicture's fast path runs the strip
// coder on the calling thread only.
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
// An exception thrown by work (a failed allocation) stops further chunks
// (and those under way at their next strip, interruption.h) and is rethrown on the calling thread after every started
// chunk has ended; chunks after it are then not delivered. A calling thread with an interruption check (interruption.h)
// runs it before each chunk it hands on and every 20 ms while it waits; Interrupted stops the chunks as such an
// exception does. Calls from several threads at once
// are allowed: a call that finds the workers busy runs on its own thread.
void runChunks(int chunkCount, int threads, const std::function<void(int chunk)>& work,
               const std::function<void(int chunk)>& deliver, ChunkDelivery delivery = ChunkDelivery::betweenChunks);

}  // namespace brenvik
