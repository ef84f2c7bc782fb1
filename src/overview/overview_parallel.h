// The overview over the parallel record pass (parallel/record_pass.h): the same figures as
// overview_file, byte for byte, gathered by several threads from one regular file.
#pragma once

#include "overview/overview.h"
#include "parallel/record_pass.h"
#include "platform/streams.h"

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
// `options` fit, else the one-thread loop. A regular file is read from its first byte, whatever
// has been read of it; standard input and a pipe as they come.
overview_status overview_file_parallel(input_file& file, overview& out,
                                       const overview_options& options,
                                       const parallel_options& parallel,
                                       pass_report* report = nullptr);

}  // namespace sampledump
