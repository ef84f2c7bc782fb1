// The overview sink: the record loop's samples, gathered into an overview (overview.h).
//
// The loop copies each sample's bytes into a small batch, and the batch is summed up when it
// is full. Speed: over the block cursor an a record costs one 4-byte copy, its tag and its
// three samples as they lie in the file, and an A record one more 8-byte copy of its tag and
// its time, raw; the sums then run over the batch's bytes many at a time. Offsets are added
// per run of samples between two C records, which the sink notes as they come, since the
// smallest value of a run is its offset plus its smallest sample. The decoder state's samples
// and time are not written for each record either: the sink brings them up to date from the
// batch wherever the loop hands the state on (commit) and before a G, g, R or r record.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "overview/overview.h"
#include "record/byte_stream.h"
#include "record/decoder_state.h"
#include "record/format.h"
#include "record/read_primitives.h"
#include "record/record_reader.h"
#include "record/tag_scan.h"

namespace sampledump {

// Samples in a batch.
inline constexpr std::size_t overview_batch = 2048;

// A sample as the batch keeps it: byte 0 is not used (an a record's tag, the last byte of an
// A record's tick), bytes 1 to 3 are its three samples, before offsets.
struct sample_bytes {
  unsigned char b[4];
};

// A timed sample's time. `clock` holds the A record's tag, hour, minute and second, then its
// tick as the file has it (big-endian, not yet scaled). Where the record loop read the record
// field by field, the tick is one that scales to the same sub-second digits, so that every
// time in the batch reads the same way, without a branch.
struct timed_sample {
  const sample_bytes* slot;  // its sample in the batch
  unsigned char clock[8];
};

// Where the record loop writes: the next sample, and the next timed sample's time. Every
// record writes at most one of each, so the batch's room is the samples' room.
struct batch_cursor {
  sample_bytes* sample;
  timed_sample* timed;
};
inline bool operator>(batch_cursor a, batch_cursor b) { return a.sample > b.sample; }
inline std::ptrdiff_t operator-(batch_cursor a, batch_cursor b) { return a.sample - b.sample; }

// The samples before `end` in the batch, back to the previous run's end, had these offsets.
struct run_end {
  std::size_t end;
  std::int8_t offset[3];
};

struct overview_sink {
  overview* result = nullptr;
  overview_options options;
  decoder_state* state = nullptr;  // the record loop's; its offsets end the last run
  std::uint64_t next_checkpoint = 0;
  std::uint64_t records[8] = {};  // as in overview; A and a records are counted by the batch
  bool stopped = false;           // the range of options.resolver has been read: the loop ends
  bool cut = false;
  std::uint8_t cut_tag = 0;
  std::uint64_t cut_offset = 0;
  std::uint64_t first_stray = 0;
  std::size_t len = 0;  // samples in the batch
  std::size_t timed_len = 0;
  std::size_t runs = 0;       // ends of runs in the batch, one per C record after a sample
  std::size_t state_len = 0;  // samples, and timed samples, already in the state
  std::size_t state_timed_len = 0;
  sample_bytes samples[overview_batch];
  timed_sample timed[overview_batch];
  // The times of day of the timed samples, when a range's resolver has worked them out for the
  // batch, so that the clock does not work them out again.
  bool times_known = false;
  time_units times[overview_batch];
  run_end run_ends[overview_batch + 2];
};

// Sums up the samples of the batch into the overview and empties it.
void add_batch(overview_sink& out);

// Minimum, maximum and sum of each channel's printed values (offset plus sample) over the
// batch's samples `start` to `end`, after end_last_run; `run` is the first run that may hold
// `start`, and is moved on.
void sum_batch_values(const overview_sink& sink, std::size_t start, std::size_t end,
                      std::size_t& run, channel_stats (&into)[3]);

// Whether the batch's samples, the first numbered `first`, surely reach no end of the range
// that `r` resolves (surely_before_ends), from bounds that the bytes of their times give.
bool batch_before_ends(const overview_sink& out, const range_resolver& r, std::uint64_t first);

// The number of the batch's last timed sample, the batch's first being `first`; at least one.
inline std::uint64_t last_timed_number(const overview_sink& out, std::uint64_t first) {
  return first + static_cast<std::uint64_t>(out.timed[out.timed_len - 1].slot - out.samples);
}

// Empties the batch, once what it holds has been taken.
inline void empty_batch(overview_sink& out) {
  out.len = 0;
  out.timed_len = 0;
  out.times_known = false;
  out.runs = 0;
  out.state_len = 0;
  out.state_timed_len = 0;
}

// The sink's operations in the record loop (record_loop.h). The loop goes on to the end of
// the file, a full batch summed up and emptied, unless a range is to be read and has been.

inline batch_cursor put_untimed(batch_cursor at, const decoder_state& s) {
  const sample_bytes sample{{0, static_cast<unsigned char>(s.sample[0]),
                             static_cast<unsigned char>(s.sample[1]),
                             static_cast<unsigned char>(s.sample[2])}};
  *at.sample = sample;
  return {at.sample + 1, at.timed};
}

inline batch_cursor put_timed(batch_cursor at, const decoder_state& s) {
  timed_sample& t = *at.timed;
  t.slot = at.sample;
  t.clock[0] = tag_timed_sample;
  write_A_time(s, t.clock + 1);
  return put_untimed({at.sample, at.timed + 1}, s);
}

// Over the block cursor, the bytes are copied as they lie.
inline batch_cursor take_untimed(batch_cursor at, block_cursor& in, decoder_state&) {
  std::memcpy(at.sample, in.at - 1, sizeof *at.sample);
  in.at += body_length(tag_sample);
  return {at.sample + 1, at.timed};
}
inline batch_cursor take_timed(batch_cursor at, block_cursor& in, decoder_state&) {
  at.timed->slot = at.sample;
  std::memcpy(at.timed->clock, in.at - 1, sizeof at.timed->clock);
  std::memcpy(at.sample, in.at + 6, sizeof *at.sample);
  in.at += body_length(tag_timed_sample);
  return {at.sample + 1, at.timed + 1};
}

// The sub-second digits of a timed sample's time.
inline std::uint32_t subsecond_of(const timed_sample& t) {
  const unsigned char* c = t.clock;
  return scale_tick(std::uint32_t{c[4]} << 24 | std::uint32_t{c[5]} << 16 |
                    std::uint32_t{c[6]} << 8 | c[7]);
}

// A timed sample's time, as its line prints it.
inline clock_reading reading_of(const timed_sample& t) {
  return {t.clock[1], t.clock[2], t.clock[3], subsecond_of(t)};
}

// Writes the latest timed sample's time into the state, if it came after the state's.
inline void bring_time_up_to_date(overview_sink& out, std::size_t timed_len) {
  if (timed_len == out.state_timed_len) return;
  const timed_sample& t = out.timed[timed_len - 1];
  out.state->hour = t.clock[1];
  out.state->minute = t.clock[2];
  out.state->second = t.clock[3];
  out.state->subsecond = subsecond_of(t);
  out.state_timed_len = timed_len;
}

// Writes the batch's latest samples and time into the state.
inline void bring_state_up_to_date(overview_sink& out) {
  if (out.len != out.state_len) {
    const sample_bytes& latest = out.samples[out.len - 1];
    for (int ch = 0; ch < 3; ++ch)
      out.state->sample[ch] = static_cast<std::int8_t>(latest.b[ch + 1]);
    out.state_len = out.len;
  }
  bring_time_up_to_date(out, out.timed_len);
}

// Ends the batch's last run with the state's offsets, so that the runs cover every sample.
inline void end_last_run(overview_sink& out) {
  run_end& last_run = out.run_ends[out.runs];
  last_run.end = out.len;
  std::memcpy(last_run.offset, out.state->offset, sizeof last_run.offset);
}

constexpr std::size_t most_per_record(const overview_sink&) { return 1; }
inline batch_cursor sink_cursor(overview_sink& out) {
  return {out.samples + out.len, out.timed + out.timed_len};
}
inline batch_cursor last_cursor(overview_sink& out) {
  return {out.samples + overview_batch - 1, nullptr};
}
inline void commit(overview_sink& out, batch_cursor at) {
  out.len = static_cast<std::size_t>(at.sample - out.samples);
  out.timed_len = static_cast<std::size_t>(at.timed - out.timed);
  bring_state_up_to_date(out);
}
bool make_room(overview_sink& out, const decoder_state& state, std::uint64_t offset);
inline bool accepts(const overview_sink& out) { return !out.stopped; }
inline batch_cursor reserve(overview_sink& out) {
  if (out.len == overview_batch) add_batch(out);
  return sink_cursor(out);
}
inline void flush_before_wait(byte_stream&, overview_sink&, std::size_t) {}

// A C record ends the run of samples before it, with the offsets it replaces.
inline void note_offsets(overview_sink& out, batch_cursor at) {
  const auto end = static_cast<std::size_t>(at.sample - out.samples);
  if (out.runs && out.run_ends[out.runs - 1].end == end) return;  // no sample since the last
  run_end& r = out.run_ends[out.runs++];
  r.end = end;
  std::memcpy(r.offset, out.state->offset, sizeof r.offset);
}

// A G, g, R or r record writes the time, so the state takes the time before it first.
inline void note_time_record(overview_sink& out, record_kind kind, batch_cursor at) {
  switch (kind) {
    case record_kind::tenths_long:
    case record_kind::tenths_short:
    case record_kind::words_long:
    case record_kind::words_short:
      bring_time_up_to_date(out, static_cast<std::size_t>(at.timed - out.timed));
      break;
    default: break;
  }
}

inline void note_record(overview_sink& out, record_kind kind, byte_stream&, std::uint64_t offset,
                        batch_cursor at) {
  if (kind == record_kind::offsets) note_offsets(out, at);
  note_time_record(out, kind, at);
  if (kind == record_kind::stray && out.records[0] == 0) out.first_stray = offset;
  ++out.records[static_cast<std::size_t>(kind)];
}

// Over the block cursor, a stray byte takes the stray bytes after it along, up to 16 of them.
inline void note_record(overview_sink& out, record_kind kind, block_cursor& in,
                        std::uint64_t offset, batch_cursor at) {
  if (kind != record_kind::stray) {
    if (kind == record_kind::offsets) note_offsets(out, at);
    note_time_record(out, kind, at);
    ++out.records[static_cast<std::size_t>(kind)];
    return;
  }
  if (out.records[0] == 0) out.first_stray = offset;
  const unsigned char* const from = in.at;
  in.at = past_strays(in.at);
  const auto more = static_cast<std::size_t>(in.at - from);
  out.records[0] += 1 + more;
}

inline void note_cut(overview_sink& out, std::uint8_t tag, std::uint64_t offset) {
  out.cut = true;
  out.cut_tag = tag;
  out.cut_offset = offset;
}

// Takes back the record that the end of a piece of the file cut, the last the loop read: its
// sample or its count. Returns where it starts: its bytes wait for the next piece. What the
// part of it read did to the state needs no undoing: read whole with the next piece, the record
// writes again every field that its part wrote, as every record writes all the fields it
// carries.
inline std::uint64_t take_back_cut(overview_sink& out) {
  const std::uint8_t tag = out.cut_tag;
  if (tag == tag_sample || tag == tag_timed_sample) {
    --out.len;
    if (tag == tag_timed_sample) --out.timed_len;
    out.state_len = std::min(out.state_len, out.len);
    out.state_timed_len = std::min(out.state_timed_len, out.timed_len);
  } else {
    --out.records[static_cast<std::size_t>(record_kinds[tag])];
  }
  out.cut = false;
  return out.cut_offset;
}

}  // namespace sampledump
