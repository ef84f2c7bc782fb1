// The envelope of a whole recording (no range), straight from the record loop's samples
// (export_envelope_sink.h), on the parallel record pass (parallel/record_pass.h) where the input
// is a regular file large enough to split, else as the stream comes.
//
// A row of the envelope is N samples from sample 1, so a chunk's rows depend on the samples
// before it, which it does not know. A first, light walk of every chunk's record chain, on the
// pass's threads, counts each chunk's samples and finds the offsets in force at its start, so
// that each chunk knows its first sample's number and gathers its rows where they truly open;
// the rows a chunk boundary splits are joined in the fold. What a chunk cannot know of the
// clock, its first timed sample's day and the untimed samples about a chunk boundary, is put
// in place by the fold (fold_envelope_part).
#pragma once

#include <cstdint>
#include <vector>

#include "export/export_envelope.h"
#include "parallel/record_pass.h"
#include "platform/streams.h"
#include "record/byte_stream.h"
#include "record/decoder_state.h"

namespace sampledump {

// Where the rows go, in order, as they are done: `take` is handed `rows` filled and returns
// false to stop.
struct envelope_output {
  std::vector<envelope_row>* rows = nullptr;
  bool (*take)(void* context) = nullptr;
  void* context = nullptr;
};

// What the pass did, for tests.
struct envelope_pass_report {
  std::size_t chunks = 1;  // 1: the one-thread loop
};

// The envelope of `width` samples a row of the recording `file`, whose stream `in` has just
// taken its header (with the decoder's state `state`, as fresh), into `e` and `out`, the clock `c`
// (started with its spread) taking its first timed sample; `samples` is set to the count.
// Returns 0 when done, -1 when a read failed (errno says why), 1 when `out` stopped it.
int envelope_of_recording(const input_file& file, byte_stream& in, decoder_state& state,
                          export_envelope& e, export_clock& c, const parallel_options& parallel,
                          envelope_output out, std::uint64_t& samples,
                          envelope_pass_report* report = nullptr);

}  // namespace sampledump
