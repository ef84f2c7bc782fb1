#include "events.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <memory>

#include "command.h"
#include "overview_sink.h"
#include "record_loop.h"
#include "time/resolve.h"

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
  clock_reading latest;  // the latest timed sample's time, once the batch that held it is gone
  std::size_t latest_in_batch = 0;  // 1 + the batch's timed sample that is the latest; 0: none
  open_run run;
  bool range_timed = false;  // a timed sample of the range has been taken into the clock
  bool stopped = false;      // the range has been read: the loop ends
};

constexpr std::uint64_t no_sample = 0;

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

// Takes one timed sample into the clock by the whole rule, reporting its fault.
void take_time_and_fault(event_sink& s, const timed_sample& t, std::uint64_t number) {
  const clock_reading reading = reading_of(t);
  const clock_step step = advance_timeline(s.clock, time_of_day(reading), number);
  if (s.options.range && !fault_in_range(s, number)) return;
  if (step.anomaly == clock_anomaly::none) return;
  ++(step.anomaly == clock_anomaly::gap ? s.counts->gaps : s.counts->step_backs);
  if (s.options.on_clock_fault)
    s.options.on_clock_fault(s.options.context,
                             {number, step.anomaly, step.step, {day_of_latest(s.clock), reading}});
}

// Takes the batch's timed samples into the clock, from the k-th on, up to those before the
// batch's sample `end`; returns where it stopped. Without the clock's faults, only the day
// rule: speed, on a clock whose steps fall every way, with no branch on where each goes.
[[gnu::noinline]] std::size_t take_some_times_before(event_sink& s, std::size_t k, std::size_t end,
                                                     std::uint64_t first) {
  const overview_sink& b = s.batch;
  const sample_bytes* const stop = b.samples + end;
  const std::size_t from = k;
  if (s.options.clock) {
    for (; k < b.timed_len && b.timed[k].slot < stop; ++k)
      take_time_and_fault(s, b.timed[k], number_of(s, b.timed[k], first));
  } else {
    timeline& c = s.clock;
    if (c.timed == 0 && k < b.timed_len && b.timed[k].slot < stop) {
      c.first = c.last = time_of_day(reading_of(b.timed[k]));
      c.timed = 1;
      ++k;
    }
    time_units last = c.last;
    std::int64_t next_days = c.next_days;
    const std::size_t first_k = k;
    for (; k < b.timed_len && b.timed[k].slot < stop; ++k) {
      const time_units time = time_of_day(reading_of(b.timed[k]));
      next_days += last - time > next_day_threshold;
      last = time;
    }
    c.timed += k - first_k;
    c.last = last;
    c.next_days = next_days;
  }
  if (k != from) s.latest_in_batch = k;
  return k;
}

// Speed: where runs are many, most of their ends come before the next timed sample, and
// nothing is to be taken.
inline std::size_t take_times_before(event_sink& s, std::size_t k, std::size_t end,
                                     std::uint64_t first) {
  const overview_sink& b = s.batch;
  if (k == b.timed_len || b.timed[k].slot >= b.samples + end) return k;
  return take_some_times_before(s, k, end, first);
}

// The time of the latest timed sample taken, if any.
dated_reading latest_time(const event_sink& s) {
  if (s.clock.timed == 0) return {};
  const clock_reading reading =
      s.latest_in_batch ? reading_of(s.batch.timed[s.latest_in_batch - 1]) : s.latest;
  return {day_of_latest(s.clock), reading};
}

// Ends the open run at sample `last`; reports it if it is long enough.
void end_run(event_sink& s, std::uint64_t last) {
  run_event& e = s.run.event;
  s.run.open = false;
  e.to_sample = last;
  if (last - e.from_sample + 1 < s.options.runs->least_samples) return;
  e.to_time = latest_time(s);
  ++s.counts->runs;
  if (s.options.on_run) s.options.on_run(s.options.context, e);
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

// Which of a batch's samples a scan looks for, by their channel's byte x (the sample before
// its offset): outside (x < below or x > above), or with `inside`, between the two.
struct byte_test {
  int below;
  int above;
  bool inside;
};

bool passes(const byte_test& t, int x) { return (x < t.below || x > t.above) != t.inside; }

// A byte test made ready for scanning a channel: its bounds and the channel's lanes as vectors.
// Speed: made once for each run of samples with the same offsets, not once for each scan.
struct byte_scan {
  byte_test test;
  int channel;
  bool all_outside;  // every byte lies below `below` or above `above`
  signed_lanes below;
  signed_lanes above;
  signed_lanes mask;
};

byte_scan scan_for(const byte_test& t, int channel) {
  return {t,
          channel,
          t.below > 127 || t.above < -128,
          splat(std::max(t.below, -128)),
          splat(std::min(t.above, 127)),
          channel_lanes(channel)};
}

// The first of the batch's samples from..to whose channel byte passes the test; `to` if none.
// Speed: four samples a step, a vector comparison each.
std::size_t first_passing(const sample_bytes* samples, std::size_t from, std::size_t to,
                          const byte_scan& scan) {
  const byte_test& t = scan.test;
  if (scan.all_outside) return t.inside ? to : from;
  std::size_t i = from;
  for (; i + 4 <= to; i += 4) {
    signed_lanes v;
    std::memcpy(&v, samples + i, sizeof v);
    signed_lanes hits = (v < scan.below) | (v > scan.above);
    if (t.inside) hits = ~hits;
    hits &= scan.mask;
    std::uint64_t words[2];
    std::memcpy(words, &hits, sizeof words);
    if (words[0]) return i + static_cast<std::size_t>(std::countr_zero(words[0])) / 32;
    if (words[1]) return i + 2 + static_cast<std::size_t>(std::countr_zero(words[1])) / 32;
  }
  for (; i < to; ++i)
    if (passes(t, static_cast<std::int8_t>(samples[i].b[scan.channel + 1]))) return i;
  return to;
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

// The byte tests that start a run and that end one, for samples with `offset`.
byte_test start_test(const run_query& q, int offset) {
  switch (q.condition) {
    case run_condition::above: return {INT16_MIN, q.threshold - offset, false};
    case run_condition::below: return {q.threshold - offset, INT16_MAX, false};
    case run_condition::outside: return {q.low - offset, q.high - offset, false};
  }
  return {};
}
byte_test end_test(const run_query& q, int offset) {
  const int h = q.hysteresis;
  switch (q.condition) {
    case run_condition::above: return {INT16_MIN, q.threshold - h - offset, true};
    case run_condition::below: return {q.threshold + h - offset, INT16_MAX, true};
    case run_condition::outside: return {q.low + h - offset, q.high - h - offset, true};
  }
  return {};
}

// Finds the runs among the batch's samples from..to, whose offset is `offset`, taking timed
// samples into the clock where a run starts or ends; returns the next timed sample not taken.
// Speed: scans for the next start, or the next end, four samples at a time.
std::size_t take_runs(event_sink& s, std::size_t from, std::size_t to, int offset,
                      std::size_t next_timed, std::uint64_t first) {
  const run_query& q = *s.options.runs;
  const byte_scan starts = scan_for(start_test(q, offset), q.channel);
  const byte_scan ends = scan_for(end_test(q, offset), q.channel);
  open_run& run = s.run;
  for (std::size_t i = from; i < to;) {
    if (run.open) {
      const std::size_t end = first_passing(s.batch.samples, i, to, ends);
      take_peak(s, i, end, offset, first);
      if (end == to) break;
      next_timed = take_times_before(s, next_timed, end, first);
      end_run(s, first + end - 1);
      i = end;
    }
    i = first_passing(s.batch.samples, i, to, starts);
    if (i == to) break;
    next_timed = take_times_before(s, next_timed, i + 1, first);
    const int v = offset + static_cast<std::int8_t>(s.batch.samples[i].b[q.channel + 1]);
    run.open = true;
    run.extremity = extremity(q, v);
    run.event = {first + i, no_sample, v, first + i, latest_time(s), {}};
    ++i;
  }
  return next_timed;
}

// Gives the batch's samples to the range's resolver until the range is known; the batch's
// first sample is the one after those the resolver has had.
void resolve_batch(const overview_sink& b, range_resolver& r) {
  const std::uint64_t first = r.samples + 1;
  const auto point = [&](std::size_t k) {
    return timed_point{time_of_day(reading_of(b.timed[k])),
                       first + static_cast<std::uint64_t>(b.timed[k].slot - b.samples)};
  };
  for (std::size_t k = 0; k < b.timed_len && !range_known(r);) {
    k += resolve_steady(r, b.timed_len - k, [&](std::size_t i) { return point(k + i); });
    if (k == b.timed_len || range_known(r)) break;
    const timed_point p = point(k++);
    resolve_untimed(r, p.sample - 1 - r.samples);
    resolve_timed(r, p.time);
  }
  if (!range_known(r)) resolve_untimed(r, first + b.len - 1 - r.samples);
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
  if (range_resolver* r = s.options.range) {
    if (!range_known(*r)) resolve_batch(b, *r);
    within = range_in_batch(*r, first, b.len);
    s.stopped = within.ends;
  }
  std::size_t next_timed = 0;
  if (const run_query* q = s.options.runs) {
    std::size_t start = 0;
    for (std::size_t r = 0; r <= b.runs; ++r) {
      const std::size_t end = b.run_ends[r].end;
      const std::size_t from = std::max(start, within.lo);
      const std::size_t to = std::min(end, within.hi);
      if (from < to)
        next_timed = take_runs(s, from, to, b.run_ends[r].offset[q->channel], next_timed, first);
      start = end;
    }
    if (within.ends && s.run.open) {  // a run goes on past the range's end: it ends there
      next_timed = take_times_before(s, next_timed, within.hi, first);
      end_run(s, first + within.hi - 1);
    }
  }
  take_times_before(s, next_timed, b.len, first);
  if (s.latest_in_batch) s.latest = reading_of(b.timed[s.latest_in_batch - 1]);
  s.latest_in_batch = 0;
  s.counts->samples += b.len;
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

}  // namespace

events_status find_events(byte_source source, const event_options& options, event_counts& counts) {
  counts = {};
  auto in = std::make_unique<byte_stream>();  // 128 KiB: kept off the stack
  open_stream(*in, source);
  if (!accept_header(*in))
    return in->error ? events_status::read_error : events_status::not_a_recording;
  decoder_state state;
  auto sink = std::make_unique<event_sink>();  // the batch: kept off the stack
  sink->batch.state = &state;
  sink->options = options;
  sink->counts = &counts;
  const int status = run_events(*in, state, *sink);
  take_batch(*sink);
  if (sink->run.open) end_run(*sink, counts.samples);
  return status ? events_status::read_error : events_status::complete;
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
