#include "events/events.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include "overview/overview_sink.h"
#include "overview/range.h"
#include "record/format.h"
#include "record/header.h"
#include "sinks/record_loop.h"

namespace sampledump {
namespace {

// A run found and not yet ended.
struct open_run {
  bool open = false;
  run_event event;
  int extremity = 0;  // the peak's
};

// The event sink: the overview sink's batch of sample bytes, timed samples and runs of offsets,
// taken for events instead of figures when it is full.
struct event_sink {
  overview_sink batch;
  event_options options;
  event_counts* counts = nullptr;
  // The clock: with options.clock by every rule of timeline.h; else only its days.
  timeline clock;
  open_run run;
  bool range_timed = false;  // a timed sample of the range has been taken into the clock
  bool first_told = false;   // on_first_timed has been called, within a range
  bool stopped = false;      // the range has been read: the loop ends
  // The times that the batch's events take: entry 0 the latest timed sample's before the batch
  // (day 0 while there is none), entry k + 1 the batch's timed sample k, each with its day.
  dated_reading times[overview_batch + 1];
  // Where the batch's timed samples lie, for finding the nearest at or before a sample: bit j
  // of word w for the sample 64w + j; the entry of `times` of each timed sample, at its own
  // sample; and the entry of the last timed sample before each word's samples. Speed: a run's
  // times are looked up, with no branch on where timed samples fall.
  std::uint64_t timed_bits[overview_batch / 64];
  std::uint16_t entry_at[overview_batch];
  std::uint16_t entry_before[overview_batch / 64];
  // The clock's faults at the batch's timed samples, told in order with the runs: a run after
  // the faults at or before its last sample, and before those after it.
  clock_fault faults[overview_batch];
  std::size_t faults_len = 0;
  std::size_t faults_told = 0;
  // The runs ended in the batch, told once their times are known: one in two samples at most,
  // and one that started before.
  run_event ended[overview_batch / 2 + 2];
  std::size_t ended_len = 0;
  // Samples taken, timed and not, for event_carry's records.
  std::uint64_t timed_taken = 0;
  std::uint64_t untimed_taken = 0;
};

// The sample number that `t` has, the batch's first being `first`.
std::uint64_t number_of(const event_sink& s, const timed_sample& t, std::uint64_t first) {
  return first + static_cast<std::uint64_t>(t.slot - s.batch.samples);
}

// Whether a fault at the timed sample `number`, taken in order, belongs to the range: it is one
// of the range's samples, after its first timed one.
bool fault_in_range(event_sink& s, std::uint64_t number) {
  const range_resolver& r = *s.options.range;
  if (!r.from || number < r.from || (r.to && number > r.to)) return false;
  const bool entered = s.range_timed;
  s.range_timed = true;
  return entered;
}

// Takes the batch's timed sample k into the clock by the whole rule, noting its fault.
void take_time_and_fault(event_sink& s, std::size_t k, std::uint64_t first) {
  const timed_sample& t = s.batch.timed[k];
  const std::uint64_t number = number_of(s, t, first);
  const clock_reading reading = reading_of(t);
  const clock_step step = advance_timeline(s.clock, time_of_day(reading), number);
  const dated_reading time{day_of_latest(s.clock), reading};
  s.times[k + 1] = time;
  if (s.options.range && !fault_in_range(s, number)) return;
  if (step.anomaly == clock_anomaly::none) return;
  ++(step.anomaly == clock_anomaly::gap ? s.counts->gaps : s.counts->step_backs);
  s.faults[s.faults_len++] = {number, step.anomaly, step.step, time};
}

// Takes the batch's timed samples into the clock, and their times into `times`: with `all`,
// every one's; else the last one's alone, for the batches after. Without the clock's faults,
// only the day rule: speed, on a clock whose steps fall every way, with no branch on where
// each goes.
template <bool all>
[[gnu::noinline]] void take_times(event_sink& s, std::uint64_t first) {
  const overview_sink& b = s.batch;
  if (s.options.clock) {
    for (std::size_t k = 0; k < b.timed_len; ++k) take_time_and_fault(s, k, first);
    return;
  }
  timeline& c = s.clock;
  std::size_t k = 0;
  if (c.timed == 0 && b.timed_len) {
    const clock_reading reading = reading_of(b.timed[0]);
    c.first = c.last = time_of_day(reading);
    c.timed = 1;
    s.times[1] = {day_of_latest(c), reading};
    k = 1;
  }
  time_units last = c.last;
  std::int64_t next_days = c.next_days;
  const std::size_t first_k = k;
  for (; k < b.timed_len; ++k) {
    const clock_reading reading = reading_of(b.timed[k]);
    const time_units time = time_of_day(reading);
    next_days += into_next_day(last, time);
    last = time;
    if constexpr (all) s.times[k + 1] = {next_days + 1 + time / units_per_day, reading};
  }
  c.timed += k - first_k;
  c.last = last;
  c.next_days = next_days;
  if (!all && k > 0) s.times[k] = {day_of_latest(c), reading_of(b.timed[k - 1])};
}

// Marks where the batch's timed samples lie, with their entries of `times`.
void mark_timed(event_sink& s) {
  const overview_sink& b = s.batch;
  std::fill(std::begin(s.timed_bits), std::end(s.timed_bits), 0);
  for (std::size_t k = 0; k < b.timed_len; ++k) {
    const auto slot = static_cast<std::size_t>(b.timed[k].slot - b.samples);
    s.timed_bits[slot / 64] |= std::uint64_t{1} << slot % 64;
    s.entry_at[slot] = static_cast<std::uint16_t>(k + 1);
  }
  std::uint16_t before = 0;
  for (std::size_t w = 0; w < overview_batch / 64; ++w) {
    s.entry_before[w] = before;
    if (const std::uint64_t bits = s.timed_bits[w])
      before = s.entry_at[64 * w + 63 - static_cast<std::size_t>(std::countl_zero(bits))];
  }
}

// The time of the nearest timed sample before the batch's sample `end`: at or before sample
// end - 1, or for `end` 0, before the batch.
const dated_reading& time_before(const event_sink& s, std::size_t end) {
  if (end == 0) return s.times[0];
  const std::size_t w = (end - 1) / 64;
  const std::uint64_t bits = s.timed_bits[w] & (~std::uint64_t{0} >> (63 - (end - 1) % 64));
  const std::size_t at = 64 * w + 63 - static_cast<std::size_t>(std::countl_zero(bits));
  return s.times[bits ? s.entry_at[at] : s.entry_before[w]];
}

// Tells the first timed sample of the range, or of the recording, when it is one of the batch's
// samples lo..hi, whose first is `first`: its day by the day rule, from the clock before the
// batch. Without a range, the recording's first is that of a clock with no time yet, which
// holds for a chunk's own find of the parallel pass too (events_parallel.cpp sorts them out).
void tell_first_timed(event_sink& s, std::size_t lo, std::size_t hi, std::uint64_t first) {
  const overview_sink& b = s.batch;
  if (s.options.range ? s.first_told : s.clock.timed != 0) return;
  std::int64_t next_days = s.clock.next_days;
  time_units last = s.clock.last;
  bool any = s.clock.timed != 0;
  for (std::size_t k = 0; k < b.timed_len; ++k) {
    const auto slot = static_cast<std::size_t>(b.timed[k].slot - b.samples);
    if (slot >= hi) return;
    const clock_reading reading = reading_of(b.timed[k]);
    const time_units time = time_of_day(reading);
    if (any) next_days += into_next_day(last, time);
    any = true;
    last = time;
    if (slot >= lo) {
      s.first_told = true;
      s.options.on_first_timed(s.options.context,
                               {first + slot, {next_days + 1 + time / units_per_day, reading}});
      return;
    }
  }
}

// Tells the batch's faults at samples up to `last`.
void tell_faults(event_sink& s, std::uint64_t last) {
  for (; s.faults_told < s.faults_len && s.faults[s.faults_told].sample <= last; ++s.faults_told)
    if (s.options.on_clock_fault)
      s.options.on_clock_fault(s.options.context, s.faults[s.faults_told]);
}

// Ends the open run at sample `last`; keeps it to be told if it is long enough.
void end_run(event_sink& s, std::uint64_t last) {
  const run_event& run = s.run.event;
  s.run.open = false;
  if (last - run.from_sample + 1 < s.options.runs->least_samples) return;
  // Speed: field by field, each read as it was written; a wider read of fields just written
  // one by one waits for them to reach the cache.
  run_event& e = s.ended[s.ended_len++];
  e.from_sample = run.from_sample;
  e.to_sample = last;
  e.peak = run.peak;
  e.peak_sample = run.peak_sample;
  e.from_time = run.from_time;
  ++s.counts->runs;
}

// Tells the runs ended in the batch whose first sample is `first`, with their times, in order
// with the clock's faults; and gives the open run its first time, if it started in the batch.
void tell_runs(event_sink& s, std::uint64_t first) {
  for (std::size_t i = 0; i < s.ended_len; ++i) {
    run_event& e = s.ended[i];
    if (e.from_sample >= first) e.from_time = time_before(s, e.from_sample - first + 1);
    e.to_time = time_before(s, e.to_sample + 1 - first);
    tell_faults(s, e.to_sample);
    if (s.options.on_run) s.options.on_run(s.options.context, e);
  }
  s.ended_len = 0;
  if (s.run.open && s.run.event.from_sample >= first)
    s.run.event.from_time = time_before(s, s.run.event.from_sample - first + 1);
}

// Sixteen bytes of the batch, four samples, as one vector register, signed.
typedef signed char signed_lanes __attribute__((vector_size(16)));

// Every lane `value`, from -128 to 127.
signed_lanes splat(int value) {
  signed_lanes v = {};
  return v + static_cast<signed char>(value);
}

// The bytes of channel `channel` among a vector's four samples: byte channel + 1 of each.
signed_lanes channel_lanes(int channel) {
  signed_lanes mask = {};
  for (int k = 0; k < 4; ++k) mask[4 * k + channel + 1] = -1;
  return mask;
}

// Which samples start a run, and which keep one going, as a test of their channel's byte x
// (the value less its offset): x < below or x > above. Where a bound lies beyond every byte,
// `always` says the test holds for every byte; a bound within the bytes is compared.
struct byte_test {
  signed_lanes below;
  signed_lanes above;
  signed_lanes always;
  int below_byte;  // the same, for one byte at a time
  int above_byte;
  bool every;
};

// A side that holds for no byte stays a comparison that none passes; one that holds for every
// byte sets `always`.
byte_test test_outside(int below, int above) {
  const bool every = below > 127 || above < -128;
  return {splat(std::clamp(below, -128, 127)),
          splat(std::clamp(above, -128, 127)),
          splat(every ? -1 : 0),
          below,
          above,
          every};
}

// The tests that start a run and that keep one going, for samples with `offset`.
struct run_tests {
  byte_test starts;
  byte_test keeps;
  int channel;
};

run_tests tests_for(const run_query& q, int offset) {
  const int h = q.hysteresis;
  switch (q.condition) {
    case run_condition::above:
      return {test_outside(INT16_MIN, q.threshold - offset),
              test_outside(INT16_MIN, q.threshold - h - offset), q.channel};
    case run_condition::below:
      return {test_outside(q.threshold - offset, INT16_MAX),
              test_outside(q.threshold + h - offset, INT16_MAX), q.channel};
    case run_condition::outside:
      return {test_outside(q.low - offset, q.high - offset),
              test_outside(q.low + h - offset, q.high - h - offset), q.channel};
  }
  return {test_outside(0, 0), test_outside(0, 0), q.channel};
}

// One bit for each of up to 64 samples, bit j for the j-th: which start a run, and which keep
// one going. A sample that starts a run keeps it going too, as the hysteresis is never less
// than 0.
struct sample_bits {
  std::uint64_t starts;
  std::uint64_t keeps;
};

// The channel bytes of up to 64 samples, in order, sixteen to a vector; 0 past the samples.
struct chunk_bytes {
  signed_lanes v[4];
};

// The channel bytes of sixteen samples. Speed: with SSE2 or WebAssembly's vector instructions,
// each sample's byte is moved to the top of its 32-bit lane and back down with its sign, and the
// lanes are packed into bytes.
signed_lanes channel_bytes(const sample_bytes* samples, int channel) {
#if defined(__wasm_simd128__)
  v128_t v[4];
  std::memcpy(v, samples, sizeof v);
  const int up = 24 - 8 * (channel + 1);
  for (v128_t& lanes : v) lanes = wasm_i32x4_shr(wasm_i32x4_shl(lanes, up), 24);
  const v128_t bytes = wasm_i8x16_narrow_i16x8(wasm_i16x8_narrow_i32x4(v[0], v[1]),
                                               wasm_i16x8_narrow_i32x4(v[2], v[3]));
  signed_lanes out;
  std::memcpy(&out, &bytes, sizeof out);
  return out;
#elif defined(__SSE2__)
  typedef int int_lanes __attribute__((vector_size(16)));
  int_lanes v[4];
  std::memcpy(v, samples, sizeof v);
  const int up = 24 - 8 * (channel + 1);
  for (int_lanes& lanes : v) lanes = (lanes << up) >> 24;
  const auto bytes = __builtin_ia32_packsswb128(__builtin_ia32_packssdw128(v[0], v[1]),
                                                __builtin_ia32_packssdw128(v[2], v[3]));
  signed_lanes out;
  std::memcpy(&out, &bytes, sizeof out);
  return out;
#else
  signed_lanes bytes;
  for (int j = 0; j < 16; ++j) bytes[j] = static_cast<signed char>(samples[j].b[channel + 1]);
  return bytes;
#endif
}

// The channel bytes of `n` samples from `samples`, of which `readable` may be read. Past the
// n samples, a vector holds the bytes of the samples after them where they may be read, as
// their bits are dropped (bits_of): speed, as a stretch between two C records seldom ends on a
// sixteenth sample.
chunk_bytes channel_bytes(const sample_bytes* samples, std::size_t n, std::size_t readable,
                          int channel) {
  chunk_bytes c{};
  std::size_t q = 0;
  for (; 16 * q < n && 16 * q + 16 <= readable; ++q)
    c.v[q] = channel_bytes(samples + 16 * q, channel);
  if (16 * q < n) {
    sample_bytes rest[16] = {};
    std::memcpy(rest, samples + 16 * q, (n - 16 * q) * sizeof *rest);
    c.v[q] = channel_bytes(rest, channel);
  }
  return c;
}

// Bit j for each of sixteen bytes that passes the test.
std::uint64_t bits_of(signed_lanes bytes, const byte_test& t) {
  const signed_lanes hits = (bytes < t.below) | (bytes > t.above) | t.always;
#if defined(__wasm_simd128__)
  v128_t lanes;
  std::memcpy(&lanes, &hits, sizeof lanes);
  return wasm_i8x16_bitmask(lanes);
#elif defined(__SSE2__)
  typedef char char_lanes __attribute__((vector_size(16)));
  return static_cast<std::uint16_t>(
      __builtin_ia32_pmovmskb128(reinterpret_cast<const char_lanes&>(hits)));
#else
  std::uint64_t bits = 0;
  for (int j = 0; j < 16; ++j) bits |= std::uint64_t{hits[j] != 0} << j;
  return bits;
#endif
}

// The bits that the test gives the `n` samples from `samples`, one at a time: speed, where
// offsets change every few samples.
std::uint64_t bits_of(const sample_bytes* samples, std::size_t n, const byte_test& t, int channel) {
  std::uint64_t bits = 0;
  for (std::size_t j = 0; j < n; ++j) {
    const int x = static_cast<std::int8_t>(samples[j].b[channel + 1]);
    bits |= std::uint64_t{t.every || x < t.below_byte || x > t.above_byte} << j;
  }
  return bits;
}

// The bits that the test gives the first `n` of a chunk's samples.
std::uint64_t bits_of(const chunk_bytes& c, std::size_t n, const byte_test& t) {
  std::uint64_t bits = 0;
  for (std::size_t q = 0; q < 4; ++q) bits |= bits_of(c.v[q], t) << 16 * q;
  return n < 64 ? bits & ((std::uint64_t{1} << n) - 1) : bits;
}

// The bits of `bits` from bit `j` on, j at most 64.
std::uint64_t bits_from(std::uint64_t bits, std::size_t j) {
  return j < 64 ? bits & (~std::uint64_t{0} << j) : 0;
}

// The smallest and largest channel byte of the batch's samples from..to, at least one.
struct byte_range {
  int low;
  int high;
};
byte_range range_of(const sample_bytes* samples, std::size_t from, std::size_t to, int channel) {
  const signed_lanes mask = channel_lanes(channel);
  signed_lanes low = splat(127);
  signed_lanes high = splat(-128);
  std::size_t i = from;
  for (; i + 4 <= to; i += 4) {
    signed_lanes v;
    std::memcpy(&v, samples + i, sizeof v);
    low = v < low ? v : low;
    high = v > high ? v : high;
  }
  byte_range r{127, -128};
  for (int k = 0; k < 16; ++k) {
    if (!mask[k]) continue;
    r.low = std::min<int>(r.low, low[k]);
    r.high = std::max<int>(r.high, high[k]);
  }
  for (; i < to; ++i) {
    const int x = static_cast<std::int8_t>(samples[i].b[channel + 1]);
    r.low = std::min(r.low, x);
    r.high = std::max(r.high, x);
  }
  return r;
}

// Takes the samples from..to, which keep the open run going, into its peak: the first that
// holds a value more extreme than the peak so far, if any.
void take_peak(event_sink& s, std::size_t from, std::size_t to, int offset, std::uint64_t first) {
  if (from == to) return;
  const run_query& q = *s.options.runs;
  if (to - from < 8) {  // most runs, where runs are many: one sample at a time
    for (std::size_t i = from; i < to; ++i) {
      const int v = offset + static_cast<std::int8_t>(s.batch.samples[i].b[q.channel + 1]);
      if (extremity(q, v) <= s.run.extremity) continue;
      s.run.extremity = extremity(q, v);
      s.run.event.peak = v;
      s.run.event.peak_sample = first + i;
    }
    return;
  }
  const byte_range r = range_of(s.batch.samples, from, to, q.channel);
  const int best = std::max(extremity(q, r.low + offset), extremity(q, r.high + offset));
  if (best <= s.run.extremity) return;
  for (std::size_t i = from;; ++i) {
    const int v = offset + static_cast<std::int8_t>(s.batch.samples[i].b[q.channel + 1]);
    if (extremity(q, v) != best) continue;
    s.run.extremity = best;
    s.run.event.peak = v;
    s.run.event.peak_sample = first + i;
    return;
  }
}

// Finds the runs among the `n` samples from the batch's sample i, at most 64, of `bits`, whose
// offset is `offset`. Speed: where runs are many, a run costs a few bit operations, with no
// scan whose length the data decides.
void take_runs(event_sink& s, std::size_t i, std::size_t n, sample_bits bits, int offset,
               std::uint64_t first) {
  const run_query& q = *s.options.runs;
  const std::uint64_t ends = ~bits.keeps;
  open_run& run = s.run;
  for (std::size_t j = 0;;) {
    if (run.open) {
      const std::uint64_t end_bits = bits_from(ends, j);
      const std::size_t end = end_bits ? static_cast<std::size_t>(std::countr_zero(end_bits)) : n;
      take_peak(s, i + j, i + std::min(end, n), offset, first);
      if (end >= n) return;
      end_run(s, first + i + end - 1);
      j = end + 1;  // a sample that ends a run starts none
    }
    const std::uint64_t start_bits = bits_from(bits.starts, j);
    if (!start_bits) return;
    const auto k = static_cast<std::size_t>(std::countr_zero(start_bits));
    const int v = offset + static_cast<std::int8_t>(s.batch.samples[i + k].b[q.channel + 1]);
    run.open = true;
    run.extremity = extremity(q, v);
    // Its times are told with the batch's (tell_runs); a store to them here would hold up
    // their copy when the run ends.
    run.event.from_sample = first + i + k;
    run.event.peak = v;
    run.event.peak_sample = first + i + k;
    j = k + 1;
  }
}

// Finds the runs among the batch's samples from..to, whose offset is `offset`.
void take_runs(event_sink& s, std::size_t from, std::size_t to, int offset, std::uint64_t first) {
  const run_tests tests = tests_for(*s.options.runs, offset);
  for (std::size_t i = from; i < to; i += 64) {
    const std::size_t n = std::min<std::size_t>(64, to - i);
    const sample_bytes* const samples = s.batch.samples + i;
    sample_bits bits;
    if (n < 16) {
      bits.starts = bits_of(samples, n, tests.starts, tests.channel);
      if (!bits.starts && !s.run.open) continue;
      bits.keeps = bits_of(samples, n, tests.keeps, tests.channel);
    } else {
      const chunk_bytes bytes = channel_bytes(samples, n, overview_batch - i, tests.channel);
      bits.starts = bits_of(bytes, n, tests.starts);
      if (!bits.starts && !s.run.open) continue;
      bits.keeps = bits_of(bytes, n, tests.keeps);
    }
    take_runs(s, i, n, bits, offset, first);
  }
}

// The batch's samples within the range, lo..hi, and whether the range ends in the batch.
struct batch_range {
  std::size_t lo;
  std::size_t hi;
  bool ends;
};

// Where the range lies in the batch whose first sample is `first`, as far as the resolver,
// given the batch, knows it.
batch_range range_in_batch(const range_resolver& r, std::uint64_t first, std::size_t len) {
  const std::uint64_t last = first + len - 1;
  if (r.to && (r.to < r.from || r.to < first)) return {0, 0, true};  // none, or none left
  if (!r.from || r.from > last) return {len, len, false};
  const std::size_t lo = r.from > first ? static_cast<std::size_t>(r.from - first) : 0;
  if (!r.to || r.to >= last) return {lo, len, r.to == last};
  return {lo, static_cast<std::size_t>(r.to - first + 1), true};
}

// Takes the batch's events and empties it. Speed: out of line, as add_batch is in the
// overview's loop, so that it takes no registers from the loop's hot path.
[[gnu::noinline]] void take_batch(event_sink& s) {
  overview_sink& b = s.batch;
  bring_state_up_to_date(b);
  end_last_run(b);
  const std::uint64_t first = s.counts->samples + 1;
  batch_range within{0, b.len, false};
  std::size_t follow = 0;
  if (range_resolver* r = s.options.range) {
    if (!range_known(*r)) {
      // Once the start is known, only the end is left, which the days alone find: the rest of
      // the clock tells whether a start lies in a gap. Speed: the days cost little, and most
      // batches are then taken at once (batch_before_ends).
      if (r->from) r->days_only = true;
      follow = resolve_batch<false>(b, *r);
    }
    within = range_in_batch(*r, first, b.len);
    s.stopped = within.ends;
  }
  if (const run_query* q = s.options.runs) {
    std::size_t start = 0;
    for (std::size_t r = 0; r <= b.runs; ++r) {
      const std::size_t end = b.run_ends[r].end;
      const std::size_t from = std::max(start, within.lo);
      const std::size_t to = std::min(end, within.hi);
      if (from < to) take_runs(s, from, to, b.run_ends[r].offset[q->channel], first);
      start = end;
    }
    if (within.ends && s.run.open)  // a run goes on past the range's end: it ends there
      end_run(s, first + within.hi - 1);
  }
  if (s.options.on_first_timed && b.timed_len) tell_first_timed(s, within.lo, within.hi, first);
  // Speed: the times of the batch's timed samples are kept only where a run told needs them,
  // as on a clock that times every sample, most batches hold no run's end, and where runs are
  // only counted, none does.
  if (!s.options.on_run) {
    s.ended_len = 0;
    take_times<false>(s, first);
  } else if (s.ended_len || (s.run.open && s.run.event.from_sample >= first)) {
    take_times<true>(s, first);
    mark_timed(s);
    tell_runs(s, first);
  } else {
    take_times<false>(s, first);
  }
  if (follow) follow_clock(*s.options.range, follow, last_timed_number(b, first), s.clock);
  tell_faults(s, UINT64_MAX);
  s.faults_len = s.faults_told = 0;
  s.times[0] = s.times[b.timed_len];
  s.counts->samples += b.len;
  s.timed_taken += b.timed_len;
  s.untimed_taken += b.len - b.timed_len;
  empty_batch(b);
}

// The sink's operations in the record loop (record_loop.h): the overview sink's, with the
// batch taken for events when it is full.
batch_cursor sink_cursor(event_sink& s) { return sampledump::sink_cursor(s.batch); }
batch_cursor last_cursor(event_sink& s) { return sampledump::last_cursor(s.batch); }
void commit(event_sink& s, batch_cursor at) { sampledump::commit(s.batch, at); }
constexpr std::size_t most_per_record(const event_sink&) { return 1; }
bool make_room(event_sink& s, const decoder_state&, std::uint64_t) {
  take_batch(s);
  return !s.stopped;
}
bool accepts(const event_sink& s) { return !s.stopped; }
batch_cursor reserve(event_sink& s) {
  if (s.batch.len == overview_batch) take_batch(s);
  return sink_cursor(s);
}
void flush_before_wait(byte_stream&, event_sink&, std::size_t) {}
template <typename Source>
void note_record(event_sink& s, record_kind kind, Source& in, std::uint64_t offset,
                 batch_cursor at) {
  sampledump::note_record(s.batch, kind, in, offset, at);
}
void note_cut(event_sink& s, std::uint8_t tag, std::uint64_t offset) {
  sampledump::note_cut(s.batch, tag, offset);
}

// Speed: the record loop is inlined here, on a page of its own, as sampledump's is
// (line_sink.cpp): on random bytes its speed moved by a third with where it fell in a page.
[[gnu::aligned(4096)]] int run_events(byte_stream& in, decoder_state& state, event_sink& out) {
  return decode_records(in, state, out);
}

// Off the stack, and not cleared first: the batch's arrays (about 90 KiB) are written before
// they are read, as the batch fills. Speed, on a small recording, where clearing them costs
// more than reading it (the events fuzzer ran at 360 calls a second, 651 without).
std::unique_ptr<event_sink> make_sink(const event_options& options, event_counts& counts,
                                      decoder_state& state) {
  counts = {};
  std::unique_ptr<event_sink> sink(new event_sink);
  sink->batch.state = &state;
  sink->options = options;
  sink->counts = &counts;
  return sink;
}

// The file has ended: the last batch, and a run still open, are told.
void end_events(event_sink& sink) {
  take_batch(sink);
  if (sink.run.open) {
    end_run(sink, sink.counts->samples);
    tell_runs(sink, sink.counts->samples + 1);
  }
}

}  // namespace

events_status find_events(byte_source source, const event_options& options, event_counts& counts) {
  // Off the stack, and not cleared first, as the sink: the input's block, written by each read.
  std::unique_ptr<byte_stream> in(new byte_stream);
  open_stream(*in, source);
  decoder_state state;
  const std::unique_ptr<event_sink> sink = make_sink(options, counts, state);
  if (!accept_header(*in))
    return in->error ? events_status::read_error : events_status::not_a_recording;
  const int status = run_events(*in, state, *sink);
  end_events(*sink);
  return status ? events_status::read_error : events_status::complete;
}

events_status find_events_from(byte_source source, const event_entry& at,
                               const event_options& options, event_counts& counts) {
  std::unique_ptr<byte_stream> in(new byte_stream);
  open_stream(*in, source, at.offset);
  decoder_state state = at.state;
  const std::unique_ptr<event_sink> sink = make_sink(options, counts, state);
  counts.samples = at.samples;
  timeline& c = sink->clock;
  if (options.clock) {
    c = at.clock;
  } else {  // the days alone, as take_times follows them
    c.timed = at.clock.timed;
    c.first = at.clock.first;
    c.last = at.clock.last;
    c.next_days = at.clock.next_days;
  }
  sink->times[0] = at.clock.timed ? dated_reading{day_of_latest(c), at.latest} : dated_reading{};
  const int status = run_events(*in, state, *sink);
  end_events(*sink);
  return status ? events_status::read_error : events_status::complete;
}

struct event_gatherer {
  event_sink sink;
};

void gatherer_deleter::operator()(event_gatherer* g) const { delete g; }

gatherer_ptr start_gatherer(const event_options& options, event_counts& counts) {
  gatherer_ptr g(new event_gatherer);
  restart_gatherer(*g, options, counts);
  return g;
}

void restart_gatherer(event_gatherer& g, const event_options& options, event_counts& counts) {
  event_sink& s = g.sink;
  s.options = options;
  s.counts = &counts;
  s.clock = {};
  s.run = {};
  s.range_timed = false;
  s.first_told = false;
  s.stopped = false;
  s.times[0] = {};
  s.faults_len = s.faults_told = s.ended_len = 0;
  s.timed_taken = s.untimed_taken = 0;
  s.batch.stopped = false;
  s.batch.cut = false;
  std::fill(std::begin(s.batch.records), std::end(s.batch.records), 0);
  empty_batch(s.batch);
}

int gather_events(event_gatherer& g, byte_stream& in, decoder_state& state) {
  event_sink& s = g.sink;
  s.batch.state = &state;
  const int status = run_events(in, state, s);
  take_batch(s);
  return status;
}

void finish_gatherer(event_gatherer& g) {
  event_sink& s = g.sink;
  if (!s.run.open) return;
  end_run(s, s.counts->samples);
  tell_runs(s, s.counts->samples + 1);
}

event_carry carry_of(const event_gatherer& g) {
  const event_sink& s = g.sink;
  event_carry c;
  c.clock = s.clock;
  c.run_open = s.run.open;
  c.run = s.run.event;
  c.extremity = s.run.extremity;
  c.latest = s.times[0];
  std::copy(std::begin(s.batch.records), std::end(s.batch.records), c.records);
  c.records[static_cast<std::size_t>(record_kind::timed_sample)] = s.timed_taken;
  c.records[static_cast<std::size_t>(record_kind::sample)] = s.untimed_taken;
  c.cut = s.batch.cut;
  return c;
}

void resume_gatherer(event_gatherer& g, const event_carry& c) {
  event_sink& s = g.sink;
  s.clock = c.clock;
  s.run.open = c.run_open;
  s.run.event = c.run;
  s.run.extremity = c.extremity;
  s.times[0] = c.latest;
}

struct event_feed {
  std::unique_ptr<byte_stream> in{new byte_stream};
  decoder_state state;
  std::unique_ptr<event_sink> sink;
  std::vector<unsigned char> work;  // the bytes not yet decoded, then room for the next piece
  std::size_t pending = 0;          // bytes at the front of `work` not yet decoded
  std::uint64_t offset = 0;         // file offset of work[0]
  int header = 0;                   // 0 still unread, 1 accepted, -1 not a recording
};

void event_feed_end::operator()(event_feed* f) const { delete f; }

namespace {

// The bytes not yet decoded, as the stream's source.
struct pending_bytes {
  const unsigned char* at;
  std::size_t left;
};

std::ptrdiff_t read_pending(void* context, unsigned char* into, std::size_t capacity) {
  pending_bytes& bytes = *static_cast<pending_bytes*>(context);
  const std::size_t n = std::min(capacity, bytes.left);
  std::memcpy(into, bytes.at, n);
  bytes.at += n;
  bytes.left -= n;
  return static_cast<std::ptrdiff_t>(n);
}

// Decodes the bytes not yet decoded, every record they hold whole or cut.
void decode_pending(event_feed& f) {
  pending_bytes bytes{f.work.data(), f.pending};
  open_stream(*f.in, {read_pending, &bytes, nullptr}, f.offset);
  run_events(*f.in, f.state, *f.sink);  // memory cannot fail to read
}

}  // namespace

event_feed_ptr start_events(const event_options& options, event_counts& counts) {
  event_feed_ptr f(new event_feed);
  f->sink = make_sink(options, counts, f->state);
  return f;
}

unsigned char* events_room(event_feed& f, std::size_t size) {
  f.work.resize(f.pending + size);
  return f.work.data() + f.pending;
}

bool feed_events(event_feed& f, std::size_t size) {
  f.pending += size;
  if (f.header == 0) {
    if (f.pending < sizeof header_magic) return true;
    f.header = std::memcmp(f.work.data(), header_magic, sizeof header_magic) ? -1 : 1;
    if (f.header < 0) return false;
    f.pending -= sizeof header_magic;
    std::memmove(f.work.data(), f.work.data() + sizeof header_magic, f.pending);
    f.offset = sizeof header_magic;
  }
  if (f.header < 0 || f.sink->stopped) return false;
  decode_pending(f);
  std::size_t whole = f.pending;
  // The record the piece's end cuts waits for the next piece (overview_sink.h).
  if (f.sink->batch.cut) whole = static_cast<std::size_t>(take_back_cut(f.sink->batch) - f.offset);
  std::memmove(f.work.data(), f.work.data() + whole, f.pending - whole);
  f.pending -= whole;
  f.offset += whole;
  return !f.sink->stopped;
}

events_status finish_events(event_feed& f) {
  if (f.header <= 0) return events_status::not_a_recording;
  if (f.pending && !f.sink->stopped) decode_pending(f);
  end_events(*f.sink);
  return events_status::complete;
}

std::string condition_text(const run_query& q) {
  switch (q.condition) {
    case run_condition::above: return "above " + std::to_string(q.threshold);
    case run_condition::below: return "below " + std::to_string(q.threshold);
    case run_condition::outside:
      return "outside " + std::to_string(q.low) + ":" + std::to_string(q.high);
  }
  return "";
}

}  // namespace sampledump
