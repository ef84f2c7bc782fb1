// The envelope's sink: the record loop's samples, gathered into the parts of an envelope
// (export_envelope.h) as the overview's sink gathers its columns (overview/overview_sink.h),
// whose batch it fills: the bytes of each sample copied as they lie, then summed up a batch at a
// time, with the offsets added per run between two C records. The clock runs on the timed
// samples alone, and only for what a row's first sample needs: the steps into the next day, and
// the timed samples about the rows that open.
#pragma once

#include <cstdint>

#include "export/export_envelope.h"
#include "record/byte_stream.h"
#include "record/decoder_state.h"

namespace sampledump {

// Where the part goes as the loop runs: nowhere until the records end (a chunk of the parallel
// pass), or to `take` after each batch, the part then starting again (a stream); `take` returns
// false to stop the loop.
struct part_handoff {
  bool (*take)(void* context, envelope_part& part) = nullptr;
  void* context = nullptr;
};

// Reads the records of `in` to its end into `part`, whose first sample's number is set and
// whose rows are `width` samples from sample 1; the decoder's state is `state` at the start.
// Returns -1 when a read failed (errno says why), 1 when `handoff` stopped it, else 0.
int gather_envelope_part(byte_stream& in, decoder_state& state, std::uint64_t width,
                         envelope_part& part, part_handoff handoff = {});

}  // namespace sampledump
