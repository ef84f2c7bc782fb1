// What a start and an end address (address.h) resolve to on a recording: the samples `from` to
// `to`, counted from 1, both included.
//
// Only timed samples carry a time; nothing is interpolated. A timed sample's place on the time
// line is its day (counted by the day rule of timeline.h) and its time of day:
// - a start resolves to the first timed sample whose place is at or after it; a start that
//   falls inside a gap of the clock thus lands on the first timed sample after the gap, and
//   the result carries a note that says so;
// - an end resolves to the sample just before the first timed sample, at or after the start,
//   whose place is later than it, or to the last sample when there is none, so the untimed
//   samples after the last timed sample before the end stay in the range;
// - "first" and "after" are in file order, so where the clock stepped back the earlier
//   passage counts;
// - a sample number is that sample; no start is sample 1, no end the last sample.
//
// The resolver is a plain state record that any source of decoded samples advances, one sample
// at a time in file order (resolve_untimed, resolve_timed): the overview's record loop
// (overview_options::resolver, which also narrows the envelope to the range and stops reading
// once the range is known), or a stretch decoded again from a checkpoint (resume_resolving).
// resolve_range (overview/range.h) runs it over a byte source. A range by sample numbers alone
// reads no further than its end; one by time costs one pass of the overview up to its end.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "record/byte_stream.h"
#include "time/address.h"
#include "time/timeline.h"

namespace sampledump {

enum class resolve_status : std::uint8_t {
  ok,
  no_timed_sample,  // a time address on a recording without timed samples
  time_past_end,    // a start later than the last timed sample
  sample_past_end,  // a sample number past the last sample
  start_after_end,  // the end resolves before the start
  not_a_recording,  // resolve_range (overview/range.h): no KM01 header
  read_error,       // resolve_range: the file could not be read to where the range ends
};

struct range_result {
  resolve_status status = resolve_status::ok;
  std::uint64_t from = 0;  // 1-based, both included
  std::uint64_t to = 0;
  std::string message;  // why, when the status is not ok: a sentence without the file's name
  std::string note;     // what a person should know of an ok range (a start in a gap), or empty
};

struct range_resolver {
  bool has_start = false;
  bool has_end = false;
  address start;
  address end;
  // The samples so far and their clock.
  std::uint64_t samples = 0;
  timeline clock;
  time_units last_position = 0;  // the latest timed sample's place
  // The two ends' places, once the first timed sample has given day 1.
  bool targets_known = false;
  time_units start_at = 0;
  time_units end_at = 0;
  // The range as found so far; 0 while an end is not known.
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  time_units from_position = 0;  // a start by time: the place of the sample it resolved to
  // The feeder classifies the clock's steps itself, as the overview does, and reports a start
  // in a gap (note_gap_at_start): the resolver's clock then follows only the days and the
  // latest time, not the usual step.
  bool days_only = false;
  // Where a start by time landed after a gap: the place before the gap, and after it.
  bool start_in_gap = false;
  time_units gap_from = 0;
  time_units gap_to = 0;
};

// The place on the time line of an address by time (not a sample number), on a recording whose
// first timed sample's time of day is `first`: the place the ends of a range are found by.
time_units address_place(const address& a, time_units first);

// Starts resolving the range between two addresses; a null one is the first or the last sample.
void start_resolving(range_resolver& r, const address* start, const address* end);

// Makes a started resolver go on after `samples` samples whose clock was `clock`, as when a
// stretch is decoded again from a checkpoint whose range start lies after it.
void resume_resolving(range_resolver& r, std::uint64_t samples, const timeline& clock);

// True once both ends are found: no later sample changes the range, so reading may stop.
constexpr bool range_known(const range_resolver& r) { return r.from && r.to; }

// The next `count` samples are untimed.
void resolve_untimed(range_resolver& r, std::uint64_t count);

// The next sample is timed, at time of day `time` (time_of_day of its reading).
void resolve_timed(range_resolver& r, time_units time);

// For a feeder that classifies the clock's steps (range_resolver::days_only): the timed
// sample `sample` came after a gap of `step`; if the range starts there by time, it says so.
void note_gap_at_start(range_resolver& r, std::uint64_t sample, time_units step);

// How far the resolver may go without looking at each sample: the samples before
// `sample_limit`, whose places lie before `place_limit`.
struct resolver_limits {
  std::uint64_t sample_limit;
  time_units place_limit;
};
resolver_limits steady_limits(const range_resolver& r);

// The day rule of timeline.h (classify_step) alone, over timed samples that follow the
// resolver's latest: the days they come to, the latest time of day among them and the last.
struct days_ahead {
  std::int64_t next_days;
  time_units latest;
  time_units last;
};
constexpr days_ahead days_after(const range_resolver& r) {
  return {r.clock.next_days, r.clock.last, r.clock.last};
}
constexpr void step_days(days_ahead& d, time_units time) {
  d.next_days += into_next_day(d.last, time);
  d.latest = std::max(d.latest, time);
  d.last = time;
}

// For a resolver that follows only the days: takes at once the `count` timed samples, the
// last one `last_sample`, that brought days_after(r) to `days`, with the untimed ones before
// each, unless one of them may reach an end; returns whether it took them.
bool take_days_at_once(range_resolver& r, std::size_t count, const days_ahead& days,
                       std::uint64_t last_sample);

// Whole seconds of a time of day, hour * 3600 + minute * 60 + second: the time lies from that
// many seconds on to at most most_subsecond_units more.
constexpr std::int32_t whole_seconds(std::uint8_t hour, std::uint8_t minute, std::uint8_t second) {
  return hour * 3600 + minute * 60 + second;
}

// For a resolver that follows only the days: whether the timed samples after its latest, the
// last one `last_sample`, surely reach no end, when at most `next_days` of their steps are
// into the next day and none of their times of day has more than `most_seconds` whole seconds.
// Speed: such bounds take less work than the times, and tell most batches of a range by time
// from the one that holds an end.
bool surely_before_ends(const range_resolver& r, std::uint64_t last_sample, std::int64_t next_days,
                        std::int32_t most_seconds);

// Takes `count` timed samples that surely_before_ends let pass, the last one `last_sample`,
// with their days and latest time from `clock`, a clock that took them by the day rule of
// timeline.h from the recording's first timed sample, as the resolver did before them.
void follow_clock(range_resolver& r, std::size_t count, std::uint64_t last_sample,
                  const timeline& clock);

// Takes timed samples, with the untimed ones before each, exactly as resolve_untimed and
// resolve_timed take them one by one, for as long as none reaches an end and, unless the
// resolver follows only the days, each is a steady step of the clock (take_steady_steps).
// `point(k)` gives the k-th timed sample's timed_point, of at most `count`; returns how many
// were taken. Speed: most timed samples of a range by time, at the clock's own pace or faster.
template <typename Points>
std::size_t resolve_steady(range_resolver& r, std::size_t count, Points point) {
  if (r.clock.timed == 0) return 0;
  const resolver_limits limits = steady_limits(r);
  if (r.days_only) {
    // When no place among the points can reach the limit, which their latest day and their
    // latest time of day tell, all of them are taken in one loop without a test per point.
    if (count && point(count - 1).sample < limits.sample_limit) {
      days_ahead days = days_after(r);
      for (std::size_t k = 0; k < count; ++k) step_days(days, point(k).time);
      if (take_days_at_once(r, count, days, point(count - 1).sample)) return count;
    }
    // The clock in registers, point by point up to the one that reaches a limit.
    std::int64_t next_days = r.clock.next_days;
    time_units last = r.clock.last;
    std::uint64_t last_sample = r.clock.last_sample;
    std::size_t k = 0;
    for (; k < count; ++k) {
      const timed_point p = point(k);
      const std::int64_t days = next_days + into_next_day(last, p.time);
      if (p.sample >= limits.sample_limit || position_of(days, p.time) >= limits.place_limit) break;
      next_days = days;
      last = p.time;
      last_sample = p.sample;
    }
    if (k) {
      r.clock.timed += k;
      r.clock.next_days = next_days;
      r.clock.last = last;
      r.clock.last_sample = last_sample;
      r.samples = last_sample;
      r.last_position = position_of(next_days, last);
    }
    return k;
  }
  if (r.clock.steady == 0) return 0;
  const time_units day_start = r.clock.next_days * units_per_day;
  const std::size_t taken = take_steady_steps(r.clock, count, [&](std::size_t k) {
    const timed_point p = point(k);
    if (p.sample >= limits.sample_limit || day_start + p.time >= limits.place_limit)
      return timed_point{INT64_MAX / 2, p.sample};  // no steady step: taken one by one
    return p;
  });
  if (taken) {
    r.samples = r.clock.last_sample;
    r.last_position = day_start + r.clock.last;
  }
  return taken;
}

// The range, once the last sample has been given or range_known holds; the status says whether
// there is one, and `out.message` why not.
resolve_status finish_resolving(const range_resolver& r, range_result& out);

// Sets `out` to a refusal: no range, `status`, and `message`; returns the status.
resolve_status refuse_range(range_result& out, resolve_status status, std::string message);

}  // namespace sampledump
