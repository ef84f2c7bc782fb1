// The parallel record pass: one recording split into chunks, each decoded by a worker thread
// from a record start that the pass finds on its own, and the chunks' results folded in order.
//
// The record chain is sequential, each tag saying where the next record starts, but two walks
// of it that land on one byte agree from there on. A record that opens before a chunk's first
// byte `c` ends at most 22 bytes past it, so the chain's first record start in the chunk lies
// in c..c+22. The pass walks from each of those 23 bytes, the chunk's own first byte among
// them, until all the walks have landed on one byte: the join. Whichever byte the chain
// enters at, it passes through the join, so the chunk's worker decodes from there to the next
// chunk's join, and the worker before it decodes up to it. A chunk whose walks have not joined
// within a bound joins the chunk before it: it is decoded from the true position as part of
// that one, which is never wrong, only slower (a file of one repeated tag never joins).
//
// A sink joins the pass with two functions (docs/performance.md):
//   run(k, from, to)   decodes the records from `from` to `to`, the joins of chunk k and k + 1,
//                      knowing nothing of what came before: chunk 0 from the file's start;
//   fold(k, part)      takes chunk k's part into the result, in order, with the state the
//                      chunks before it left (offsets, sample numbers, the clock).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/streams.h"
#include "time/timeline.h"

namespace sampledump {

struct parallel_options {
  unsigned threads = 0;          // 0: the cores there are
  std::uint64_t chunk_size = 0;  // 0: the file split evenly among the threads
  // How far past a chunk's first byte its walks may run before they must have joined.
  std::size_t join_bound = 64 * 1024;
  // What a sink's fold decodes again at the start of a chunk to check a guess (the clock's).
  std::uint64_t settle_bytes = 64 * 1024;
  // The largest chunk a worker reads into memory, to walk and decode there; a larger one (a
  // chunk that ran on through chunks whose walks did not join) is read from the file as it goes.
  std::size_t most_held = 2 * 1024 * 1024;
};

// The least chunk a file is split into by default: a smaller file is read by one thread.
inline constexpr std::uint64_t least_chunk = 4 * 1024 * 1024;

// The threads the pass runs on: those asked for, else the cores there are.
unsigned thread_count(const parallel_options& options);

// Where every walk from the bytes `from` to `from + 22` has landed on one byte, within
// `bound` bytes of `from`, before `size`; none when they have not, or a read failed.
std::optional<std::uint64_t> find_join(const input_file& file, std::uint64_t from,
                                       std::uint64_t size, std::size_t bound);

// The first record start at or after `at_least` on the chain through the record start
// `start`, or `end` when there is none before it.
std::uint64_t record_start_after(const input_file& file, std::uint64_t start,
                                 std::uint64_t at_least, std::uint64_t end);

// Where a chunk's stretches end, for a sink that checks a guess over the first of them: the
// first settle_bytes on, then four times as far each, on record starts of the chain through
// `from`, the last at `to`. A record that the end of the file (`size`) cuts short reads fields
// of the state before it, so the last chunk's last 4 KiB are a stretch of their own: one that
// a fold always decodes again in order, with the true state, costs little.
std::vector<std::uint64_t> stretch_ends(const input_file& file, std::uint64_t from,
                                        std::uint64_t to, std::uint64_t size,
                                        const parallel_options& options);
inline constexpr std::uint64_t tail_bytes = 4096;

// The same walks over bytes in memory, for a worker that reads its chunk once and walks and
// decodes it there. join_in: where every walk from bytes[0] to bytes[22] has landed on one
// byte within `bound`, before `count`. record_start_in: the first record start at or after
// `at_least` on the chain through `start`, or a place at or past `count` when there is none
// before it. stretch_ends_in: stretch_ends of the chunk `from` to `to` whose bytes `bytes`
// holds.
std::optional<std::size_t> join_in(const unsigned char* bytes, std::size_t count,
                                   std::size_t bound);
std::size_t record_start_in(const unsigned char* bytes, std::size_t count, std::size_t start,
                            std::uint64_t at_least);
std::vector<std::uint64_t> stretch_ends_in(const unsigned char* bytes, std::uint64_t from,
                                           std::uint64_t to, std::uint64_t size,
                                           const parallel_options& options);

// Where the chunks start: `starts[0]` is the first record start, the others joins, and
// `starts.back()` the file's size; chunk k runs from starts[k] to starts[k + 1].
struct chunk_plan {
  std::vector<std::uint64_t> starts;
  std::vector<std::uint64_t> join_distances;  // each join's distance from its chunk's first byte
  std::size_t unjoined = 0;                   // chunks that joined the chunk before them
  std::size_t chunks() const { return starts.size() - 1; }
};

// Splits the records from `first` to `size` into chunks (one, when the file is too small to
// split or no walk joined); the joins are found on `options`' threads.
chunk_plan plan_chunks(const input_file& file, std::uint64_t first, std::uint64_t size,
                       const parallel_options& options);

// The offsets in force at each chunk's start: those of the last C record before it, or 0
// before the first. Each chunk's records are walked on `threads` threads for their last C
// record, and the walks folded in order; a chunk whose walk failed to read takes offsets of 0,
// a guess its sink must check. For a sink whose results depend on the offsets as they come
// (which samples lie past a threshold).
struct chunk_offsets {
  std::int8_t offset[3] = {0, 0, 0};
};
std::vector<chunk_offsets> offsets_at_chunks(const input_file& file, const chunk_plan& plan,
                                             unsigned threads);

// The offsets of the last C record on the chain from the record start `from` up to `to`
// (from bytes[0] up to `count`, for bytes in memory); false when there is none or a read failed.
bool last_offsets(const input_file& file, std::uint64_t from, std::uint64_t to,
                  chunk_offsets& into);
bool last_offsets_in(const unsigned char* bytes, std::size_t count, chunk_offsets& into);

// Where each chunk starts among the recording's samples, and the offsets in force there: for a
// sink whose results depend on the samples' numbers as they come (which row of N samples a
// sample falls in). Each chunk's records are walked whole on `threads` threads and the walks
// folded in order; false when a read failed.
struct chunk_entry {
  std::uint64_t samples_before = 0;  // the A and a records of the chunks before it
  std::uint64_t samples = 0;         // its own
  chunk_offsets offsets;
};
bool entries_at_chunks(const input_file& file, const chunk_plan& plan, unsigned threads,
                       std::vector<chunk_entry>& entries);

// Whether the record that the end of the file (`size`) cuts short, if one is, keeps only fields
// that a chunk read from the record start `from` has written: a whole A record (the time and
// the samples) lies between them. Walks the last tail_bytes from where walks there join.
bool end_is_known(const input_file& file, std::uint64_t from, std::uint64_t size);

// The timed samples on the chain from the record start `from` up to `to`: the first one's time
// of day, and the latest place among them, the days counted from the first by the day rule
// (time/timeline.h). Not known when a read failed or the end of the file cuts a timed sample
// short. For a range by time, whose start lies past every chunk whose latest place stands
// before it.
struct timed_extent {
  bool known = true;
  bool timed = false;
  time_units first = 0;
  time_units latest = 0;
};
timed_extent timed_extent_of(const input_file& file, std::uint64_t from, std::uint64_t to);

// A thread's buffer for its chunks, kept for the next one and not cleared: a recording has
// hundreds of chunks. Holds at least `count` bytes; null when `count` is
// past `most`, for a chunk to be read from the file as it goes.
unsigned char* chunk_buffer(std::size_t count, std::size_t most);

// Threads joined when they go out of scope (std::jthread without its stop token, which not
// every standard library of the family's compilers has).
struct joined_threads {
  std::vector<std::thread> threads;
  template <typename Work>
  void start(Work& work) {
    threads.emplace_back([&work] { work(); });
  }
  ~joined_threads() {
    for (std::thread& t : threads) t.join();
  }
};

// Runs `work(i)` for every i below `count` on up to `threads` threads, the calling thread one.
template <typename Work>
void for_each_index(std::size_t count, unsigned threads, Work work) {
  std::atomic<std::size_t> next{0};
  const auto worker = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) work(i);
  };
  joined_threads helpers;
  for (unsigned t = 1; t < threads && t < count; ++t) helpers.start(worker);
  worker();
}

// Runs `run(k, from, to)` for every chunk of the plan on `threads` threads and hands each
// result, in order, to `fold(k, part)` on the calling thread as soon as the chunks before it
// have been folded. A fold that returns a bool stops the pass with false: no later chunk is
// started or folded. Memory: the parts waiting for the fold, at most `window` of them at a time
// where a window is given (a worker waits before starting a chunk that far ahead), else at most
// one a chunk.
template <typename Part, typename Run, typename Fold>
void run_chunks(const chunk_plan& plan, unsigned threads, Run run, Fold fold,
                std::size_t window = 0) {
  const std::size_t count = plan.chunks();
  std::vector<std::optional<Part>> parts(count);
  std::mutex lock;
  std::condition_variable done;  // a part is ready
  // A part has been folded. Speed: one condition for each place in the window, so that a fold
  // wakes the one worker whose chunk it lets in (chunk k + window), not every worker waiting.
  std::vector<std::condition_variable> folded(window ? window : 1);
  std::size_t folded_count = 0;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopped{false};
  const auto worker = [&] {
    for (std::size_t k; !stopped && (k = next.fetch_add(1)) < count;) {
      if (window) {
        std::unique_lock hold(lock);
        folded[k % window].wait(hold, [&] { return stopped || k < folded_count + window; });
      }
      if (stopped) break;
      Part part = run(k, plan.starts[k], plan.starts[k + 1]);
      const std::scoped_lock hold(lock);
      parts[k] = std::move(part);
      done.notify_one();
    }
  };
  joined_threads helpers;
  for (unsigned t = 0; t < threads && t < count; ++t) helpers.start(worker);
  for (std::size_t k = 0; k < count; ++k) {
    std::optional<Part> part;
    {
      std::unique_lock hold(lock);
      done.wait(hold, [&] { return parts[k].has_value(); });
      part = std::move(parts[k]);
      parts[k].reset();
    }
    bool go_on = true;
    if constexpr (std::is_same_v<std::invoke_result_t<Fold&, std::size_t, Part&&>, bool>)
      go_on = fold(k, std::move(*part));
    else
      fold(k, std::move(*part));
    {
      const std::scoped_lock hold(lock);
      ++folded_count;
      if (!go_on) stopped = true;
    }
    if (!go_on)
      for (std::condition_variable& c : folded) c.notify_all();
    else if (window)
      folded[k % window].notify_all();
    if (!go_on) break;
  }
}

}  // namespace sampledump
