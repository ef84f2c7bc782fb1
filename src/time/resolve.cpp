/*
 * Finds the samples that a start and an end address name while the samples are fed in order,
 * singly or in batches. start_resolving stores the addresses, resume_resolving can move the state
 * past samples already counted, and finish_resolving turns it into a range or a message. `from`
 * and `to` stay 0 until settled, `from` first. Numbers settle by counting; times wait for the
 * first timed sample, which fixes their places on the time line.
 */
#include "time/resolve.h"

namespace sampledump {

namespace {

bool by_time(bool given, const address& a) { return given && a.kind != address_kind::sample; }

// An address's place on the time line, once the first timed sample is at `first`.
time_units place_of(const address& a, time_units first) {
  if (a.kind == address_kind::elapsed) return first + a.time;
  // With the first timed sample at 23:00, a bare 23:30 falls on day 1 and a bare 06:20 on day 2.
  // position_of counts days from 0, hence day - 1.
  const std::int64_t day = a.day ? a.day : a.time >= first ? 1 : 2;
  return position_of(day - 1, a.time);
}

void find_targets(range_resolver& r) {
  if (r.targets_known || r.clock.timed == 0) return;
  r.targets_known = true;
  if (by_time(r.has_start, r.start)) r.start_at = place_of(r.start, r.clock.first);
  if (by_time(r.has_end, r.end)) r.end_at = place_of(r.end, r.clock.first);
}

// The ends that sample numbers give, and the first sample when there is no start.
void settle_numbers(range_resolver& r) {
  if (!r.from && r.samples) {
    if (!r.has_start)
      r.from = 1;
    else if (r.start.kind == address_kind::sample && r.samples >= r.start.sample)
      r.from = r.start.sample;
  }
  // The end waits for the start even when its number has gone by: with start 10 and end 5, sample
  // 10 settles both at once, and finish_resolving then refuses the range.
  if (r.from && !r.to && r.has_end && r.end.kind == address_kind::sample &&
      r.samples >= r.end.sample)
    r.to = r.end.sample;
}

std::string written(const address& a) {
  std::string out;
  append_address(out, a);
  return out;
}

std::string place(time_units position) {
  std::string out;
  append_place(out, position);
  return out;
}

// Why the end comes before the start.
std::string why_empty(const range_resolver& r) {
  // Times in the right order can still enclose no sample: 06:20 to 06:21, say, when the clock goes
  // from 06:19 straight to 06:22.
  if (by_time(r.has_start, r.start) && by_time(r.has_end, r.end) && r.start_at <= r.end_at)
    return "no timed sample lies from " + written(r.start) + " to " + written(r.end) +
           ": the first at or after " + written(r.start) + " is sample " + std::to_string(r.from) +
           ", at " + place(r.from_position);
  return "the end, " + written(r.end) + ", comes before the start, " +
         (r.has_start ? written(r.start) : std::string("1")) + ", which is sample " +
         std::to_string(r.from);
}

}  // namespace

time_units address_place(const address& a, time_units first) { return place_of(a, first); }

void start_resolving(range_resolver& r, const address* start, const address* end) {
  r = {};
  if (start) r.start = *start;
  if (end) r.end = *end;
  r.has_start = start != nullptr;
  r.has_end = end != nullptr;
}

// Settles number addresses that the samples already counted have reached. A start by time is not
// looked for among them, as only resolve_timed compares places.
void resume_resolving(range_resolver& r, std::uint64_t samples, const timeline& clock) {
  r.samples = samples;
  r.clock = clock;
  if (clock.timed) r.last_position = position_of(clock.next_days, clock.last);
  find_targets(r);
  settle_numbers(r);
}

void resolve_untimed(range_resolver& r, std::uint64_t count) {
  if (count == 0) return;
  r.samples += count;
  settle_numbers(r);
}

void resolve_timed(range_resolver& r, time_units time) {
  const std::uint64_t n = ++r.samples;
  const time_units before = r.last_position;
  clock_step step;
  if (r.days_only) {
    // classify_step has to see the clock as the sample before left it, so the fields change after
    // it, and `first` is set while `timed` is still 0.
    step = classify_step(r.clock, time, n);
    if (r.clock.timed == 0) r.clock.first = time;
    if (step.next_day) ++r.clock.next_days;
    ++r.clock.timed;
    r.clock.last = time;
    r.clock.last_sample = n;
    step.anomaly = clock_anomaly::none;  // the feeder's to tell
  } else {
    step = advance_timeline(r.clock, time, n);
  }
  r.last_position = position_of(r.clock.next_days, time);
  // The order matters: the targets come from the first timed sample, the start is compared with
  // them, and the end needs `from`. One sample can thus settle both ends.
  find_targets(r);
  if (!r.from && by_time(r.has_start, r.start) && r.last_position >= r.start_at) {
    r.from = n;
    r.from_position = r.last_position;
    if (step.anomaly == clock_anomaly::gap && r.last_position > r.start_at) {
      r.start_in_gap = true;
      r.gap_from = before;
      r.gap_to = r.last_position;
    }
  }
  settle_numbers(r);
  // A sample exactly at end_at still belongs to the range. If sample 120 is the first one later,
  // `to` is 119, whether or not 119 is timed.
  if (r.from && !r.to && by_time(r.has_end, r.end) && r.last_position > r.end_at) r.to = n - 1;
}

// Supplies the gap note when days_only made resolve_timed drop the anomaly. The gap's beginning is
// worked out backwards, from the start sample's place less its step.
void note_gap_at_start(range_resolver& r, std::uint64_t sample, time_units step) {
  if (sample != r.from || !by_time(r.has_start, r.start) || r.from_position <= r.start_at) return;
  r.start_in_gap = true;
  r.gap_from = r.from_position - step;
  r.gap_to = r.from_position;
}

// Gives the lowest sample number and place that could settle the next end; below both, samples
// change only counts and clock. Zeros, until the targets are known, hold every batch back. An end
// by time settles only past end_at, hence the + 1.
resolver_limits steady_limits(const range_resolver& r) {
  resolver_limits limits{UINT64_MAX, INT64_MAX};
  if (!r.targets_known) return {0, 0};
  if (!r.from) {
    if (!r.has_start)
      limits.sample_limit = 1;
    else if (r.start.kind == address_kind::sample)
      limits.sample_limit = r.start.sample;
    else
      limits.place_limit = r.start_at;
  } else if (!r.to && r.has_end) {
    if (r.end.kind == address_kind::sample)
      limits.sample_limit = r.end.sample;
    else
      limits.place_limit = r.end_at + 1;
  }
  return limits;
}

// Takes a batch in one step when none of it can settle an end: with start 500 pending, a batch up
// to sample 499 is taken, one up to 500 is not. On false `r` is unchanged and the samples are
// still to be fed.
bool take_days_at_once(range_resolver& r, std::size_t count, const days_ahead& days,
                       std::uint64_t last_sample) {
  if (!r.days_only || r.clock.timed == 0 || count == 0) return false;
  const resolver_limits limits = steady_limits(r);
  if (last_sample >= limits.sample_limit ||
      position_of(days.next_days, days.latest) >= limits.place_limit)
    return false;
  r.clock.timed += count;
  r.clock.next_days = days.next_days;
  r.clock.last = days.last;
  r.clock.last_sample = last_sample;
  r.samples = last_sample;
  r.last_position = position_of(days.next_days, days.last);
  return true;
}

// Makes the same test from upper bounds, without changing `r`. Here `next_days` is added to the
// clock's count, whereas days.next_days above replaces it.
bool surely_before_ends(const range_resolver& r, std::uint64_t last_sample, std::int64_t next_days,
                        std::int32_t most_seconds) {
  if (!r.days_only || r.clock.timed == 0) return false;
  const resolver_limits limits = steady_limits(r);
  const time_units latest = most_seconds * units_per_second + most_subsecond_units;
  return last_sample < limits.sample_limit &&
         position_of(r.clock.next_days + next_days, latest) < limits.place_limit;
}

// Tests no limit and settles no end, so it suits only a batch that cannot reach one. `r.samples`
// and `r.clock.first` stay as they are.
void follow_clock(range_resolver& r, std::size_t count, std::uint64_t last_sample,
                  const timeline& clock) {
  r.clock.timed += count;
  r.clock.next_days = clock.next_days;
  r.clock.last = clock.last;
  r.clock.last_sample = last_sample;
  r.last_position = position_of(clock.next_days, clock.last);
}

resolve_status refuse_range(range_result& out, resolve_status status, std::string message) {
  out.status = status;
  out.message = std::move(message);
  out.from = out.to = 0;
  return status;
}

resolve_status finish_resolving(const range_resolver& r, range_result& out) {
  out = {};
  if ((by_time(r.has_start, r.start) || by_time(r.has_end, r.end)) && r.clock.timed == 0)
    return refuse_range(out, resolve_status::no_timed_sample,
                        "the recording has no timed sample, so no time can be found in it");
  const std::string count = std::to_string(r.samples) + (r.samples == 1 ? " sample" : " samples");
  if (!r.from) {
    if (by_time(r.has_start, r.start))
      return refuse_range(out, resolve_status::time_past_end,
                          written(r.start) +
                              " is past the last timed sample: the recording's times run "
                              "from " +
                              place(r.clock.first) + " to " + place(r.last_position));
    return refuse_range(out, resolve_status::sample_past_end,
                        (r.has_start ? "sample " + written(r.start) + " is past the last sample: "
                                     : std::string()) +
                            "the recording holds " + count);
  }
  out.from = r.from;
  out.to = r.to;
  // With no end given, or an end time that no timed sample has passed, the range runs to the last
  // sample. An end number not reached is an error instead.
  if (!r.to) {
    if (r.has_end && r.end.kind == address_kind::sample)
      return refuse_range(
          out, resolve_status::sample_past_end,
          "sample " + written(r.end) + " is past the last sample: the recording holds " + count);
    out.to = r.samples;
  }
  if (out.to < out.from) return refuse_range(out, resolve_status::start_after_end, why_empty(r));
  if (r.start_in_gap)
    out.note = written(r.start) + " lies in a gap of the clock, from " + place(r.gap_from) +
               " to " + place(r.gap_to) + ": the range starts after it, at sample " +
               std::to_string(r.from);
  return resolve_status::ok;
}

}  // namespace sampledump
