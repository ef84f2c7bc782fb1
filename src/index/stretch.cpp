/*
 * Decodes a range of samples again from an earlier checkpoint, then answers queries on the result.
 * start_stretch picks the checkpoint and the file offset; the bytes read from there go to
 * decode_stretch, which fills an envelope and, when its columns are wider than one sample, a list
 * of single values. The queries after it only read what was decoded: rows, times and the nearest
 * timed sample need one sample a column, while stretch_columns also serves wider ones.
 */
#include "index/stretch.h"

#include <algorithm>
#include <iterator>

#include "index/memory_source.h"
#include "index/pixel_grid.h"
#include "sinks/row_sink.h"

namespace sampledump {

std::uint64_t start_stretch(const recording_index& rec, stretch& s, std::uint64_t from,
                            std::uint64_t to) {
  // Samples count from 1, and checkpoint_before(0) would step back past the first checkpoint.
  s.from = std::max<std::uint64_t>(from, 1);
  s.to = std::max(to, s.from);
  s.start = checkpoint_before(rec, s.from);
  s.offset = s.start.offset;
  s.complete = false;
  s.decoded = {};
  s.values.clear();
  return s.offset;
}

// Decodes the stretch's bytes again into rows, keeping the values of samples from..to.
static void keep_values(stretch& s, const unsigned char* bytes, std::size_t size) {
  static sample_row rows[4096];
  s.values.clear();
  memory_source memory;
  byte_stream& stream = open_memory(memory, bytes, size, s.offset);
  decoder_state state = s.start.state;
  std::uint64_t sample = s.start.samples;
  const std::uint64_t last = std::min(s.to, s.decoded.samples);
  // The test also keeps the unsigned subtraction from wrapping when the bytes ended before `from`.
  if (last >= s.from) s.values.reserve(static_cast<std::size_t>(3 * (last - s.from + 1)));
  for (;;) {
    row_sink sink{rows, std::size(rows), 0};
    fill_rows(stream, state, sink);  // memory cannot fail to read
    // Rows before `from` are counted but not kept: from a checkpoint with 4096 samples before it,
    // a stretch from 5001 skips 904 rows.
    for (std::size_t i = 0; i < sink.len && sample < s.to; ++i)
      if (++sample >= s.from) s.values.insert(s.values.end(), {rows[i].v0, rows[i].v1, rows[i].v2});
    if (stream.eof || sample >= s.to) return;
  }
}

// Each call starts over from the checkpoint, so when more bytes are needed, pass all of them again
// from s.offset, not just the new ones.
bool decode_stretch(stretch& s, const unsigned char* bytes, std::size_t size, bool at_end) {
  overview_options options;
  options.from = s.from;
  options.to = s.to;
  options.columns = column_limit;
  options.most_events = 0;
  start_overview(s.decoded, options);
  resume_overview(s.decoded, s.start);
  memory_source memory;
  byte_stream& stream = open_memory(memory, bytes, size, s.offset);
  decoder_state state = s.start.state;
  gather_overview(stream, state, s.decoded, options);
  // Sample `to` is whole when another sample came after it, or the file ended.
  s.complete = at_end || s.decoded.samples > s.to;
  if (s.decoded.envelope.width > 1) keep_values(s, bytes, size);
  return s.complete;
}

// Sets `column`'s samples and channels to exactly those of pixel `px`, from the values.
static void take_values(const stretch& s, const pixel_grid& grid, std::uint64_t px,
                        sample_column& column) {
  const auto [a, b] = blocks_in(grid, grid.from, 1, grid.count, px);
  column.first = grid.from + a;
  column.count = b - a;
  for (channel_stats& c : column.channels) c = {};
  // Three values a sample, counted from s.from: with s.from 1000 and a column starting at 1220,
  // reading starts at index 660.
  const std::int16_t* v = s.values.data() + 3 * (column.first - s.from);
  for (std::uint64_t n = a; n < b; ++n, v += 3)
    for (int c = 0; c < 3; ++c) add_value(column.channels[c], v[c]);
}

bool stretch_columns(const stretch& s, std::uint64_t from, std::uint64_t to, int pixels,
                     column_view& out) {
  out.columns.clear();
  out.marks.clear();
  out.first = s.decoded.clock.first;
  const column_envelope& env = s.decoded.envelope;
  if (env.columns.empty() || pixels <= 0) return true;
  from = std::max(from, env.from);
  to = std::min(to, env.columns.back().first + env.columns.back().count - 1);
  if (from > to) return true;
  // The quotient below is whole samples per pixel: 10000 samples on 1000 pixels accept columns up
  // to 10 wide.
  const pixel_grid grid{from, to - from + 1, static_cast<std::uint64_t>(pixels)};
  // Fewer samples than pixels: each sample a column of its own, where its pixel is.
  if (env.width > std::max<std::uint64_t>(1, grid.count / grid.pixels)) return false;
  // Kept values replace the merged sums only if they reach `to`; 3000 values from sample 1 cover
  // up to 1000.
  const bool exact = env.width > 1 && to < s.from + s.values.size() / 3;
  for (std::uint64_t px = 0; px < grid.pixels; ++px) {
    const auto [a, b] = blocks_in(grid, env.from, env.width, env.columns.size(), px);
    if (a >= b) continue;
    sample_column column = env.columns[static_cast<std::size_t>(a)];
    for (std::uint64_t k = a + 1; k < b; ++k)
      merge_into(column, env.columns[static_cast<std::size_t>(k)]);
    if (exact) take_values(s, grid, px, column);
    out.columns.push_back(column);
  }
  // A fault of the clock at the view's first sample is a step from a sample out of view: the
  // view counts the faults between its samples, as a range does (sampledump-info --from --to).
  if (env.width == 1 && !out.columns.empty()) {
    // Subtracted, not zeroed: the front column may merge several samples, whose other faults still
    // count.
    const sample_column& first = env.columns[static_cast<std::size_t>(from - env.from)];
    out.columns.front().gaps -= first.gaps;
    out.columns.front().step_backs -= first.step_backs;
  }
  mark_columns(out);
  return true;
}

bool stretch_row(const stretch& s, std::uint64_t sample, sample_row& row) {
  const column_envelope& env = s.decoded.envelope;
  if (env.width != 1 || sample < env.from || sample - env.from >= env.columns.size()) return false;
  // A column of one sample: each channel's minimum is its value.
  const sample_column& c = env.columns[static_cast<std::size_t>(sample - env.from)];
  const clock_reading& time = c.first_time.reading;
  // An untimed sample's column carries no mark with its own number; its time fields are then zero.
  const bool timed = c.first_time.sample == sample;
  row = {timed,
         timed ? time.hour : std::uint8_t{0},
         timed ? time.minute : std::uint8_t{0},
         timed ? time.second : std::uint8_t{0},
         static_cast<std::uint16_t>(timed ? time.subsecond : 0),
         static_cast<std::int16_t>(c.channels[0].min),
         static_cast<std::int16_t>(c.channels[1].min),
         static_cast<std::int16_t>(c.channels[2].min)};
  return true;
}

dated_reading stretch_time(const stretch& s, std::uint64_t sample) {
  const column_envelope& env = s.decoded.envelope;
  if (env.width != 1 || sample < env.from || sample - env.from >= env.columns.size()) return {};
  const timed_mark& mark = env.columns[static_cast<std::size_t>(sample - env.from)].first_time;
  if (mark.sample != sample) return {};
  return dated_mark(mark, s.decoded.clock.first);
}

// Walks the columns in sample order, so `before` ends as the last timed sample below `from` and
// `after` as the first at or past it.
timed_mark nearest_timed(const stretch& s, std::uint64_t from, std::uint64_t to) {
  const column_envelope& env = s.decoded.envelope;
  if (env.width != 1) return {};
  timed_mark before;
  timed_mark after;
  for (const sample_column& c : env.columns) {
    const timed_mark& m = c.first_time;
    if (m.sample != c.first) continue;
    if (m.sample >= from) {
      after = m;
      break;
    }
    before = m;
  }
  if (after.sample && after.sample <= to) return after;
  if (!before.sample) return after;
  if (!after.sample) return before;
  // Both distances are positive here. For [100, 200] with marks at 90 and 205, 5 < 10 picks 205;
  // with 95 and 205 the tie goes to the earlier.
  return after.sample - to < from - before.sample ? after : before;
}

}  // namespace sampledump
