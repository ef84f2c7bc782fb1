#include "view_core.h"

#include <algorithm>
#include <cstring>

#include "overview_json.h"
#include "overview_sink.h"
#include "record/byte_stream.h"
#include "record/format.h"
#include "record_loop.h"
#include "sample_line.h"

namespace sampledump::view {

// One decode runs at a time in the page's worker: they share the stream.
static byte_stream stream;

// A byte source over memory.
struct memory_source {
  const unsigned char* at;
  std::size_t left;
};

static std::ptrdiff_t read_memory(void* context, unsigned char* into, std::size_t capacity) {
  memory_source& m = *static_cast<memory_source*>(context);
  const std::size_t n = std::min(capacity, m.left);
  std::memcpy(into, m.at, n);
  m.at += n;
  m.left -= n;
  return static_cast<std::ptrdiff_t>(n);
}

// Opens the shared stream over `size` bytes that lie at `offset` in the file.
static void open_memory(memory_source& memory, const unsigned char* bytes, std::size_t size,
                        std::uint64_t offset) {
  memory = {bytes, size};
  open_stream(stream, {read_memory, &memory, nullptr}, offset);
}

unsigned char* piece_room(decode_run& run, std::size_t size) {
  if (run.work.size() < run.pending + size) run.work.resize(run.pending + size);
  return run.work.data() + run.pending;
}

// --- the envelope's levels ---

static void merge_block(block_stats& into, const block_stats& from) {
  for (int c = 0; c < 3; ++c) merge_stats(into.channels[c], from.channels[c]);
  into.count += from.count;
}

static std::size_t block_count(const envelope_level& level) { return level.min[0].size(); }

// Block `i` of a level; the block just after the whole ones is the open block, with every
// finer level's open block folded in.
static block_stats block_at(const recording_view& rec, std::size_t level, std::size_t i) {
  const envelope_level& l = rec.levels[level];
  block_stats s;
  if (i < block_count(l)) {
    const std::uint64_t size = std::uint64_t{1} << l.shift;
    for (int c = 0; c < 3; ++c) {
      s.channels[c] = {
          l.min[c][i], l.max[c][i],
          static_cast<std::int64_t>(static_cast<double>(l.mean[c][i]) * static_cast<double>(size) +
                                    (l.mean[c][i] < 0 ? -0.5 : 0.5))};
    }
    s.count = size;
    return s;
  }
  for (std::size_t k = 0; k <= level; ++k) merge_block(s, rec.levels[k].open);
  return s;
}

// Appends a whole block to a level, and carries it into the next level's open block.
static void close_block(recording_view& rec, std::size_t level, const block_stats& block) {
  envelope_level& l = rec.levels[level];
  for (int c = 0; c < 3; ++c) {
    l.min[c].push_back(static_cast<std::int16_t>(block.channels[c].min));
    l.max[c].push_back(static_cast<std::int16_t>(block.channels[c].max));
    l.mean[c].push_back(static_cast<float>(mean(block.channels[c], block.count)));
  }
  if (level + 1 == rec.levels.size()) {
    // The next level starts once this one has two blocks, so that the coarsest level always
    // holds at least two.
    if (block_count(l) < 2) return;
    envelope_level next;
    next.shift = l.shift + 1;
    block_stats pair = block_at(rec, level, 0);
    merge_block(pair, block);
    rec.levels.push_back(std::move(next));
    close_block(rec, level + 1, pair);
    return;
  }
  block_stats& up = rec.levels[level + 1].open;
  merge_block(up, block);
  if (up.count == std::uint64_t{1} << rec.levels[level + 1].shift) {
    const block_stats whole = up;
    up = {};
    close_block(rec, level + 1, whole);
  }
}

// Drops the finest level once it holds too many blocks: the next level becomes the finest,
// and the anchors keep the first of each pair.
static void fold_finest(recording_view& rec) {
  if (block_count(rec.levels[0]) <= rec.limits.finest_blocks || rec.levels.size() < 2) return;
  block_stats open = rec.levels[0].open;
  merge_block(open, rec.levels[1].open);
  rec.levels.erase(rec.levels.begin());
  rec.levels[0].open = open;
  std::vector<time_anchor>& a = rec.anchors;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < a.size(); i += 2)
    a[kept++] = a[i].sample || i + 1 == a.size() ? a[i] : a[i + 1];
  a.resize(kept);
}

// --- the main pass: the overview sink, with the envelope's levels fed from its batches ---

// The overview sink and what the page gathers beside it from each of its batches.
struct view_sink {
  overview_sink inner;
  recording_view* rec = nullptr;
};

// The time of the batch's timed sample `k`.
static clock_reading batch_reading(const overview_sink& sink, std::size_t k) {
  const timed_sample& t = sink.timed[k];
  return {t.clock[1], t.clock[2], t.clock[3], subsecond_of(t)};
}

// The batch's samples as their lines print them, each channel's in a row of its own: the
// batch keeps the samples' bytes and the offsets of each run of them apart.
static void printed_values(const overview_sink& sink, std::int16_t (&into)[3][overview_batch]) {
  std::size_t start = 0;
  for (std::size_t r = 0; r <= sink.runs; ++r) {
    const std::size_t end = r < sink.runs ? sink.run_ends[r].end : sink.len;
    const std::int8_t* offset = r < sink.runs ? sink.run_ends[r].offset : sink.state->offset;
    for (std::size_t i = start; i < end; ++i)
      for (int c = 0; c < 3; ++c)
        into[c][i] = static_cast<std::int16_t>(offset[c] +
                                               static_cast<std::int8_t>(sink.samples[i].b[c + 1]));
    start = end;
  }
}

// Minimum, maximum and sum of each channel over `count` of the values from `first`.
static block_stats values_stats(const std::int16_t (&values)[3][overview_batch], std::size_t first,
                                std::size_t count) {
  block_stats s;
  for (std::size_t c = 0; c < 3; ++c) {
    const std::int16_t* v = values[c] + first;
    std::int16_t low = INT16_MAX;
    std::int16_t high = INT16_MIN;
    std::int32_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
      low = std::min(low, v[i]);
      high = std::max(high, v[i]);
      sum += v[i];
    }
    s.channels[c] = {low, high, sum};
  }
  s.count = count;
  return s;
}

// Takes the batch into the envelope's levels and the anchors, then sums it up into the
// overview with `add` (add_batch, or make_room, which may also note a checkpoint).
template <typename Add>
static auto take_batch(view_sink& sink, Add add) {
  recording_view& rec = *sink.rec;
  const overview& o = *sink.inner.result;
  const timeline before = o.clock;
  const std::uint64_t first = o.samples + 1;
  const std::size_t len = sink.inner.len;
  static std::int16_t values[3][overview_batch];
  printed_values(sink.inner, values);
  // Every timed sample of the batch and its time, kept apart from the batch, which summing it
  // up empties, in case a day starts within it.
  static std::uint16_t timed[overview_batch];
  static clock_reading readings[overview_batch];
  const std::size_t timed_count = sink.inner.timed_len;
  for (std::size_t k = 0; k < timed_count; ++k) {
    timed[k] = static_cast<std::uint16_t>(sink.inner.timed[k].slot - sink.inner.samples);
    readings[k] = batch_reading(sink.inner, k);
  }
  const std::uint32_t day = static_cast<std::uint32_t>(std::max<std::int64_t>(1, days(before)));
  std::size_t next_timed = 0;
  for (std::size_t at = 0; at < len;) {
    envelope_level& finest = rec.levels[0];
    const std::uint64_t size = std::uint64_t{1} << finest.shift;
    const auto n =
        static_cast<std::size_t>(std::min<std::uint64_t>(len - at, size - finest.open.count));
    merge_block(finest.open, values_stats(values, at, n));
    while (next_timed < timed_count && timed[next_timed] < at) ++next_timed;
    if (next_timed < timed_count && timed[next_timed] < at + n) {
      const std::uint64_t number = first + timed[next_timed];
      const auto index = static_cast<std::size_t>((number - 1) >> finest.shift);
      if (rec.anchors.size() <= index) rec.anchors.resize(index + 1);
      if (rec.anchors[index].sample == 0) rec.anchors[index] = {number, day, readings[next_timed]};
    }
    at += n;
    if (finest.open.count == size) {
      const block_stats whole = finest.open;
      finest.open = {};
      close_block(rec, 0, whole);
      fold_finest(rec);
    }
  }
  const auto result = add();
  // A day started within the batch: the anchors' days from the clock, stepped as the overview
  // stepped it.
  if (o.clock.next_days != before.next_days) {
    timeline t = before;
    std::size_t k = 0;
    std::size_t a = rec.anchors.size();
    while (a > 0 && (rec.anchors[a - 1].sample >= first || rec.anchors[a - 1].sample == 0)) --a;
    for (; a < rec.anchors.size(); ++a) {
      time_anchor& anchor = rec.anchors[a];
      if (anchor.sample == 0) continue;
      for (; k < timed_count && first + timed[k] <= anchor.sample; ++k) {
        advance_timeline(t, time_of_day(readings[k]), first + timed[k]);
      }
      anchor.day = static_cast<std::uint32_t>(days(t));
    }
  }
  return result;
}

// The sink's operations in the record loop (record_loop.h): the overview sink's, with the
// batch taken into the envelope before it is summed up.
static batch_cursor sink_cursor(view_sink& s) { return sampledump::sink_cursor(s.inner); }
static batch_cursor last_cursor(view_sink& s) { return sampledump::last_cursor(s.inner); }
static void commit(view_sink& s, batch_cursor at) { sampledump::commit(s.inner, at); }
static constexpr std::size_t most_per_record(const view_sink&) { return 1; }
static bool make_room(view_sink& s, const decoder_state& state, std::uint64_t offset) {
  return take_batch(s, [&] { return sampledump::make_room(s.inner, state, offset); });
}
static bool accepts(const view_sink&) { return true; }
static batch_cursor reserve(view_sink& s) {
  if (s.inner.len == overview_batch) take_batch(s, [&] { return (add_batch(s.inner), true); });
  return sink_cursor(s);
}
static void flush_before_wait(byte_stream&, view_sink&, std::size_t) {}
template <typename Source>
static void note_record(view_sink& s, record_kind kind, Source& in, std::uint64_t offset,
                        batch_cursor at) {
  sampledump::note_record(s.inner, kind, in, offset, at);
}
static void note_cut(view_sink& s, std::uint8_t tag, std::uint64_t offset) {
  sampledump::note_cut(s.inner, tag, offset);
}

// Notes a checkpoint; keeps every other one when there are too many, twice as far apart.
static void keep_checkpoint(void* context, const checkpoint& at) {
  view_sink& sink = *static_cast<view_sink*>(context);
  recording_view& rec = *sink.rec;
  rec.checkpoints.push_back(at);
  if (rec.checkpoints.size() <= rec.limits.checkpoints) return;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < rec.checkpoints.size(); i += 2)
    rec.checkpoints[kept++] = rec.checkpoints[i];
  rec.checkpoints.resize(kept);
  rec.checkpoint_every *= 2;
  sink.inner.options.checkpoint_every = rec.checkpoint_every;
}

// Adds what the sink counted beside its batches to the overview, as gather_overview does.
static void finish_sink(view_sink& sink, const byte_stream& in) {
  take_batch(sink, [&] { return (add_batch(sink.inner), true); });
  overview& out = *sink.inner.result;
  if (stray_bytes(out) == 0) out.first_stray = sink.inner.first_stray;
  for (std::size_t kind = 0; kind < 8; ++kind) out.records[kind] += sink.inner.records[kind];
  out.bytes = stream_offset(in);
}

// Takes back the record that the end of the piece cut, the last the loop read: its sample or
// its count. Its bytes wait for the next piece, from `whole` on. What the part of it read did
// to the state needs no undoing: read whole with the next piece, the record writes again
// every field that its part wrote, as every record writes all the fields it carries.
static void take_back_cut(view_sink& sink, decode_run& run, std::size_t& whole) {
  overview_sink& inner = sink.inner;
  const std::uint8_t tag = inner.cut_tag;
  if (tag == tag_sample || tag == tag_timed_sample) {
    --inner.len;
    if (tag == tag_timed_sample) --inner.timed_len;
    inner.state_len = std::min(inner.state_len, inner.len);
    inner.state_timed_len = std::min(inner.state_timed_len, inner.timed_len);
  } else {
    --inner.records[static_cast<std::size_t>(record_kinds[tag])];
  }
  inner.cut = false;
  whole = static_cast<std::size_t>(inner.cut_offset - run.offset);
}

void start_recording(recording_view& rec, memory_limits limits) {
  rec = recording_view{};
  rec.limits = limits;
  rec.levels.resize(1);
  rec.levels[0].shift = 7;
  rec.checkpoint_every = 4096;
  start_overview(rec.whole, {});
  rec.checkpoints.push_back({sizeof header_magic, 0, decoder_state{}, timeline{}});
}

int feed_recording(recording_view& rec, std::size_t size) {
  decode_run& run = rec.run;
  if (rec.header < 0) return rec.header;
  run.pending += size;
  if (rec.header == 0) {
    if (run.pending < sizeof header_magic) return rec.header;
    if (std::memcmp(run.work.data(), header_magic, sizeof header_magic) != 0) {
      rec.header = -1;
      return rec.header;
    }
    rec.header = 1;
    run.pending -= sizeof header_magic;
    std::memmove(run.work.data(), run.work.data() + sizeof header_magic, run.pending);
    run.offset = sizeof header_magic;
  }
  // One sink for every piece: its 24 KiB batch is not cleared, only emptied.
  static view_sink sink;
  sink.rec = &rec;
  sink.inner.result = &rec.whole;
  sink.inner.options = {};
  sink.inner.options.on_checkpoint = keep_checkpoint;
  sink.inner.options.checkpoint_context = &sink;
  sink.inner.options.checkpoint_every = rec.checkpoint_every;
  sink.inner.next_checkpoint = rec.checkpoints.back().samples + rec.checkpoint_every;
  sink.inner.state = &run.state;
  std::fill(std::begin(sink.inner.records), std::end(sink.inner.records), 0);
  sink.inner.first_stray = 0;
  sink.inner.cut = false;
  sink.inner.len = sink.inner.timed_len = sink.inner.runs = 0;
  sink.inner.state_len = sink.inner.state_timed_len = 0;
  memory_source memory;
  open_memory(memory, run.work.data(), run.pending, run.offset);
  decode_records(stream, run.state, sink);  // memory cannot fail to read
  std::size_t whole = run.pending;
  if (sink.inner.cut) take_back_cut(sink, run, whole);
  finish_sink(sink, stream);
  rec.whole.bytes = run.offset + whole;
  std::memmove(run.work.data(), run.work.data() + whole, run.pending - whole);
  run.pending -= whole;
  run.offset += whole;
  return rec.header;
}

void pause_recording(recording_view& rec) {
  const decode_run& run = rec.run;
  if (rec.header == 0) rec.header = -1;
  rec.paused = rec.whole;
  rec.paused.bytes = run.offset + run.pending;
  if (rec.header < 0) {
    rec.paused.bytes = run.pending;
    return;
  }
  if (run.pending == 0) return;
  // The record that the end cuts, read as the tool reads it, into copies.
  memory_source memory;
  open_memory(memory, run.work.data(), run.pending, run.offset);
  decoder_state state = run.state;
  gather_overview(stream, state, rec.paused, {});
}

std::uint64_t sample_count(const recording_view& rec) { return rec.paused.samples; }

// --- views ---

// The day of a timed sample from its time since the recording's first one.
static std::uint32_t day_of(const timeline& clock, time_units elapsed_time) {
  const time_units since_midnight = clock.first + elapsed_time;
  const time_units day = since_midnight >= 0
                             ? since_midnight / units_per_day
                             : -((-since_midnight + units_per_day - 1) / units_per_day);
  return static_cast<std::uint32_t>(std::max<time_units>(1, day + 1));
}

// Groups `blocks` consecutive blocks from `first`, given by `at(i)`, into at most `width`
// columns of whole blocks.
template <typename BlockAt>
static void group_columns(std::uint64_t first, std::uint64_t blocks, int width, BlockAt at,
                          columns& out) {
  const std::uint64_t count = std::min<std::uint64_t>(blocks, static_cast<std::uint64_t>(width));
  for (std::uint64_t j = 0; j < count; ++j) {
    const std::uint64_t begin = first + j * blocks / count;
    const std::uint64_t end = first + (j + 1) * blocks / count;
    block_stats s;
    std::uint64_t first_sample = 0;
    bool timed = false;
    for (std::uint64_t b = begin; b < end; ++b) {
      std::uint64_t number;
      const block_stats part = at(b, number, timed);
      if (part.count == 0) continue;
      if (s.count == 0) first_sample = number;
      merge_block(s, part);
    }
    if (s.count == 0) continue;
    out.first.push_back(static_cast<double>(first_sample));
    out.last.push_back(static_cast<double>(first_sample + s.count - 1));
    for (int c = 0; c < 3; ++c) {
      out.min[c].push_back(static_cast<std::int16_t>(s.channels[c].min));
      out.max[c].push_back(static_cast<std::int16_t>(s.channels[c].max));
      out.mean[c].push_back(static_cast<float>(mean(s.channels[c], s.count)));
    }
    out.timed.push_back(s.count == 1 && timed);
  }
}

bool envelope_columns(const recording_view& rec, std::uint64_t from, std::uint64_t to, int width,
                      columns& out) {
  out = {};
  const std::uint64_t total = rec.whole.samples;
  from = std::max<std::uint64_t>(from, 1);
  to = std::min(to, sample_count(rec));
  if (total == 0 || width <= 0 || from > to) return true;
  const std::uint64_t per_column = (to - from + 1) / static_cast<std::uint64_t>(width);
  if (per_column < (std::uint64_t{1} << rec.levels[0].shift)) return false;
  if (to > total) to = total;  // the paused tail sample: within a column's rounding
  // The coarsest level whose blocks still fit a column: one or two blocks a column.
  std::size_t level = 0;
  while (level + 1 < rec.levels.size() &&
         (std::uint64_t{1} << rec.levels[level + 1].shift) <= per_column)
    ++level;
  const int shift = rec.levels[level].shift;
  const std::uint64_t first_block = (from - 1) >> shift;
  const std::uint64_t last_block = (to - 1) >> shift;
  group_columns(
      first_block, last_block - first_block + 1, width,
      [&](std::uint64_t b, std::uint64_t& number, bool&) {
        number = (b << shift) + 1;
        return block_at(rec, level, static_cast<std::size_t>(b));
      },
      out);
  // A few anchors spread over the range.
  const int finest = rec.levels[0].shift;
  const std::size_t a0 = static_cast<std::size_t>((from - 1) >> finest);
  const std::size_t a1 =
      std::min<std::size_t>(static_cast<std::size_t>((to - 1) >> finest) + 1, rec.anchors.size());
  const std::size_t step = std::max<std::size_t>(1, (a1 > a0 ? a1 - a0 : 0) / 12);
  for (std::size_t i = a0; i < a1; i += step)
    for (std::size_t k = i; k < std::min(i + step, a1); ++k)
      if (rec.anchors[k].sample >= from && rec.anchors[k].sample <= to) {
        out.anchors.push_back(rec.anchors[k]);
        break;
      }
  return true;
}

// The checkpoint with the most samples before sample `sample`.
static const checkpoint& checkpoint_before(const recording_view& rec, std::uint64_t sample) {
  auto after =
      std::upper_bound(rec.checkpoints.begin(), rec.checkpoints.end(), sample,
                       [](std::uint64_t n, const checkpoint& c) { return n <= c.samples; });
  return *(after - 1);  // the first one has no samples before it
}

std::uint64_t start_stretch(const recording_view& rec, stretch& s, std::uint64_t from,
                            std::uint64_t to) {
  s.from = std::max<std::uint64_t>(from, 1);
  s.to = std::max(to, s.from);
  s.start = checkpoint_before(rec, s.from);
  s.offset = s.start.offset;
  s.complete = false;
  s.decoded = {};
  return s.offset;
}

bool decode_stretch(stretch& s, const unsigned char* bytes, std::size_t size, bool at_end) {
  overview_options options;
  options.from = s.from;
  options.to = s.to;
  options.columns = column_limit;
  options.most_events = 0;
  start_overview(s.decoded, options);
  resume_overview(s.decoded, s.start);
  memory_source memory;
  open_memory(memory, bytes, size, s.offset);
  decoder_state state = s.start.state;
  gather_overview(stream, state, s.decoded, options);
  // Sample `to` is whole when another sample came after it, or the file ended.
  s.complete = at_end || s.decoded.samples > s.to;
  return s.complete;
}

bool stretch_columns(const stretch& s, std::uint64_t from, std::uint64_t to, int width,
                     columns& out) {
  out = {};
  const column_envelope& env = s.decoded.envelope;
  if (env.columns.empty() || width <= 0) return true;
  from = std::max(from, env.from);
  to = std::min(to, env.columns.back().first + env.columns.back().count - 1);
  if (from > to) return true;
  const std::uint64_t span = to - from + 1;
  const std::uint64_t per_column =
      std::max<std::uint64_t>(1, span / static_cast<std::uint64_t>(width));
  if (env.width > per_column) return false;
  const std::uint64_t first = (from - env.from) / env.width;
  const std::uint64_t last = (to - env.from) / env.width;
  group_columns(
      first, last - first + 1, width,
      [&](std::uint64_t i, std::uint64_t& number, bool& timed) {
        const sample_column& c = env.columns[static_cast<std::size_t>(i)];
        block_stats b;
        for (int k = 0; k < 3; ++k) b.channels[k] = c.channels[k];
        b.count = c.count;
        number = c.first;
        timed = c.first_time.sample != 0;
        return b;
      },
      out);
  const std::uint64_t step = std::max<std::uint64_t>(1, (last - first + 1) / 12);
  for (std::uint64_t i = first; i <= last; i += step)
    for (std::uint64_t k = i; k < std::min(i + step, last + 1); ++k) {
      const timed_mark& mark = env.columns[static_cast<std::size_t>(k)].first_time;
      if (mark.sample >= from && mark.sample <= to) {
        out.anchors.push_back({mark.sample, day_of(s.decoded.clock, mark.elapsed), mark.reading});
        break;
      }
    }
  return true;
}

// A timed sample's time since 00:00 of day 1.
static time_units time_since_day_one(std::uint32_t day, const clock_reading& reading) {
  return (time_units{day} - 1) * units_per_day + time_of_day(reading);
}

bool find_time(const recording_view& rec, time_units target, std::uint64_t& from,
               std::uint64_t& to) {
  const std::vector<time_anchor>& a = rec.anchors;
  std::size_t i = 0;
  while (i < a.size() && (a[i].sample == 0 || time_since_day_one(a[i].day, a[i].reading) < target))
    ++i;
  // An earlier block's later timed samples may be late enough too: from the last anchor
  // before this one on; past the last anchor, to the end.
  std::size_t before = i;
  while (before > 0 && a[before - 1].sample == 0) --before;
  from = before > 0 ? a[before - 1].sample : 1;
  to = i < a.size() ? a[i].sample : sample_count(rec);
  return from <= to && sample_count(rec) > 0;
}

std::uint64_t stretch_find_time(const stretch& s, time_units target) {
  // Each column's first timed sample: all of them where the columns are one sample wide.
  for (const sample_column& c : s.decoded.envelope.columns) {
    const timed_mark& mark = c.first_time;
    if (mark.sample != 0 &&
        time_since_day_one(day_of(s.decoded.clock, mark.elapsed), mark.reading) >= target)
      return mark.sample;
  }
  return 0;
}

std::string stretch_line(const stretch& s, std::uint64_t sample) {
  const column_envelope& env = s.decoded.envelope;
  if (env.width != 1 || sample < env.from || sample - env.from >= env.columns.size()) return {};
  const sample_column& c = env.columns[static_cast<std::size_t>(sample - env.from)];
  // A state that prints this sample: each value split into an offset and a sample that add up
  // to it (v / 2 and v - v / 2 both fit a signed byte for every value from -256 to 254).
  decoder_state state;
  for (int k = 0; k < 3; ++k) {
    const int v = c.channels[k].min;
    state.offset[k] = static_cast<std::int8_t>(v / 2);
    state.sample[k] = static_cast<std::int8_t>(v - v / 2);
  }
  const bool timed = c.first_time.sample == sample;
  state.hour = c.first_time.reading.hour;
  state.minute = c.first_time.reading.minute;
  state.second = c.first_time.reading.second;
  state.subsecond = c.first_time.reading.subsecond;
  char text[line_room];
  char* end = timed ? print_timed_line(text, state) : print_untimed_line(text, state);
  return std::string(text, static_cast<std::size_t>(end - text));
}

std::string summary_json(const recording_view& rec, const std::string& path) {
  std::string out;
  append_overview_json(out, path, rec.paused);
  return out;
}

}  // namespace sampledump::view
