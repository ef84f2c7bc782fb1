// The overview of a recording, gathered in one pass by the record loop in memory that does
// not grow with the file (the envelope's columns aside): what its records are, what its
// samples hold, what its clock says, and optionally an envelope of a sample range. Every
// figure comes from decoded values, none from text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "overview/columns.h"
#include "record/byte_stream.h"
#include "record/decoder_state.h"
#include "record/format.h"
#include "time/marks.h"
#include "time/timeline.h"

namespace sampledump {

struct range_resolver;

// A record boundary to go on from: the decoder's state there, as the loop had it, and what
// came before. A later run opens the file's bytes from `offset` (open_stream's offset) with
// this state and resume_overview, and decodes exactly what a whole run decodes from there.
struct checkpoint {
  std::uint64_t offset = 0;
  std::uint64_t samples = 0;  // samples before it
  decoder_state state;
  timeline clock;
};

using checkpoint_fn = void (*)(void* context, const checkpoint& at);

struct overview_options {
  // The envelope: samples from..to in at most `columns` columns; 0 gathers none.
  std::uint64_t from = 1;
  std::uint64_t to = UINT64_MAX;
  std::size_t columns = 0;
  // The clock events kept; all of them are counted.
  std::size_t most_events = 100;
  // Called at a record boundary once at least `checkpoint_every` samples have passed since
  // the last call (0: never).
  checkpoint_fn on_checkpoint = nullptr;
  void* checkpoint_context = nullptr;
  std::uint64_t checkpoint_every = 0;
  // A range given by addresses (time/resolve.h), started: the loop advances it over the samples
  // until the range is known, the envelope covers that range in place of from..to, the clock's
  // events are counted and kept only after the range's first timed sample and up to its end,
  // and reading stops soon after the range's end, once it is known. (The fault at the range's
  // first timed sample is dropped from the events, so their counts are the range's only when
  // most_events is not 0.)
  range_resolver* resolver = nullptr;
  // The samples before the run's first C record are summed apart, into first_stretch, with
  // the offsets of the run's start: a chunk of the parallel pass, whose offsets are not known
  // until the chunks before it are folded, starts with offsets of 0 and shifts them then.
  bool keep_first_stretch = false;
};

struct overview {
  // The file.
  std::uint64_t bytes = 0;        // the header's included
  std::uint64_t records[8] = {};  // by record_kind; a stray byte is a record of its own
  std::uint64_t first_stray = 0;  // offset of the first stray byte, if any
  bool cut = false;               // the file ends inside a record:
  std::uint8_t cut_tag = 0;       // its tag
  std::uint64_t cut_offset = 0;   // and where it starts

  // The samples: one per line the tool prints, channels as the values print. After
  // resume_overview, `samples` and `timed` count those before the checkpoint too, so that
  // they number the samples as a whole run does; the rest covers the run alone.
  std::uint64_t samples = 0;
  std::uint64_t timed = 0;
  channel_stats channels[3];

  // The clock, by the rules of timeline.h.
  timeline clock;
  timed_mark first_time;  // the first and the last timed sample
  timed_mark last_time;
  std::uint64_t step_backs = 0;
  std::uint64_t gaps = 0;
  std::vector<clock_fault> events;  // the first most_events step backs and gaps, in order

  column_envelope envelope;

  // With keep_first_stretch: the samples before the first C record, apart from `channels`.
  bool first_stretch_open = false;
  std::uint64_t first_stretch_samples = 0;
  channel_stats first_stretch[3];
};

inline std::uint64_t record_count(const overview& o, record_kind kind) {
  return o.records[static_cast<std::size_t>(kind)];
}
inline std::uint64_t stray_bytes(const overview& o) { return record_count(o, record_kind::stray); }
inline std::int64_t days(const overview& o) { return days(o.clock); }
inline time_units elapsed(const overview& o) { return elapsed(o.clock); }

// The days the envelope's timed samples fall on, counted as the recording's are: none when it
// holds no timed sample.
inline std::int64_t range_days(const overview& o) {
  const column_envelope& env = o.envelope;
  if (env.timed_in_range == 0) return 0;
  const time_units start = time_of_day(o.first_time.reading);
  return (start + env.last_time.elapsed) / units_per_day -
         (start + env.first_time.elapsed) / units_per_day + 1;
}

// Empties `out` and readies it for `options`: the envelope's columns and the event list are
// reserved here, and nothing grows later.
void start_overview(overview& out, const overview_options& options);

// Makes a started overview go on from a checkpoint: its samples are numbered, and its clock
// runs, as in a whole run.
void resume_overview(overview& out, const checkpoint& from);

// Runs the record loop from the stream's position (past the header, or a checkpoint's offset,
// with `state` as the decoder had it there) to the end of the stream, adding every record to
// a started overview. Returns 0, or -1 when a read failed.
int gather_overview(byte_stream& in, decoder_state& state, overview& out,
                    const overview_options& options);

enum class overview_status {
  complete,
  not_a_recording,  // the first four bytes are not "KM01", or there are fewer
  read_error,       // the figures cover the bytes before it
};

// The overview of a whole file: checks the header, then gathers every record.
overview_status overview_file(byte_source source, overview& out,
                              const overview_options& options = {});

}  // namespace sampledump
