#include "overview/overview.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "overview/overview_sink.h"
#include "overview/range.h"
#include "record/header.h"
#include "sinks/record_loop.h"
#include "time/day.h"

namespace sampledump {

void start_overview(overview& out, const overview_options& options) {
  out = {};
  out.events.reserve(options.most_events);
  out.first_stretch_open = options.keep_first_stretch;
  // A range by addresses opens the envelope once its start is found.
  if (options.resolver)
    start_envelope(out.envelope, UINT64_MAX, UINT64_MAX, options.columns);
  else
    start_envelope(out.envelope, options.from, options.to, options.columns);
}

void resume_overview(overview& out, const checkpoint& from) {
  out.samples = from.samples;
  out.timed = from.clock.timed;
  out.clock = from.clock;
}

// Sixteen bytes of the batch, four samples, as one vector register. Speed: the compiler's
// vector types (GCC and Clang), since the samples' bytes lie four to a sample and the plain
// loops over them do not vectorise.
typedef unsigned char byte_lanes __attribute__((vector_size(16)));
typedef std::uint16_t word_lanes __attribute__((vector_size(16)));
typedef std::uint32_t dword_lanes __attribute__((vector_size(16)));

static byte_lanes load_lanes(const sample_bytes* at) {
  byte_lanes v;
  std::memcpy(&v, at, sizeof v);
  return v ^ 0x80;  // samples from -128..127 to 0..255, in the same order
}

static byte_lanes lanes_min(byte_lanes a, byte_lanes b) { return a < b ? a : b; }
static byte_lanes lanes_max(byte_lanes a, byte_lanes b) { return a > b ? a : b; }

// Sixteen-bit lanes over the same bytes: a byte at an even place is the low half of a lane.
static word_lanes as_words(byte_lanes v) {
  word_lanes w;
  std::memcpy(&w, &v, sizeof w);
  return w;
}

// Sums of sixteen-bit lanes: the bytes at even places in `even`, at odd places in `odd`, so
// lanes hold sample bytes 0 and 2, and 1 and 3, in turn; 256 values of 0..255 fit a lane.
struct lane_sums {
  word_lanes even = {};
  word_lanes odd = {};
};
inline constexpr std::size_t lane_sum_steps = 256;

// Sums of the channels' squares in thirty-two-bit lanes, one lane a sample in a step of four;
// a batch's samples, 2048 squares of at most 255^2 to a lane, fit.
struct square_sums {
  dword_lanes channel_0 = {};
  dword_lanes channel_1 = {};
  dword_lanes channels_0_2 = {};  // channel 0's squares and channel 2's
};

// Each pair of sixteen-bit lanes of a and b multiplied and added, into one thirty-two-bit lane.
// Speed: SSE2's pmaddwd where there is one, as it needs no shuffle to widen the products.
static dword_lanes multiply_pairs(word_lanes a, word_lanes b) {
#if defined(__SSE2__)
  __m128i x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  const __m128i sums = _mm_madd_epi16(x, y);
  dword_lanes out;
  std::memcpy(&out, &sums, sizeof out);
  return out;
#else
  const word_lanes zero = {};
  const word_lanes low = a * b;  // the values and products here stay below 2^16
  dword_lanes even, odd;
  const word_lanes evens = __builtin_shufflevector(low, zero, 0, 8, 2, 10, 4, 12, 6, 14);
  const word_lanes odds = __builtin_shufflevector(low, zero, 1, 9, 3, 11, 5, 13, 7, 15);
  std::memcpy(&even, &evens, sizeof even);
  std::memcpy(&odd, &odds, sizeof odd);
  return even + odd;
#endif
}

// `even` holds each sample's unused byte and channel 1, `odd` its channels 0 and 2.
static void add_squares(square_sums& squares, word_lanes even, word_lanes odd) {
  const word_lanes first_of_pair = {0xFFFF, 0, 0xFFFF, 0, 0xFFFF, 0, 0xFFFF, 0};
  squares.channel_0 += multiply_pairs(odd, odd & first_of_pair);
  squares.channel_1 += multiply_pairs(even, even & ~first_of_pair);
  squares.channels_0_2 += multiply_pairs(odd, odd);
}

static void add_lanes(lane_sums& sums, square_sums& squares, byte_lanes v) {
  const word_lanes w = as_words(v);
  const word_lanes even = w & 0xFF;
  const word_lanes odd = w >> 8;
  sums.even += even;
  sums.odd += odd;
  add_squares(squares, even, odd);
}

static void fold_lanes(const lane_sums& sums, std::int64_t (&into)[3]) {
  for (int lane = 0; lane < 8; lane += 2) {
    into[0] += sums.odd[lane];
    into[1] += sums.even[lane + 1];
    into[2] += sums.odd[lane + 1];
  }
}

static void fold_squares(const square_sums& squares, std::uint64_t (&into)[3]) {
  for (int lane = 0; lane < 4; ++lane) {
    into[0] += squares.channel_0[lane];
    into[1] += squares.channel_1[lane];
    into[2] += squares.channels_0_2[lane] - squares.channel_0[lane];
  }
}

// The sums of a part's samples so far, each sample plus 128, and of their squares: in lanes,
// and whole.
struct part_sums {
  lane_sums lanes;
  square_sums square_lanes;
  std::size_t steps = 0;  // added to the lanes since they were last folded
  std::int64_t biased[3] = {};
  std::uint64_t squares[3] = {};
};

// Makes room in the lanes for at least one more step.
static void fold_if_full(part_sums& sums) {
  if (sums.steps < lane_sum_steps) return;
  fold_lanes(sums.lanes, sums.biased);
  sums.lanes = {};
  sums.steps = 0;
}

// Each channel's smallest and largest sample, before offsets.
struct sample_extremes {
  int low[3];
  int high[3];
};

// The extremes of `count` samples from `at`, at least one; their sums go into `sums`.
// Speed: the sums run on across a part's runs and are folded only when the lanes are full.
[[gnu::always_inline]] static inline sample_extremes extremes_of(const sample_bytes* at,
                                                                 std::size_t count,
                                                                 part_sums& sums) {
  sample_extremes out;
  if (count < 4) {
    for (int ch = 0; ch < 3; ++ch)
      out.low[ch] = out.high[ch] = static_cast<std::int8_t>(at->b[ch + 1]);
    for (std::size_t i = 0; i < count; ++i) {
      for (int ch = 0; ch < 3; ++ch) {
        const int v = static_cast<std::int8_t>(at[i].b[ch + 1]);
        out.low[ch] = std::min(out.low[ch], v);
        out.high[ch] = std::max(out.high[ch], v);
        sums.biased[ch] += v + 128;
        sums.squares[ch] += static_cast<std::uint64_t>((v + 128) * (v + 128));
      }
    }
    return out;
  }
  byte_lanes lo = load_lanes(at);
  byte_lanes hi = lo;
  std::size_t i = 0;
  while (i + 4 <= count) {
    fold_if_full(sums);
    const std::size_t steps = std::min((count - i) / 4, lane_sum_steps - sums.steps);
    const std::size_t end = i + 4 * steps;
    sums.steps += steps;
    for (; i < end; i += 4) {
      const byte_lanes v = load_lanes(at + i);
      lo = lanes_min(lo, v);
      hi = lanes_max(hi, v);
      add_lanes(sums.lanes, sums.square_lanes, v);
    }
  }
  if (i < count) {
    // The last four samples again: taking one twice changes no extreme, and the sums take
    // only the samples not yet summed.
    constexpr byte_lanes last_samples[4] = {
        {},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255},
        {0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255},
        {0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}};
    const byte_lanes v = load_lanes(at + count - 4);
    lo = lanes_min(lo, v);
    hi = lanes_max(hi, v);
    fold_if_full(sums);
    add_lanes(sums.lanes, sums.square_lanes, v & last_samples[count - i]);
    ++sums.steps;
  }
  lo = lanes_min(
      lo, __builtin_shufflevector(lo, lo, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7));
  hi = lanes_max(
      hi, __builtin_shufflevector(hi, hi, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7));
  lo = lanes_min(
      lo, __builtin_shufflevector(lo, lo, 4, 5, 6, 7, 0, 1, 2, 3, 8, 9, 10, 11, 12, 13, 14, 15));
  hi = lanes_max(
      hi, __builtin_shufflevector(hi, hi, 4, 5, 6, 7, 0, 1, 2, 3, 8, 9, 10, 11, 12, 13, 14, 15));
  for (int ch = 0; ch < 3; ++ch) {
    out.low[ch] = lo[ch + 1] - 128;
    out.high[ch] = hi[ch + 1] - 128;
  }
  return out;
}

// Minimum, maximum, sum and sum of squares of each channel's values, offsets added, over the
// batch's samples `start` to `end`; `run` is the first run that may hold `start`, and is moved
// on. With o a run's offset and x its samples, the sum of (o + x)^2 is the sum of x^2, plus
// 2 o times the run's sum of x, plus o^2 for each sample: the lanes run on across runs, and
// the sums are folded at each run's end for its sum of x.
// Speed: inlined into add_batch's loop, as when it was its only caller.
[[gnu::always_inline]] static inline void sum_values(const overview_sink& sink, std::size_t start,
                                                     std::size_t end, std::size_t& run,
                                                     channel_stats (&into)[3]) {
  for (int ch = 0; ch < 3; ++ch) into[ch] = {};
  part_sums sums;
  std::int64_t offset_terms[3] = {};  // 2 o x + o^2, summed over the samples
  for (std::size_t from = start; from < end;) {
    while (sink.run_ends[run].end <= from) ++run;
    const run_end& r = sink.run_ends[run];
    const std::size_t to = std::min(end, r.end);
    std::int64_t before[3];
    std::copy(std::begin(sums.biased), std::end(sums.biased), before);
    const sample_extremes e = extremes_of(sink.samples + from, to - from, sums);
    fold_lanes(sums.lanes, sums.biased);
    sums.lanes = {};
    sums.steps = 0;
    const auto count = static_cast<std::int64_t>(to - from);
    for (int ch = 0; ch < 3; ++ch) {
      const std::int64_t o = r.offset[ch];
      into[ch].min = std::min(into[ch].min, e.low[ch] + r.offset[ch]);
      into[ch].max = std::max(into[ch].max, e.high[ch] + r.offset[ch]);
      into[ch].sum += count * o;
      offset_terms[ch] += 2 * o * (sums.biased[ch] - before[ch] - 128 * count) + count * o * o;
    }
    from = to;
  }
  fold_squares(sums.square_lanes, sums.squares);
  const auto count = static_cast<std::int64_t>(end - start);
  for (int ch = 0; ch < 3; ++ch) {
    const std::int64_t samples_sum = sums.biased[ch] - 128 * count;
    into[ch].sum += samples_sum;
    // The squares of x from those of x + 128.
    const std::int64_t squares =
        static_cast<std::int64_t>(sums.squares[ch]) - 256 * samples_sum - 16384 * count;
    into[ch].squares = static_cast<std::uint64_t>(squares + offset_terms[ch]);
  }
}

// Where a run of samples in the batch goes: the envelope's column, if it lies in the range.
struct batch_part {
  std::size_t count;
  sample_column* column;
};

// The part of the batch from sample number `number` on that goes to one place: up to the end
// of a column or of the range, or to where the range starts; at most `count` samples.
static batch_part next_part(column_envelope& env, std::uint64_t number, std::size_t count) {
  if (env.most_columns == 0 || number > env.to) return {count, nullptr};
  if (number < env.from)
    return {static_cast<std::size_t>(std::min<std::uint64_t>(count, env.from - number)), nullptr};
  if (env.left_in_column == 0) open_column(env, number);
  const auto take = static_cast<std::size_t>(
      std::min<std::uint64_t>({count, env.left_in_column, env.to - number + 1}));
  return {take, &env.columns.back()};
}

// Takes a timed sample into the clock, a copy of the overview's, and counts its faults: all
// of them, or with a range's resolver those within the envelope's range, after telling the
// resolver of a gap where the range starts.
// Speed: the clock goes in and out by value, so that the caller keeps it in registers.
[[gnu::noinline]] static timeline add_any_step(overview& o, timeline clock, const timed_sample& t,
                                               time_units time, std::uint64_t number,
                                               std::size_t most_events, range_resolver* range) {
  const clock_step step = advance_timeline(clock, time, number);
  if (range && step.anomaly == clock_anomaly::gap) note_gap_at_start(*range, number, step.step);
  if (step.anomaly != clock_anomaly::none &&
      (!range || (number >= o.envelope.from && number <= o.envelope.to))) {
    ++(step.anomaly == clock_anomaly::gap ? o.gaps : o.step_backs);
    if (o.events.size() < most_events)
      o.events.push_back({number, step.anomaly, step.step, {day_of_latest(clock), reading_of(t)}});
  }
  return clock;
}
// Whether every fault of the timed samples `first` to `last` (numbers) counts, and nothing
// else is to be done with them: without a range's resolver, or with the samples wholly inside
// the envelope's range and after its first sample, where the resolver may be due a gap note.
static bool count_all_faults(const overview& o, const range_resolver* range, std::uint64_t first,
                             std::uint64_t last) {
  return !range || (first > o.envelope.from && last <= o.envelope.to);
}

// The batch's k-th timed sample's time and number; `first` is the number of the batch's first
// sample. With `known_times`, the time is the one the range's resolver worked out.
template <bool known_times>
static timed_point point_of(const overview_sink& sink, std::size_t k, std::uint64_t first) {
  const timed_sample& t = sink.timed[k];
  const std::uint64_t number = first + static_cast<std::uint64_t>(t.slot - sink.samples);
  if constexpr (known_times) return {sink.times[k], number};
  return {time_of_day(reading_of(t)), number};
}

// Takes the batch's timed samples `from` to `to` into the overview's clock.
template <bool known_times>
static void add_times(overview& o, const overview_sink& sink, std::size_t from, std::size_t to,
                      std::uint64_t first) {
  timeline clock = o.clock;
  const std::size_t most_events = sink.options.most_events;
  for (std::size_t k = from; k < to;) {
    const auto point = [&](std::size_t i) { return point_of<known_times>(sink, k + i, first); };
    k += take_steady_steps(clock, to - k, point);
    if (k == to) break;
    // Once no more events are kept, the faults need only be counted, in one go when all of
    // them count (count_all_faults).
    if (o.events.size() >= most_events &&
        count_all_faults(o, sink.options.resolver, point(0).sample, point(to - k - 1).sample)) {
      const clock_faults faults = take_any_steps(clock, to - k, point);
      o.step_backs += faults.step_backs;
      o.gaps += faults.gaps;
      k += faults.taken;
      if (faults.taken) continue;
    }
    const timed_point p = point_of<known_times>(sink, k, first);
    clock =
        add_any_step(o, clock, sink.timed[k], p.time, p.sample, most_events, sink.options.resolver);
    ++k;
  }
  o.clock = clock;
}

static void add_times(overview& o, const overview_sink& sink, std::size_t from, std::size_t to,
                      std::uint64_t first) {
  if (sink.times_known)
    add_times<true>(o, sink, from, to, first);
  else
    add_times<false>(o, sink, from, to, first);
}

// The batch's k-th timed sample's time, as the low half of a vector register.
static byte_lanes timed_lanes(const overview_sink& out, std::size_t k) {
  typedef std::uint64_t quad_lanes __attribute__((vector_size(16)));
  std::uint64_t clock;
  static_assert(sizeof clock == sizeof out.timed[k].clock);
  std::memcpy(&clock, out.timed[k].clock, sizeof clock);
  const quad_lanes t = {clock, 0};
  return (byte_lanes)t;
}
constexpr int hour_lane = 1, minute_lane = 2, second_lane = 3;

// How many steps between the batch's timed samples, bar the first, may be into the next day:
// those whose hour drops by least_next_day_hours or more.
static std::int64_t hour_drops(const overview_sink& out) {
  std::int64_t count = 0;
  byte_lanes before = timed_lanes(out, 0);
  // Counted in bytes, emptied before they can wrap.
  for (std::size_t from = 1; from < out.timed_len;) {
    const std::size_t to = std::min(out.timed_len, from + 255);
    byte_lanes drops = {};
    for (std::size_t k = from; k < to; ++k) {
      const byte_lanes t = timed_lanes(out, k);
      // Where the hour is 248 or more, the sum wraps and the step counts: the bound may
      // count too many, never too few.
      drops -= (byte_lanes)(before >= t + least_next_day_hours);
      before = t;
    }
    count += drops[hour_lane];
    from = to;
  }
  return count;
}

// The bounds: the largest hour, minute and second, and the steps into the next day counted by
// hour_drops, or none where all hours lie closer together than least_next_day_hours. Speed: a
// few vector operations per timed sample; most batches of a steady clock need only their
// least and largest bytes.
bool batch_before_ends(const overview_sink& out, const range_resolver& r, std::uint64_t first) {
  if (out.timed_len == 0 || !r.days_only || r.clock.timed == 0) return false;
  // Two of each, so that each step waits on the one two before it.
  byte_lanes low[2] = {timed_lanes(out, 0), timed_lanes(out, out.timed_len - 1)};
  byte_lanes high[2] = {low[0], low[1]};
  for (std::size_t k = 1; k + 1 < out.timed_len; k += 2) {
    for (std::size_t i = 0; i < 2; ++i) {
      const byte_lanes t = timed_lanes(out, k + i);
      low[i] = low[i] < t ? low[i] : t;
      high[i] = high[i] > t ? high[i] : t;
    }
  }
  const byte_lanes least = low[0] < low[1] ? low[0] : low[1];
  const byte_lanes most = high[0] > high[1] ? high[0] : high[1];
  // The first step, from the resolver's latest time, by the day rule itself.
  std::int64_t next_days = into_next_day(r.clock.last, time_of_day(reading_of(out.timed[0])));
  const std::uint64_t last = last_timed_number(out, first);
  const std::int32_t most_seconds =
      whole_seconds(most[hour_lane], most[minute_lane], most[second_lane]);
  if (most[hour_lane] - least[hour_lane] < least_next_day_hours)
    return surely_before_ends(r, last, next_days, most_seconds);
  // Far from an end, as on a faulty clock, every step may be into the next day; nearer, the
  // steps whose hour drops that far are counted.
  const auto steps = static_cast<std::int64_t>(out.timed_len - 1);
  return surely_before_ends(r, last, next_days + steps, most_seconds) ||
         surely_before_ends(r, last, next_days + hour_drops(out), most_seconds);
}

// Speed: out of line, since the record loop is compiled into this file and runs it once a
// batch; inlined there, it would take registers from the loop's hot path.
[[gnu::noinline]] void add_batch(overview_sink& out) {
  bring_state_up_to_date(out);
  overview& o = *out.result;
  column_envelope& env = o.envelope;
  range_resolver* const resolver = out.options.resolver;
  std::size_t follow = 0;
  if (resolver && !range_known(*resolver)) {
    follow = resolve_batch<true>(out, *resolver);
    if (resolver->from) env.from = resolver->from;
    if (resolver->to) env.to = resolver->to;
  }
  end_last_run(out);
  const std::uint64_t first = o.samples + 1;
  std::size_t run = 0;
  std::size_t next_timed = 0;
  for (std::size_t start = 0; start < out.len;) {
    batch_part part = next_part(env, first + start, out.len - start);
    // The first stretch ends at the batch's first C record (the end of its first run).
    const bool in_first_stretch =
        o.first_stretch_open && start < (out.runs ? out.run_ends[0].end : out.len);
    if (in_first_stretch) part.count = std::min(part.count, out.run_ends[0].end - start);
    const std::size_t end = start + part.count;
    channel_stats sums[3];
    sum_values(out, start, end, run, sums);
    channel_stats(&into)[3] = in_first_stretch ? o.first_stretch : o.channels;
    for (int ch = 0; ch < 3; ++ch) merge_stats(into[ch], sums[ch]);
    if (in_first_stretch) o.first_stretch_samples += part.count;
    const std::size_t timed_from = next_timed;
    std::size_t timed_to;
    if (end == out.len) {
      timed_to = out.timed_len;
    } else {
      const sample_bytes* const end_slot = out.samples + end;
      timed_to = static_cast<std::size_t>(
          std::partition_point(out.timed + timed_from, out.timed + out.timed_len,
                               [&](const timed_sample& t) { return t.slot < end_slot; }) -
          out.timed);
    }
    if (timed_to != timed_from) {
      // Marks, with the time since the first timed sample, are made only where kept. The
      // faults counted meanwhile are the column's.
      const std::uint64_t gaps_before = o.gaps;
      const std::uint64_t step_backs_before = o.step_backs;
      const timed_sample& first_timed = out.timed[timed_from];
      add_times(o, out, timed_from, timed_from + 1, first);
      const timed_mark mark{o.clock.last_sample, reading_of(first_timed), elapsed(o.clock)};
      if (o.timed == 0) o.first_time = mark;
      if (part.column && part.column->first_time.sample == 0) part.column->first_time = mark;
      add_times(o, out, timed_from + 1, timed_to, first);
      o.last_time = {o.clock.last_sample, reading_of(out.timed[timed_to - 1]), elapsed(o.clock)};
      o.timed += timed_to - timed_from;
      if (part.column) {
        part.column->gaps += o.gaps - gaps_before;
        part.column->step_backs += o.step_backs - step_backs_before;
      }
    }
    next_timed = timed_to;
    if (part.column) {
      for (int ch = 0; ch < 3; ++ch) merge_stats(part.column->channels[ch], sums[ch]);
      part.column->count += part.count;
      env.left_in_column -= part.count;
      env.in_range += part.count;
      if (timed_to != timed_from) {
        if (env.timed_in_range == 0) env.first_time = part.column->first_time;
        env.timed_in_range += timed_to - timed_from;
        env.last_time = o.last_time;
      }
    }
    start = end;
  }
  o.records[static_cast<std::size_t>(record_kind::timed_sample)] += out.timed_len;
  o.records[static_cast<std::size_t>(record_kind::sample)] += out.len - out.timed_len;
  o.samples += out.len;
  if (out.runs) o.first_stretch_open = false;
  if (follow) follow_clock(*resolver, follow, o.clock.last_sample, o.clock);
  if (resolver && range_known(*resolver) && o.samples >= resolver->to) out.stopped = true;
  empty_batch(out);
}

bool make_room(overview_sink& out, const decoder_state& state, std::uint64_t offset) {
  add_batch(out);
  if (out.stopped) return false;
  const overview& o = *out.result;
  if (out.options.on_checkpoint && o.samples >= out.next_checkpoint) {
    out.options.on_checkpoint(out.options.checkpoint_context, {offset, o.samples, state, o.clock});
    out.next_checkpoint = o.samples + out.options.checkpoint_every;
  }
  return true;
}

// Drops the fault at a range's first timed sample: its step came from a sample before the range.
static void drop_entry_event(overview& o) {
  if (o.events.empty() || o.events.front().sample != o.envelope.first_time.sample) return;
  const bool gap = o.events.front().kind == clock_anomaly::gap;
  --(gap ? o.gaps : o.step_backs);
  for (sample_column& c : o.envelope.columns)
    if (c.first_time.sample == o.envelope.first_time.sample) --(gap ? c.gaps : c.step_backs);
  o.events.erase(o.events.begin());
}

int gather_overview(byte_stream& in, decoder_state& state, overview& out,
                    const overview_options& options) {
  // The overview classifies the clock's steps; the range's resolver follows the days alone.
  if (options.resolver) options.resolver->days_only = true;
  auto sink = std::make_unique<overview_sink>();  // 72 KiB of batch: kept off the stack
  sink->result = &out;
  sink->options = options;
  sink->state = &state;
  sink->next_checkpoint =
      options.checkpoint_every ? out.samples + options.checkpoint_every : UINT64_MAX;
  const int status = decode_records(in, state, *sink);
  add_batch(*sink);
  if (stray_bytes(out) == 0) out.first_stray = sink->first_stray;
  for (std::size_t kind = 0; kind < 8; ++kind) out.records[kind] += sink->records[kind];
  if (options.resolver) drop_entry_event(out);
  if (sink->cut) {
    out.cut = true;
    out.cut_tag = sink->cut_tag;
    out.cut_offset = sink->cut_offset;
  }
  out.bytes = stream_offset(in);
  return status;
}

overview_status overview_file(byte_source source, overview& out, const overview_options& options) {
  start_overview(out, options);
  auto in = std::make_unique<byte_stream>();  // 128 KiB: kept off the stack
  open_stream(*in, source);
  if (!accept_header(*in)) {
    out.bytes = stream_offset(*in);
    return in->error ? overview_status::read_error : overview_status::not_a_recording;
  }
  decoder_state state;
  const int status = gather_overview(*in, state, out, options);
  return status ? overview_status::read_error : overview_status::complete;
}

void sum_batch_values(const overview_sink& sink, std::size_t start, std::size_t end,
                      std::size_t& run, channel_stats (&into)[3]) {
  sum_values(sink, start, end, run, into);
}

}  // namespace sampledump
