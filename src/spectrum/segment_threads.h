// The spectrum's segments transformed on worker threads (welch.h: segment_workers), the record
// loop staying on the calling thread: the periodograms are made by the estimate's own code on
// whichever thread takes a segment, and taken back in order, so the estimate is the same to the
// bit as on one thread. Native builds only: the page's core runs in one worker.
#pragma once

#include <cstdint>
#include <memory>

#include "spectrum/transform.h"
#include "spectrum/welch.h"

namespace sampledump {

// Segments in flight are at most four a thread, and fewer where their values and periodograms
// would pass this many bytes (a long segment).
inline constexpr std::size_t segment_window_bytes = 32u << 20;

// Workers for `estimate`'s segments on `threads` threads in all, the calling thread one (it
// makes segments too while it waits for one), each worker with a transform of `make`'s; null
// when a transform cannot be made. Hand it to estimate.run_on before the first sample.
std::unique_ptr<segment_workers> make_segment_threads(const welch_estimate& estimate,
                                                      unsigned threads, transform_maker make);

// The threads a spectrum runs on: one for an input of unknown size (standard input, a pipe, a
// FIFO: input_size -1), whatever is asked; else `asked` where given (more than 0); else the
// cores there are for a file of least_chunk bytes or more (parallel/record_pass.h), and one for
// a smaller one, whose few segments would not pay for the threads.
unsigned spectrum_threads(long long input_size, unsigned asked);

}  // namespace sampledump
