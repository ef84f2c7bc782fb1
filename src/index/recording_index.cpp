#include "index/recording_index.h"

#include <algorithm>
#include <cstring>

#include "index/memory_source.h"
#include "overview/overview_json.h"
#include "overview/overview_sink.h"
#include "record/format.h"
#include "sinks/record_loop.h"

namespace sampledump {

unsigned char* piece_room(decode_run& run, std::size_t size) {
  if (run.work.size() < run.pending + size) run.work.resize(run.pending + size);
  return run.work.data() + run.pending;
}

// The overview sink, and the index it feeds beside the overview from each of its batches.
struct index_sink {
  overview_sink inner;
  recording_index* rec = nullptr;
};

// The elapsed time of the `placed` marks that the batch of samples from `first` on placed, from
// the batch's timed samples `points`; `before` is the clock before the batch, `after` after it.
static void time_new_marks(std::vector<timed_mark>& marks, std::size_t placed,
                           const timeline& before, const timeline& after, std::uint64_t first,
                           const timed_point* points, std::size_t count) {
  // Back to the first of them only: the blocks before hold no timed sample in most of a
  // recording with few, and the walk would go back to its start for every batch.
  std::size_t a = marks.size();
  for (std::size_t found = 0;
       found < placed && a > 0 && (marks[a - 1].sample >= first || marks[a - 1].sample == 0);)
    if (marks[--a].sample) ++found;
  timeline t = before;
  std::size_t k = 0;
  for (; a < marks.size(); ++a) {
    timed_mark& mark = marks[a];
    if (mark.sample == 0) continue;
    if (after.next_days == before.next_days) {
      mark.elapsed = before.next_days * units_per_day + time_of_day(mark.reading) - after.first;
      continue;
    }
    // A day started within the batch: the clock stepped as the overview stepped it.
    for (; k < count && points[k].sample <= mark.sample; ++k)
      advance_timeline(t, points[k].time, points[k].sample);
    mark.elapsed = elapsed(t);
  }
}

// Notes in the pyramid where the faults of the clock that a batch added lie: its timed samples
// `points` stepped again from the clock before it, `before`, by the overview's rule.
static void place_faults(envelope_pyramid& pyramid, timeline before, const timed_point* points,
                         std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    const clock_step step = advance_timeline(before, points[k].time, points[k].sample);
    if (step.anomaly != clock_anomaly::none)
      note_fault(pyramid, points[k].sample, step.anomaly == clock_anomaly::gap);
  }
}

// Keeps the values of the batch's first `len` samples (kept_values.h), offsets added run by run.
static void keep_batch_values(kept_values& kept, const overview_sink& batch, std::size_t len) {
  std::uint32_t* out = values_room(kept, len);
  if (!out) return;
  std::size_t run = 0;
  for (std::size_t i = 0; i < len; ++i) {
    while (batch.run_ends[run].end <= i) ++run;
    const std::int8_t* o = batch.run_ends[run].offset;
    const unsigned char* b = batch.samples[i].b;
    out[i] =
        packed_values(static_cast<std::int8_t>(b[1]) + o[0], static_cast<std::int8_t>(b[2]) + o[1],
                      static_cast<std::int8_t>(b[3]) + o[2]);
  }
}

// Takes the batch into the pyramid, then sums it up into the overview with `add` (add_batch,
// or make_room, which may also note a checkpoint).
template <typename Add>
static auto take_batch(index_sink& sink, Add add) {
  envelope_pyramid& pyramid = sink.rec->pyramid;
  overview_sink& batch = sink.inner;
  const overview& o = *batch.result;
  const timeline before = o.clock;
  const std::uint64_t first = o.samples + 1;
  const std::size_t len = batch.len;
  end_last_run(batch);
  keep_batch_values(sink.rec->values, batch, len);
  // The batch's timed samples, kept apart from the batch, which summing it up empties, in case
  // a day starts within it.
  static timed_point points[overview_batch];
  const std::size_t timed_count = batch.timed_len;
  for (std::size_t k = 0; k < timed_count; ++k)
    points[k] = {time_of_day(reading_of(batch.timed[k])),
                 first + static_cast<std::uint64_t>(batch.timed[k].slot - batch.samples)};
  std::size_t next_timed = 0;
  std::size_t run = 0;
  std::size_t placed = 0;
  for (std::size_t at = 0; at < len;) {
    const auto n =
        static_cast<std::size_t>(std::min<std::uint64_t>(len - at, room_in_finest(pyramid)));
    while (next_timed < timed_count && points[next_timed].sample < first + at) ++next_timed;
    if (next_timed < timed_count && points[next_timed].sample < first + at + n)
      placed +=
          mark_finest(pyramid, {points[next_timed].sample, reading_of(batch.timed[next_timed]), 0});
    channel_stats channels[3];
    sum_batch_values(batch, at, at + n, run, channels);
    add_to_finest(pyramid, channels, n);
    at += n;
  }
  const std::uint64_t faults_before = o.gaps + o.step_backs;
  const auto result = add();
  if (o.gaps + o.step_backs != faults_before) place_faults(pyramid, before, points, timed_count);
  time_new_marks(pyramid.marks, placed, before, o.clock, first, points, timed_count);
  return result;
}

// The sink's operations in the record loop (record_loop.h): the overview sink's, with the
// batch taken into the pyramid before it is summed up.
static batch_cursor sink_cursor(index_sink& s) { return sampledump::sink_cursor(s.inner); }
static batch_cursor last_cursor(index_sink& s) { return sampledump::last_cursor(s.inner); }
static void commit(index_sink& s, batch_cursor at) { sampledump::commit(s.inner, at); }
static constexpr std::size_t most_per_record(const index_sink&) { return 1; }
static bool make_room(index_sink& s, const decoder_state& state, std::uint64_t offset) {
  return take_batch(s, [&] { return sampledump::make_room(s.inner, state, offset); });
}
static bool accepts(const index_sink&) { return true; }
static batch_cursor reserve(index_sink& s) {
  if (s.inner.len == overview_batch) take_batch(s, [&] { return (add_batch(s.inner), true); });
  return sink_cursor(s);
}
static void flush_before_wait(byte_stream&, index_sink&, std::size_t) {}
template <typename Source>
static void note_record(index_sink& s, record_kind kind, Source& in, std::uint64_t offset,
                        batch_cursor at) {
  sampledump::note_record(s.inner, kind, in, offset, at);
}
static void note_cut(index_sink& s, std::uint8_t tag, std::uint64_t offset) {
  sampledump::note_cut(s.inner, tag, offset);
}

// Notes a checkpoint; keeps every other one when there are too many, twice as far apart.
static void keep_checkpoint(void* context, const checkpoint& at) {
  index_sink& sink = *static_cast<index_sink*>(context);
  recording_index& rec = *sink.rec;
  rec.checkpoints.push_back(at);
  checkpoint_sums& sums = rec.sums.emplace_back();
  std::copy(std::begin(sink.inner.result->channels), std::end(sink.inner.result->channels),
            sums.channels);
  if (rec.checkpoints.size() <= rec.limits.checkpoints) return;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < rec.checkpoints.size(); i += 2, ++kept) {
    rec.checkpoints[kept] = rec.checkpoints[i];
    rec.sums[kept] = rec.sums[i];
  }
  rec.checkpoints.resize(kept);
  rec.sums.resize(kept);
  rec.checkpoint_every *= 2;
  sink.inner.options.checkpoint_every = rec.checkpoint_every;
}

// Adds what the sink counted beside its batches to the overview, as gather_overview does.
static void finish_sink(index_sink& sink, const byte_stream& in) {
  take_batch(sink, [&] { return (add_batch(sink.inner), true); });
  overview& out = *sink.inner.result;
  if (stray_bytes(out) == 0) out.first_stray = sink.inner.first_stray;
  for (std::size_t kind = 0; kind < 8; ++kind) out.records[kind] += sink.inner.records[kind];
  out.bytes = stream_offset(in);
}

static overview_options index_options() {
  overview_options options;
  options.most_events = kept_events;
  return options;
}

void start_recording(recording_index& rec, memory_limits limits) {
  rec = recording_index{};
  rec.limits = limits;
  start_pyramid(rec.pyramid, finest_shift, limits.finest_blocks);
  rec.values.limit = limits.kept_values;
  rec.checkpoint_every = first_checkpoint_every;
  start_overview(rec.whole, index_options());
  rec.checkpoints.push_back({sizeof header_magic, 0, decoder_state{}, timeline{}});
  rec.sums.emplace_back();
}

void start_recording_part(recording_index& rec, const checkpoint& at, std::uint64_t samples,
                          memory_limits limits) {
  start_recording(rec, limits);
  rec.header = 1;
  rec.run.offset = at.offset;
  rec.run.state = at.state;
  resume_overview(rec.whole, at);
  rec.checkpoints[0] = at;
  start_pyramid_part(rec.pyramid, finest_shift_for(samples, finest_shift, limits.finest_blocks),
                     at.samples);
  // The whole index drops the values of a recording of more samples than it keeps.
  if (samples > limits.kept_values) values_room(rec.values, limits.kept_values + 1);
}

bool append_recording_part(recording_index& rec, const recording_index& part) {
  if (!append_part(rec.pyramid, part.pyramid)) return false;
  const std::vector<std::uint32_t>& values = part.values.packed;
  if (part.values.dropped) values_room(rec.values, rec.values.limit + 1);  // drops them all
  if (std::uint32_t* out = values_room(rec.values, values.size()))
    std::copy(values.begin(), values.end(), out);
  return true;
}

// Checks the header once its four bytes are in; false while they are not.
static bool accept_piece_header(recording_index& rec) {
  decode_run& run = rec.run;
  if (rec.header != 0) return true;
  if (run.pending < sizeof header_magic) return false;
  if (std::memcmp(run.work.data(), header_magic, sizeof header_magic) != 0) {
    rec.header = -1;
    return true;
  }
  rec.header = 1;
  run.pending -= sizeof header_magic;
  std::memmove(run.work.data(), run.work.data() + sizeof header_magic, run.pending);
  run.offset = sizeof header_magic;
  return true;
}

// One sink for every piece: its 72 KiB batch is not cleared, only emptied.
static index_sink& piece_sink(recording_index& rec) {
  static index_sink sink;
  sink.rec = &rec;
  sink.inner.result = &rec.whole;
  sink.inner.options = index_options();
  sink.inner.options.on_checkpoint = keep_checkpoint;
  sink.inner.options.checkpoint_context = &sink;
  sink.inner.options.checkpoint_every = rec.checkpoint_every;
  sink.inner.next_checkpoint = rec.checkpoints.back().samples + rec.checkpoint_every;
  sink.inner.state = &rec.run.state;
  std::fill(std::begin(sink.inner.records), std::end(sink.inner.records), 0);
  sink.inner.first_stray = 0;
  sink.inner.cut = false;
  sink.inner.len = sink.inner.timed_len = sink.inner.runs = 0;
  sink.inner.state_len = sink.inner.state_timed_len = 0;
  return sink;
}

int feed_recording(recording_index& rec, std::size_t size) {
  decode_run& run = rec.run;
  if (rec.header < 0) return rec.header;
  run.pending += size;
  rec.fed_since_pause = true;
  if (!accept_piece_header(rec) || rec.header < 0) return rec.header;
  index_sink& sink = piece_sink(rec);
  memory_source memory;
  byte_stream& stream = open_memory(memory, run.work.data(), run.pending, run.offset);
  decode_records(stream, run.state, sink);  // memory cannot fail to read
  std::size_t whole = run.pending;
  // The record the piece's end cuts waits for the next piece (overview_sink.h).
  if (sink.inner.cut) whole = static_cast<std::size_t>(take_back_cut(sink.inner) - run.offset);
  finish_sink(sink, stream);
  rec.whole.bytes = run.offset + whole;
  std::memmove(run.work.data(), run.work.data() + whole, run.pending - whole);
  run.pending -= whole;
  run.offset += whole;
  return rec.header;
}

void pause_recording(recording_index& rec) {
  const decode_run& run = rec.run;
  if (rec.header == 0) rec.header = -1;
  rec.fed_since_pause = false;
  rec.paused = rec.whole;
  rec.paused.bytes = run.offset + run.pending;
  if (rec.header < 0) {
    rec.paused.bytes = run.pending;
    return;
  }
  if (run.pending == 0) return;
  // The record that the end cuts, read as the tool reads it, into copies.
  memory_source memory;
  byte_stream& stream = open_memory(memory, run.work.data(), run.pending, run.offset);
  decoder_state state = run.state;
  gather_overview(stream, state, rec.paused, index_options());
}

std::uint64_t sample_count(const recording_index& rec) {
  return rec.fed_since_pause ? rec.whole.samples : rec.paused.samples;
}

std::string summary_json(const recording_index& rec, const std::string& path) {
  std::string out;
  if (rec.paused.events.size() <= overview_options{}.most_events) {
    append_overview_json(out, path, rec.paused);
    return out;
  }
  overview listed = rec.paused;
  listed.events.resize(overview_options{}.most_events);
  append_overview_json(out, path, listed);
  return out;
}

bool index_columns(const recording_index& rec, std::uint64_t from, std::uint64_t to, int width,
                   column_view& out) {
  out.first = rec.whole.clock.first;
  // A record cut by the end of the data so far adds at most one sample: its values are those
  // that the pause added to the sums.
  int tail[3];
  for (int c = 0; c < 3; ++c)
    tail[c] = static_cast<int>(rec.paused.channels[c].sum - rec.whole.channels[c].sum);
  const int* after = sample_count(rec) > rec.whole.samples ? tail : nullptr;
  return pyramid_columns(rec.pyramid, rec.whole.samples, sample_count(rec), from, to, width, out,
                         &rec.values, after);
}

const checkpoint& checkpoint_before(const recording_index& rec, std::uint64_t sample) {
  auto after =
      std::upper_bound(rec.checkpoints.begin(), rec.checkpoints.end(), sample,
                       [](std::uint64_t n, const checkpoint& c) { return n <= c.samples; });
  return *(after - 1);  // the first one has no samples before it
}

}  // namespace sampledump
