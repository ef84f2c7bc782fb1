#include "events.h"

#include <memory>

#include "command.h"
#include "overview_sink.h"
#include "record_loop.h"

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
  clock_reading latest;  // the latest timed sample's time
  open_run run;
  std::int16_t values[overview_batch];  // the batch's values of the query's channel
};

constexpr std::uint64_t no_sample = 0;

// The sample number that `t` has, the batch's first being `first`.
std::uint64_t number_of(const event_sink& s, const timed_sample& t, std::uint64_t first) {
  return first + static_cast<std::uint64_t>(t.slot - s.batch.samples);
}

// Takes one timed sample into the clock: the whole rule and its faults when they are asked
// for, else the day rule alone, which needs neither the gaps nor the usual step.
void take_time(event_sink& s, const timed_sample& t, std::uint64_t number) {
  s.latest = {t.clock[1], t.clock[2], t.clock[3], subsecond_of(t)};
  const time_units time = time_of_day(s.latest);
  timeline& c = s.clock;
  if (!s.options.clock) {
    if (c.timed == 0) c.first = time;
    if (c.timed != 0 && c.last - time > next_day_threshold) ++c.next_days;
    ++c.timed;
    c.last = time;
    c.last_sample = number;
    return;
  }
  const clock_step step = advance_timeline(c, time, number);
  if (step.anomaly == clock_anomaly::none) return;
  ++(step.anomaly == clock_anomaly::gap ? s.counts->gaps : s.counts->step_backs);
  if (s.options.on_clock_fault)
    s.options.on_clock_fault(s.options.context,
                             {number, step.anomaly, step.step, {day_of_latest(c), s.latest}});
}

// The time of the latest timed sample taken, if any.
dated_reading latest_time(const event_sink& s) {
  if (s.clock.timed == 0) return {};
  return {day_of_latest(s.clock), s.latest};
}

// Takes the batch's timed samples into the clock, from the k-th on, up to those before the
// batch's sample `end`; returns where it stopped.
std::size_t take_times_before(event_sink& s, std::size_t k, std::size_t end, std::uint64_t first) {
  const overview_sink& b = s.batch;
  for (; k < b.timed_len && b.timed[k].slot < b.samples + end; ++k)
    take_time(s, b.timed[k], number_of(s, b.timed[k], first));
  return k;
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

// The batch's values of the query's channel: each sample's byte plus the offsets of its run.
void take_values(event_sink& s, int channel) {
  overview_sink& b = s.batch;
  close_last_run(b);
  std::size_t start = 0;
  for (std::size_t r = 0; r <= b.runs; ++r) {
    const int offset = b.run_ends[r].offset[channel];
    for (std::size_t i = start; i < b.run_ends[r].end; ++i)
      s.values[i] =
          static_cast<std::int16_t>(offset + static_cast<std::int8_t>(b.samples[i].b[channel + 1]));
    start = b.run_ends[r].end;
  }
}

// Finds the runs in the batch's values, taking timed samples into the clock where a run
// starts or ends; returns the next timed sample not taken. Speed: one loop per condition,
// in which a sample costs two comparisons while no run starts or ends.
template <run_condition condition>
std::size_t take_runs(event_sink& s, std::uint64_t first) {
  const run_query& q = *s.options.runs;
  open_run& run = s.run;
  std::size_t next_timed = 0;
  for (std::size_t i = 0; i < s.batch.len; ++i) {
    const int v = s.values[i];
    if (run.open) {
      bool keeps;
      if constexpr (condition == run_condition::above) keeps = v > q.threshold - q.hysteresis;
      if constexpr (condition == run_condition::below) keeps = v < q.threshold + q.hysteresis;
      if constexpr (condition == run_condition::outside)
        keeps = v < q.low + q.hysteresis || v > q.high - q.hysteresis;
      if (keeps) {
        const int x = extremity(q, v);
        if (x > run.extremity) {
          run.extremity = x;
          run.event.peak = v;
          run.event.peak_sample = first + i;
        }
        continue;
      }
      next_timed = take_times_before(s, next_timed, i, first);
      end_run(s, first + i - 1);
    }
    bool starts;
    if constexpr (condition == run_condition::above) starts = v > q.threshold;
    if constexpr (condition == run_condition::below) starts = v < q.threshold;
    if constexpr (condition == run_condition::outside) starts = v < q.low || v > q.high;
    if (!starts) continue;
    next_timed = take_times_before(s, next_timed, i + 1, first);
    run.open = true;
    run.extremity = extremity(q, v);
    run.event = {first + i, no_sample, v, first + i, latest_time(s), {}};
  }
  return next_timed;
}

// Takes the batch's events and empties it.
void take_batch(event_sink& s) {
  overview_sink& b = s.batch;
  bring_state_up_to_date(b);
  const std::uint64_t first = s.counts->samples + 1;
  std::size_t next_timed = 0;
  if (const run_query* q = s.options.runs) {
    take_values(s, q->channel);
    switch (q->condition) {
      case run_condition::above: next_timed = take_runs<run_condition::above>(s, first); break;
      case run_condition::below: next_timed = take_runs<run_condition::below>(s, first); break;
      case run_condition::outside: next_timed = take_runs<run_condition::outside>(s, first); break;
    }
  }
  take_times_before(s, next_timed, b.len, first);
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
  return true;
}
bool accepts(const event_sink&) { return true; }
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
  const int status = decode_records(*in, state, *sink);
  take_batch(*sink);
  if (sink->run.open) end_run(*sink, counts.samples);
  return status ? events_status::read_error : events_status::complete;
}

}  // namespace sampledump
