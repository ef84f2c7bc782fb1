// The events over the parallel record pass (parallel/record_pass.h): the same events, told in
// the same order on the calling thread, and the same counts as find_events, from several
// threads reading one regular file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "events/events.h"
#include "parallel/record_pass.h"
#include "platform/streams.h"

namespace sampledump {

// What the pass did, for tests and benchmarks.
struct events_pass_report {
  std::size_t chunks = 1;           // chunks decoded apart (1: the one-thread loop)
  std::size_t unsettled = 0;        // chunks not met at the end of their first stretch
  std::uint64_t decoded_again = 0;  // bytes the fold decoded again, in order
};

// The largest chunk the events' pass makes by default: a chunk's events wait for the fold, so
// a chunk is kept small enough that they take little memory, whatever the recording.
inline constexpr std::uint64_t most_events_chunk = 512 * 1024;

// find_events over `file`, split into chunks where it is a regular file large enough and the
// options take no range, else the one-thread loop. A regular file is read from its first byte.
events_status find_events_parallel(input_file& file, const event_options& options,
                                   event_counts& counts, const parallel_options& parallel,
                                   events_pass_report* report = nullptr);

}  // namespace sampledump
