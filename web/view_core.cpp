#include "view_core.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "record/byte_stream.h"
#include "record/format.h"
#include "record_loop.h"
#include "sample_line.h"

namespace sampledump::view {

// One decode runs at a time in the page's worker: they share the stream and the row buffer.
static byte_stream stream;
static constexpr std::size_t row_batch = 8192;
static sample_row row_buffer[row_batch];

// A byte source over memory.
struct memory_source {
  const unsigned char* at;
  std::size_t left;
  std::size_t served = 0;
};

static std::ptrdiff_t read_memory(void* context, unsigned char* into, std::size_t capacity) {
  memory_source& m = *static_cast<memory_source*>(context);
  const std::size_t n = std::min(capacity, m.left);
  std::memcpy(into, m.at, n);
  m.at += n;
  m.left -= n;
  m.served += n;
  return static_cast<std::ptrdiff_t>(n);
}

// Runs the record loop over `size` bytes, which end the data as the end of a file does, and
// hands the rows to `sink` in batches: sink.room(run) says how many rows it takes next (0 to
// stop early), sink.take(run, rows, count, offset) gets them with the byte offset just after
// the last one's record. Returns false when the sink stopped the loop early.
template <typename Sink>
static bool decode_bytes(decode_run& run, const unsigned char* bytes, std::size_t size,
                         Sink& sink) {
  memory_source memory{bytes, size};
  open_stream(stream, {read_memory, &memory, nullptr});
  for (;;) {
    const std::size_t room = std::min(sink.room(run), row_batch);
    if (room == 0) return false;
    row_sink out{row_buffer, room, 0};
    fill_rows(stream, run.state, out);  // memory cannot fail to read
    run.samples += out.len;
    sink.take(run, row_buffer, out.len, run.offset + memory.served - (stream.len - stream.pos));
    if (stream.eof) return true;
  }
}

unsigned char* piece_room(decode_run& run, std::size_t size) {
  if (run.work.size() < run.pending + size) run.work.resize(run.pending + size);
  return run.work.data() + run.pending;
}

// Takes `size` new bytes and decodes every whole record, counting records by tag; the bytes
// of a record cut by the end stay for the next piece.
// The length of the whole records at the start of `bytes`, counted by tag into `records`.
static std::size_t whole_records(const unsigned char* bytes, std::size_t size,
                                 std::uint64_t* records) {
  std::size_t whole = 0;
  while (whole < size) {
    const std::size_t length = 1 + body_lengths[bytes[whole]];
    if (length > size - whole) break;
    ++records[bytes[whole]];
    whole += length;
  }
  return whole;
}

template <typename Sink>
static void feed_run(decode_run& run, std::size_t size, Sink& sink) {
  const std::size_t end = run.pending + size;
  const unsigned char* bytes = run.work.data();
  const std::size_t whole = whole_records(bytes, end, run.records);
  decode_bytes(run, bytes, whole, sink);
  std::memmove(run.work.data(), bytes + whole, end - whole);
  run.pending = end - whole;
  run.offset += whole;
}

// --- the envelope ---

static void add_sample(channel_stats& s, int v0, int v1, int v2) {
  const int v[3] = {v0, v1, v2};
  for (int c = 0; c < 3; ++c) {
    if (s.count == 0 || v[c] < s.min[c]) s.min[c] = v[c];
    if (s.count == 0 || v[c] > s.max[c]) s.max[c] = v[c];
    s.sum[c] += v[c];
  }
  ++s.count;
}

// The stats of `count` rows, at least one and at most 2^23, so the sums fit 32 bits.
static channel_stats block_of(const sample_row* rows, std::size_t count) {
  // Speed: 32-bit sums and the three channels side by side in one pass over the rows.
  int min0 = rows[0].v0, min1 = rows[0].v1, min2 = rows[0].v2;
  int max0 = min0, max1 = min1, max2 = min2;
  std::int32_t sum0 = 0, sum1 = 0, sum2 = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const int v0 = rows[i].v0, v1 = rows[i].v1, v2 = rows[i].v2;
    min0 = std::min(min0, v0), max0 = std::max(max0, v0), sum0 += v0;
    min1 = std::min(min1, v1), max1 = std::max(max1, v1), sum1 += v1;
    min2 = std::min(min2, v2), max2 = std::max(max2, v2), sum2 += v2;
  }
  channel_stats s;
  s.min[0] = min0, s.min[1] = min1, s.min[2] = min2;
  s.max[0] = max0, s.max[1] = max1, s.max[2] = max2;
  s.sum[0] = sum0, s.sum[1] = sum1, s.sum[2] = sum2;
  s.count = count;
  return s;
}

static void merge_stats(channel_stats& into, const channel_stats& from) {
  if (from.count == 0) return;
  for (int c = 0; c < 3; ++c) {
    if (into.count == 0 || from.min[c] < into.min[c]) into.min[c] = from.min[c];
    if (into.count == 0 || from.max[c] > into.max[c]) into.max[c] = from.max[c];
    into.sum[c] += from.sum[c];
  }
  into.count += from.count;
}

static std::size_t block_count(const envelope_level& level) { return level.min[0].size(); }

// Block `i` of a level as stats; the block just after the whole ones is the open block, with
// every finer level's open block and the paused tail sample folded in.
static channel_stats block_stats(const recording_view& rec, std::size_t level, std::size_t i) {
  const envelope_level& l = rec.levels[level];
  channel_stats s;
  if (i < block_count(l)) {
    const std::uint64_t size = std::uint64_t{1} << l.shift;
    for (int c = 0; c < 3; ++c) {
      s.min[c] = l.min[c][i];
      s.max[c] = l.max[c][i];
      s.sum[c] = std::llround(static_cast<double>(l.mean[c][i]) * static_cast<double>(size));
    }
    s.count = size;
    return s;
  }
  for (std::size_t k = 0; k <= level; ++k) merge_stats(s, rec.levels[k].open);
  if (rec.tail) add_sample(s, rec.tail_row.v0, rec.tail_row.v1, rec.tail_row.v2);
  return s;
}

// Appends a whole block to a level, and carries it up into the next level's open block.
static void close_block(recording_view& rec, std::size_t level, const channel_stats& block) {
  if (level == rec.levels.size()) {
    envelope_level next;
    next.shift = rec.levels.back().shift + 1;
    rec.levels.push_back(std::move(next));
  }
  envelope_level& l = rec.levels[level];
  for (int c = 0; c < 3; ++c) {
    l.min[c].push_back(static_cast<std::int16_t>(block.min[c]));
    l.max[c].push_back(static_cast<std::int16_t>(block.max[c]));
    l.mean[c].push_back(
        static_cast<float>(static_cast<double>(block.sum[c]) / static_cast<double>(block.count)));
  }
  // A level is started only once its finer level has two blocks, so the coarsest level always
  // holds at least two: the whole recording never needs fewer columns than that.
  if (block_count(l) < 2 && level + 1 == rec.levels.size()) return;
  if (level + 1 == rec.levels.size()) {
    // Start the next level from the two blocks this level holds.
    channel_stats pair = block_stats(rec, level, 0);
    merge_stats(pair, block);
    close_block(rec, level + 1, pair);
    return;
  }
  envelope_level& up = rec.levels[level + 1];
  merge_stats(up.open, block);
  if (up.open.count == (std::uint64_t{1} << up.shift)) {
    const channel_stats whole = up.open;
    up.open = {};
    close_block(rec, level + 1, whole);
  }
}

// Drops the finest level once it holds too many blocks: the next level becomes the finest, and
// the anchors keep the first of each pair.
static void fold_finest(recording_view& rec) {
  if (block_count(rec.levels[0]) <= rec.limits.finest_blocks || rec.levels.size() < 2) return;
  channel_stats open = rec.levels[0].open;
  merge_stats(open, rec.levels[1].open);
  rec.levels.erase(rec.levels.begin());
  rec.levels[0].open = open;
  std::vector<time_anchor> folded;
  folded.reserve(rec.anchors.size() / 2 + 1);
  for (std::size_t i = 0; i < rec.anchors.size(); i += 2) {
    const bool first_has = rec.anchors[i].sample != UINT64_MAX;
    folded.push_back(first_has || i + 1 == rec.anchors.size() ? rec.anchors[i]
                                                              : rec.anchors[i + 1]);
  }
  rec.anchors.swap(folded);
}

// A timed sample's time of day in ten-thousandths of a second.
static std::int64_t ticks_of_day(const sample_row& row) {
  return ((row.hour * std::int64_t{60} + row.minute) * 60 + row.second) * 10000 + row.subsecond;
}

static time_anchor anchor_of(const sample_row& row, std::uint64_t sample, std::uint32_t day) {
  return {sample, day, row.subsecond, row.hour, row.minute, row.second};
}

// A timed sample moves the clock on: a time more than half a day earlier than the last
// starts the next day; a smaller step back is an anomaly.
static void clock_tick(clock_state& clock, const sample_row& row, const decoder_state& state) {
  constexpr std::int64_t half_day = 43200 * std::int64_t{10000};
  const std::int64_t now = ticks_of_day(row);
  if (clock.any && now < clock.last - half_day) ++clock.day;
  if (clock.any && now < clock.last && now >= clock.last - half_day) ++clock.anomalies;
  const std::int64_t ticks = (clock.day - 1) * 2 * half_day + now;
  if (!clock.any) {
    clock.first_ticks = ticks;
    clock.first = state;
  }
  clock.any = true;
  clock.last = now;
  clock.last_ticks = ticks;
  clock.latest = state;
}

// The main pass's sink: rows into the envelope, the totals and the clock, a checkpoint every
// `checkpoint_every` samples.
struct envelope_sink {
  recording_view& rec;

  std::size_t room(const decode_run& run) const {
    return rec.checkpoint_every - run.samples % rec.checkpoint_every;
  }

  void take(decode_run& run, const sample_row* rows, std::size_t count, std::uint64_t offset) {
    const std::uint64_t first = run.samples - count;
    for (std::size_t i = 0; i < count;) {
      // Speed: the rows that fall into one block are summed in locals, in one tight loop.
      envelope_level& finest = rec.levels[0];
      const std::uint64_t size = std::uint64_t{1} << finest.shift;
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(count - i, size - finest.open.count));
      channel_stats part = block_of(rows + i, n);
      for (std::size_t k = i; k < i + n; ++k)
        if (rows[k].timed) add_timed(rows[k], first + k);
      merge_stats(finest.open, part);
      merge_stats(rec.totals, part);
      i += n;
      if (finest.open.count == size) {
        const channel_stats whole = finest.open;
        finest.open = {};
        close_block(rec, 0, whole);
        fold_finest(rec);
      }
    }
    if (count && run.samples % rec.checkpoint_every == 0) add_checkpoint(run, offset);
  }

  // Moves the clock on, and anchors the block's first timed sample.
  void add_timed(const sample_row& row, std::uint64_t sample) {
    ++rec.timed;
    decoder_state line{};  // the fields of the state that a time prefix prints
    line.hour = row.hour;
    line.minute = row.minute;
    line.second = row.second;
    line.subsecond = row.subsecond;
    clock_tick(rec.clock, row, line);
    const std::size_t index = static_cast<std::size_t>(sample >> rec.levels[0].shift);
    if (rec.anchors.size() <= index) rec.anchors.resize(index + 1, {UINT64_MAX});
    if (rec.anchors[index].sample == UINT64_MAX)
      rec.anchors[index] = anchor_of(row, sample, rec.clock.day);
  }

  void add_checkpoint(const decode_run& run, std::uint64_t offset) {
    const clock_state& clock = rec.clock;
    rec.checkpoints.push_back({offset, run.samples, run.state, clock.any, clock.day, clock.last});
    if (rec.checkpoints.size() <= rec.limits.checkpoints) return;
    // Keep every other one: the checkpoints stay evenly spaced, twice as far apart.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < rec.checkpoints.size(); i += 2)
      rec.checkpoints[kept++] = rec.checkpoints[i];
    rec.checkpoints.resize(kept);
    rec.checkpoint_every *= 2;
  }
};

void start_recording(recording_view& rec, memory_limits limits) {
  rec = recording_view{};
  rec.limits = limits;
  rec.levels.resize(1);
  rec.levels[0].shift = 7;
  rec.checkpoint_every = 4096;
  rec.checkpoints.push_back({sizeof header_magic, 0, decoder_state{}});
}

int feed_recording(recording_view& rec, std::size_t size) {
  decode_run& run = rec.run;
  rec.cut = rec.tail = false;
  if (rec.header < 0) return rec.header;
  if (rec.header == 0) {
    run.pending += size;
    size = 0;
    if (run.pending < sizeof header_magic) return rec.header;
    if (std::memcmp(run.work.data(), header_magic, sizeof header_magic) != 0) {
      rec.header = -1;
      return rec.header;
    }
    rec.header = 1;
    run.pending -= sizeof header_magic;
    std::memmove(run.work.data(), run.work.data() + sizeof header_magic, run.pending);
    run.offset = sizeof header_magic;
    size = run.pending;
    run.pending = 0;
  }
  envelope_sink sink{rec};
  feed_run(run, size, sink);
  return rec.header;
}

// Takes the one row a cut record may give.
struct tail_sink {
  bool got = false;
  sample_row row{};
  std::size_t room(const decode_run&) const { return 1; }
  void take(decode_run&, const sample_row* rows, std::size_t count, std::uint64_t) {
    if (count) got = true, row = rows[0];
  }
};

void pause_recording(recording_view& rec) {
  if (rec.header == 0) {
    rec.header = -1;
    return;
  }
  rec.cut = rec.tail = false;
  const decode_run& run = rec.run;
  if (rec.header < 0 || run.pending == 0) return;
  rec.cut = true;
  rec.cut_tag = run.work[0];
  decode_run copy;
  copy.state = run.state;
  tail_sink sink;
  decode_bytes(copy, run.work.data(), run.pending, sink);
  rec.tail = sink.got;
  rec.tail_row = sink.row;
  rec.tail_state = copy.state;
}

std::uint64_t sample_count(const recording_view& rec) { return rec.run.samples + rec.tail; }

std::uint64_t finest_block(const recording_view& rec) {
  return std::uint64_t{1} << rec.levels[0].shift;
}

bool envelope_columns(const recording_view& rec, std::uint64_t from, std::uint64_t to, int width,
                      columns& out) {
  out = {};
  const std::uint64_t total = sample_count(rec);
  if (total == 0 || width <= 0) return true;
  to = std::min(to, total - 1);
  if (from > to) return true;
  const std::uint64_t span = to - from + 1;
  const std::uint64_t per_column = span / static_cast<std::uint64_t>(width);
  if (per_column < finest_block(rec)) return false;
  // The coarsest level whose blocks still fit a column: between one and two blocks a column.
  std::size_t level = 0;
  while (level + 1 < rec.levels.size() &&
         (std::uint64_t{1} << rec.levels[level + 1].shift) <= per_column)
    ++level;
  const int shift = rec.levels[level].shift;
  const std::uint64_t first_block = from >> shift;
  const std::uint64_t last_block = to >> shift;
  const std::uint64_t blocks = last_block - first_block + 1;
  const std::uint64_t count = std::min<std::uint64_t>(blocks, static_cast<std::uint64_t>(width));
  for (std::uint64_t j = 0; j < count; ++j) {
    const std::uint64_t begin = first_block + j * blocks / count;
    const std::uint64_t end = first_block + (j + 1) * blocks / count;
    channel_stats s;
    for (std::uint64_t b = begin; b < end; ++b)
      merge_stats(s, block_stats(rec, level, static_cast<std::size_t>(b)));
    if (s.count == 0) continue;
    out.first.push_back(static_cast<double>(begin << shift));
    out.last.push_back(static_cast<double>((begin << shift) + s.count - 1));
    for (int c = 0; c < 3; ++c) {
      out.min[c].push_back(static_cast<std::int16_t>(s.min[c]));
      out.max[c].push_back(static_cast<std::int16_t>(s.max[c]));
      out.mean[c].push_back(
          static_cast<float>(static_cast<double>(s.sum[c]) / static_cast<double>(s.count)));
    }
  }
  return true;
}

std::vector<time_anchor> anchors_in(const recording_view& rec, std::uint64_t from, std::uint64_t to,
                                    int count) {
  std::vector<time_anchor> found;
  const int shift = rec.levels[0].shift;
  const std::size_t first = static_cast<std::size_t>(from >> shift);
  const std::size_t last = std::min(static_cast<std::size_t>(to >> shift) + 1, rec.anchors.size());
  if (first >= last || count <= 0) return found;
  const std::size_t step =
      std::max<std::size_t>(1, (last - first) / static_cast<std::size_t>(count));
  for (std::size_t i = first; i < last; i += step) {
    // The first anchor from here within the step.
    for (std::size_t k = i; k < std::min(i + step, last); ++k) {
      const time_anchor& a = rec.anchors[k];
      if (a.sample != UINT64_MAX && a.sample >= from && a.sample <= to) {
        found.push_back(a);
        break;
      }
    }
  }
  return found;
}

const checkpoint& checkpoint_before(const recording_view& rec, std::uint64_t sample) {
  auto after = std::upper_bound(rec.checkpoints.begin(), rec.checkpoints.end(), sample,
                                [](std::uint64_t s, const checkpoint& c) { return s < c.sample; });
  return *(after - 1);  // the first one is at sample 0
}

// A stretch's sink: keeps the rows from `from` on and stops right after `to`.
struct stretch_sink {
  stretch& s;
  std::size_t room(const decode_run& run) const {
    return run.samples > s.to ? 0 : static_cast<std::size_t>(s.to + 1 - run.samples);
  }
  void take(decode_run& run, const sample_row* rows, std::size_t count, std::uint64_t) {
    const std::uint64_t first = run.samples - count;
    for (std::size_t i = 0; i < count; ++i) {
      const sample_row& row = rows[i];
      if (row.timed) clock_tick(s.clock, row, s.run.state);
      if (first + i < s.from) continue;
      s.rows.push_back(row);
      if (row.timed) s.times.push_back(anchor_of(row, first + i, s.clock.day));
    }
  }
};

std::uint64_t start_stretch(const recording_view& rec, stretch& s, std::uint64_t from,
                            std::uint64_t to) {
  const checkpoint& start = checkpoint_before(rec, from);
  s.run = decode_run{};
  s.run.state = start.state;
  s.run.offset = start.offset;
  s.run.samples = start.sample;
  s.from = from;
  s.to = to;
  s.rows.clear();
  s.rows.reserve(static_cast<std::size_t>(to - from + 1));
  s.times.clear();
  s.clock = {};
  s.clock.any = start.clock_any;
  s.clock.day = start.day;
  s.clock.last = start.clock_last;
  s.ended = false;
  return start.offset;
}

bool feed_stretch(stretch& s, std::size_t size) {
  stretch_sink sink{s};
  feed_run(s.run, size, sink);
  return s.run.samples > s.to;
}

void end_stretch(stretch& s) {
  s.ended = true;
  if (s.run.pending == 0 || s.run.samples > s.to) return;
  stretch_sink sink{s};
  decode_bytes(s.run, s.run.work.data(), s.run.pending, sink);
  s.run.pending = 0;
}

void stretch_columns(const stretch& s, std::uint64_t from, std::uint64_t to, int width,
                     columns& out) {
  out = {};
  if (s.rows.empty() || width <= 0) return;
  from = std::max(from, s.from);
  to = std::min(to, s.from + s.rows.size() - 1);
  if (from > to) return;
  const std::uint64_t span = to - from + 1;
  const std::uint64_t count = std::min<std::uint64_t>(span, static_cast<std::uint64_t>(width));
  for (std::uint64_t j = 0; j < count; ++j) {
    const std::uint64_t begin = from + j * span / count;
    const std::uint64_t end = from + (j + 1) * span / count;
    channel_stats c;
    for (std::uint64_t i = begin; i < end; ++i) {
      const sample_row& row = s.rows[static_cast<std::size_t>(i - s.from)];
      add_sample(c, row.v0, row.v1, row.v2);
    }
    out.first.push_back(static_cast<double>(begin));
    out.last.push_back(static_cast<double>(end - 1));
    for (int k = 0; k < 3; ++k) {
      out.min[k].push_back(static_cast<std::int16_t>(c.min[k]));
      out.max[k].push_back(static_cast<std::int16_t>(c.max[k]));
      out.mean[k].push_back(
          static_cast<float>(static_cast<double>(c.sum[k]) / static_cast<double>(c.count)));
    }
    out.timed.push_back(end - begin == 1 && s.rows[static_cast<std::size_t>(begin - s.from)].timed);
  }
}

std::vector<time_anchor> stretch_anchors(const stretch& s, std::uint64_t from, std::uint64_t to,
                                         int count) {
  std::vector<time_anchor> found;
  if (count <= 0 || from > to) return found;
  const std::uint64_t step =
      std::max<std::uint64_t>(1, (to - from + 1) / static_cast<std::uint64_t>(count));
  auto at = std::lower_bound(s.times.begin(), s.times.end(), from,
                             [](const time_anchor& a, std::uint64_t n) { return a.sample < n; });
  for (std::uint64_t mark = from; mark <= to && at != s.times.end(); mark += step) {
    at = std::lower_bound(at, s.times.end(), mark,
                          [](const time_anchor& a, std::uint64_t n) { return a.sample < n; });
    if (at == s.times.end() || at->sample > to) break;
    if (at->sample < mark + step) found.push_back(*at);
  }
  return found;
}

std::string line_text(const sample_row& row) {
  // A state that prints this row: each value split into an offset and a sample that add up
  // to it (v / 2 and v - v / 2 both fit a signed byte for every value from -256 to 254).
  decoder_state state;
  state.hour = row.hour;
  state.minute = row.minute;
  state.second = row.second;
  state.subsecond = row.subsecond;
  const int values[3] = {row.v0, row.v1, row.v2};
  for (int c = 0; c < 3; ++c) {
    state.offset[c] = static_cast<std::int8_t>(values[c] / 2);
    state.sample[c] = static_cast<std::int8_t>(values[c] - values[c] / 2);
  }
  char text[line_room];
  char* end = row.timed ? print_timed_line(text, state) : print_untimed_line(text, state);
  return std::string(text, static_cast<std::size_t>(end - text));
}

std::string time_text(const decoder_state& state) {
  char text[line_room];
  char* end = print_time_prefix(text, state);
  return std::string(text, static_cast<std::size_t>(end - 1 - text));
}

std::string time_text(const time_anchor& anchor) {
  decoder_state state;
  state.hour = anchor.hour;
  state.minute = anchor.minute;
  state.second = anchor.second;
  state.subsecond = anchor.subsecond;
  return time_text(state);
}

// --- the summary ---

// The shortest decimal text that reads back as the same double (%g, digits added until it
// does), so the same value prints the same wherever it is computed.
static void append_number(std::string& out, double value) {
  char text[40];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  out += text;
}

static void append_number(std::string& out, std::uint64_t value) {
  char text[24];
  const auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

// A JSON string: quotes, backslashes and control characters escaped.
static void append_string(std::string& out, const std::string& text) {
  out += '"';
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      static const char hex[] = "0123456789abcdef";
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

std::string summary_json(const recording_view& rec, const std::string& path) {
  std::string out = "{\"path\":";
  append_string(out, path);
  const std::uint64_t bytes = rec.header == 1 ? rec.run.offset + rec.run.pending : rec.run.pending;
  out += ",\"bytes\":";
  append_number(out, bytes);
  std::uint64_t records[256];
  std::copy(std::begin(rec.run.records), std::end(rec.run.records), records);
  if (rec.cut) ++records[rec.cut_tag];
  out += ",\"records\":{";
  std::uint64_t stray = 0;
  for (int tag = 0; tag < 256; ++tag)
    if (body_length(static_cast<unsigned char>(tag)) == 0) stray += records[tag];
  for (const record_layout& layout : record_layouts) {
    out += '"';
    out += static_cast<char>(layout.tag);
    out += "\":";
    append_number(out, records[layout.tag]);
    out += ',';
  }
  out += "\"stray\":";
  append_number(out, stray);
  out += "},\"samples\":";
  append_number(out, sample_count(rec));
  channel_stats totals = rec.totals;
  clock_state clock = rec.clock;
  std::uint64_t timed = rec.timed;
  if (rec.tail) {
    add_sample(totals, rec.tail_row.v0, rec.tail_row.v1, rec.tail_row.v2);
    if (rec.tail_row.timed) {
      ++timed;
      clock_tick(clock, rec.tail_row, rec.tail_state);
    }
  }
  out += ",\"timed_samples\":";
  append_number(out, timed);
  out += ",\"cut_record\":";
  if (rec.cut) {
    out += "{\"tag\":";
    append_string(out, std::string(1, static_cast<char>(rec.cut_tag)));
    out += ",\"offset\":";
    append_number(out, rec.run.offset);
    out += '}';
  } else {
    out += "null";
  }
  out += ",\"first_time\":";
  if (clock.any)
    append_string(out, time_text(clock.first));
  else
    out += "null";
  out += ",\"last_time\":";
  if (clock.any)
    append_string(out, time_text(clock.latest));
  else
    out += "null";
  out += ",\"days\":";
  append_number(out, std::uint64_t{clock.any ? clock.day : 0});
  out += ",\"elapsed_seconds\":";
  if (clock.any)
    append_number(out, static_cast<double>(clock.last_ticks - clock.first_ticks) / 10000);
  else
    out += "null";
  out += ",\"channels\":[";
  for (int c = 0; c < 3; ++c) {
    if (c) out += ',';
    if (totals.count == 0) {
      out += "null";
      continue;
    }
    out += "{\"min\":";
    append_number(out, static_cast<double>(totals.min[c]));
    out += ",\"max\":";
    append_number(out, static_cast<double>(totals.max[c]));
    out += ",\"mean\":";
    append_number(out, static_cast<double>(totals.sum[c]) / static_cast<double>(totals.count));
    out += '}';
  }
  out += "],\"anomalies\":";
  append_number(out, clock.anomalies);
  out += '}';
  return out;
}

}  // namespace sampledump::view
