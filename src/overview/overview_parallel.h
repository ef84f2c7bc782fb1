// The overview over the parallel record pass (parallel/record_pass.h): the same figures as
// overview_file, byte for byte, gathered by several threads from one regular file.
#pragma once

#include "overview/overview.h"
#include "parallel/record_pass.h"
#include "platform/streams.h"
#include "time/address.h"
#include "time/resolve.h"

namespace sampledump {

// What the pass did, for tests and benchmarks.
struct pass_report {
  std::size_t chunks = 1;           // chunks decoded apart (1: the one-thread loop)
  std::size_t unjoined = 0;         // chunks whose walks did not join, decoded with the one before
  std::size_t unsettled = 0;        // chunks whose clock had not settled in the first stretch
  std::uint64_t decoded_again = 0;  // bytes the fold decoded again, in order
  std::vector<std::uint64_t> join_distances;
};

// Whether the pass can take these options: an envelope, a range and checkpoints need the
// samples' numbers as they come, and keep the one-thread loop.
bool parallel_overview_fits(const overview_options& options);

// overview_file over `file`, split into chunks where it is a regular file large enough and
// `options` fit, or with a range whose start the pass finds (locate_range_start), else the
// one-thread loop. A regular file is read from its first byte, whatever
// has been read of it; standard input and a pipe as they come.
overview_status overview_file_parallel(input_file& file, overview& out,
                                       const overview_options& options,
                                       const parallel_options& parallel,
                                       pass_report* report = nullptr);

// A range on the pass. Whether a chunk lies before a range's start depends on the clock and
// the samples before it, so the pass folds its chunks in order, as for the whole file, and
// stops at the first chunk the start may lie in: by sample number, the one that holds that
// sample; by time, the first whose latest time stands at or after the start's place, or the
// first after a step back of the clock, since until the clock steps back no timed sample stands
// later than the latest. The range is then read on one thread from that chunk's start with the
// true state there, as a whole run reads it: the same figures, messages and notes.
struct range_entry {
  checkpoint at;          // the chunk's start: its offset, the samples before it, the state
  timed_mark first_time;  // the recording's first and latest timed samples, when one came
  timed_mark last_time;   // before
};

// Where a range of the started resolver `range` may start, on `parallel`'s threads; false when
// the pass does not take the file (standard input, a pipe, one chunk, no header, a read that
// failed) or the range starts at the first sample, and the one-thread loop must.
bool locate_range_start(const input_file& file, const range_resolver& range,
                        const parallel_options& parallel, range_entry& entry);

// The overview of the records from the entry's chunk to the file's end (`size`), resumed there,
// with the range's resolver, if any, resumed too: what overview_file finds of a range that
// starts at or after the entry.
overview_status overview_from(const input_file& file, std::uint64_t size, const range_entry& entry,
                              overview& out, const overview_options& options);

// resolve_range (overview/range.h) on a regular file, its start found on the pass where the
// pass takes the file; else on one thread, through the file's own position.
resolve_status resolve_range_parallel(input_file& file, const address* start, const address* end,
                                      const parallel_options& parallel, range_result& out);

}  // namespace sampledump
