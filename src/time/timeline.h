// The clock of a recording: what the times of day of its timed samples say about days, the
// elapsed time and the clock's faults. Plain functions over one small state, the same for
// every program that reports on a recording, so they all count the same days and faults.
//
// A time of day counts as hour * 3600 + minute * 60 + second + subsecond / 10000 seconds, the
// fields as an A record's line prints them. A tick of 65536 or more (sub-second digits 10000
// to 65534) therefore counts for more than a second: "12:00:00.65534" stands for
// 12:00:06.5534. That is what the printed digits say when read as ten-thousandths, it keeps a
// time monotonic in its tick up to where the tick's scaling wraps, and it never hides such a
// sample: it usually shows as a gap followed by a step back. Hours past 23 and minutes or
// seconds past 59 are taken at face value too. Times are kept in whole ten-thousandths and
// the usual step in IEEE double precision, so every platform counts the same days and faults.
//
// Between two timed samples in a row:
// - a time of day more than 12 hours earlier than the previous one is the next day: the step
//   between them is taken across midnight, and the day count grows by one;
// - any other step backwards is a step back;
// - a gap is a step forward of more than a second that is also more than 8 times the usual
//   step for the number of samples between the two: the samples, timed and untimed, are taken
//   to come at a steady pace, so the usual step per sample is a running average (weight 1/8)
//   of the steady steps per sample so far: those that were neither a step back nor a gap.
//   The first steady step starts that average; no step before it is a gap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sampledump {

// A time of day as an A record's line prints it.
struct clock_reading {
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint32_t subsecond = 0;  // 0..65534
};

// Time in ten-thousandths of a second, the unit of the printed sub-second digits.
using time_units = std::int64_t;
inline constexpr time_units units_per_second = 10000;
inline constexpr time_units units_per_day = 86400 * units_per_second;

// The day rule: a timed sample whose time of day lies more than half a day before the
// previous one's is on the next day. Every clock of every program asks it here, as a truth or,
// for a loop that must not branch, as a mask over the step from the previous time: all ones
// into the next day, else 0. Speed: each form compiles to the fewest instructions where it is
// used.
inline constexpr time_units next_day_threshold = units_per_day / 2;
constexpr bool into_next_day(time_units last, time_units time) {
  return last - time > next_day_threshold;
}
constexpr time_units next_day_mask(time_units step) { return (step + next_day_threshold) >> 63; }

// The most a sub-second field adds to a time of day, in units (a tick scaled to 0..65534, and
// a raw 16-bit value in the records that are not printed).
inline constexpr time_units most_subsecond_units = 65535;
// A step between two timed samples whose hour drops by less than this is surely not into the
// next day, whatever their minutes, seconds and sub-seconds (each at most 255).
inline constexpr int least_next_day_hours = static_cast<int>(
    (next_day_threshold - (255 * 60 + 255) * units_per_second - most_subsecond_units) /
        (3600 * units_per_second) +
    1);
static_assert(least_next_day_hours == 8);

// The gap rule: a step forward of more than `gap_floor` and more than `gap_factor` times the
// usual step for the samples it spans; each steady step moves the usual step per sample
// 1/usual_weight of the way to its own.
inline constexpr time_units gap_floor = units_per_second;
inline constexpr double gap_factor = 8;
inline constexpr double usual_weight = 8;

// Speed: each field times its weight, independent multiplications rather than a chain.
constexpr time_units time_of_day(const clock_reading& r) {
  return r.hour * (3600 * units_per_second) + r.minute * (60 * units_per_second) +
         r.second * units_per_second + r.subsecond;
}

constexpr double to_seconds(time_units t) { return static_cast<double>(t) / units_per_second; }

enum class clock_anomaly : std::uint8_t { none, step_back, gap };

// How one timed sample's time stands to the previous timed sample's.
struct clock_step {
  time_units step = 0;  // the time between them, across midnight on the next day
  bool next_day = false;
  clock_anomaly anomaly = clock_anomaly::none;
};

// The clock so far: one per recording, advanced by each timed sample in order.
struct timeline {
  std::uint64_t timed = 0;        // timed samples so far
  std::uint64_t last_sample = 0;  // the latest one's sample number
  time_units first = 0;           // the first one's time of day
  time_units last = 0;            // the latest one's
  std::int64_t next_days = 0;     // steps into the next day so far
  std::uint64_t steady = 0;       // steady steps so far
  double usual = 0;               // usual step per sample, in units, once there is one
};

// How a timed sample at `time`, sample number `sample` (after the latest), would step.
constexpr clock_step classify_step(const timeline& t, time_units time, std::uint64_t sample) {
  clock_step s;
  if (t.timed == 0) return s;
  s.step = time - t.last;
  if (into_next_day(t.last, time)) {
    s.next_day = true;
    s.step += units_per_day;
  }
  if (s.step < 0) {
    if (!s.next_day) s.anomaly = clock_anomaly::step_back;
    return s;
  }
  if (t.steady == 0 || s.step <= gap_floor) return s;
  const auto samples = static_cast<double>(sample - t.last_sample);
  if (static_cast<double>(s.step) > gap_factor * t.usual * samples) s.anomaly = clock_anomaly::gap;
  return s;
}

// Takes the timed sample at `time`, sample number `sample`, into the clock; returns its step.
constexpr clock_step advance_timeline(timeline& t, time_units time, std::uint64_t sample) {
  const clock_step s = classify_step(t, time, sample);
  if (t.timed == 0) {
    t.first = time;
  } else {
    if (s.next_day) ++t.next_days;
    if (s.anomaly == clock_anomaly::none && s.step >= 0) {
      // Sample distances stay far below 2^63: signed, they convert in one instruction.
      const auto samples = static_cast<std::int64_t>(sample - t.last_sample);
      const double per_sample = static_cast<double>(s.step) / static_cast<double>(samples);
      t.usual = t.steady++ == 0 ? per_sample : t.usual + (per_sample - t.usual) / usual_weight;
    }
  }
  ++t.timed;
  t.last = time;
  t.last_sample = sample;
  return s;
}

// A timed sample's time of day and sample number.
struct timed_point {
  time_units time;
  std::uint64_t sample;
};

// The usual step, scaled. A chain of arithmetic runs from each steady step to the next: the
// usual step's two roundings and, between them, the division by usual_weight. It can run on
// the usual step times w, a power of usual_weight, growing by usual_weight each steady step:
// scaling by a power of two commutes with rounding, so w * usual_weight * (usual +
// (per_sample - usual) / usual_weight) rounds to usual_weight * (w * usual) + (w * per_sample
// - w * usual) exactly, and there the multiplication runs beside the subtraction rather than
// after it: two operations in a row, not three. Exact while nothing overflows or leaves the
// normal range: a usual step of at least scaled_usual_floor, steps per sample of 0 or from
// 2^-64 to 2^40, and w at most usual_weight^most_scaled_steps.
static_assert(usual_weight == 8, "the scaled usual step needs a power of two");
inline constexpr double scaled_usual_floor = 0x1p-900;
inline constexpr std::size_t most_scaled_steps = 256;
constexpr double scaled_usual(double scaled, double scaled_per_sample) {
  return usual_weight * scaled + (scaled_per_sample - scaled);
}

// Takes timed samples into the clock exactly as advance_timeline takes them one by one, for as
// long as each surely takes a steady step: one forward by at most gap_floor, after a steady
// step, whatever the usual step. `point(k)` gives the k-th of at most `count`; returns how
// many were taken. Speed: most timed samples, taken with the clock in registers, without
// classify_step, and with the usual step scaled in stretches where it may be.
template <typename Points>
constexpr std::size_t take_steady_steps(timeline& t, std::size_t count, Points point) {
  if (t.steady == 0) return 0;
  time_units last = t.last;
  std::uint64_t last_sample = t.last_sample;
  std::size_t k = 0;
  for (bool more = true; more && k < count;) {
    const std::size_t end = count - k < most_scaled_steps ? count : k + most_scaled_steps;
    const bool scaled = t.usual >= scaled_usual_floor;
    double usual = t.usual;
    double w = 1;
    for (; k < end; ++k) {
      const timed_point p = point(k);
      const time_units step = p.time - last;
      if (static_cast<std::uint64_t>(step) > gap_floor) {
        more = false;
        break;
      }
      const auto samples = static_cast<std::int64_t>(p.sample - last_sample);
      const double per_sample = static_cast<double>(step) / static_cast<double>(samples);
      if (scaled) {
        usual = scaled_usual(usual, per_sample * w);
        w *= usual_weight;
      } else {
        usual = usual + (per_sample - usual) / usual_weight;
      }
      last = p.time;
      last_sample = p.sample;
    }
    t.usual = usual / w;
  }
  t.timed += k;
  t.steady += k;
  t.last = last;
  t.last_sample = last_sample;
  return k;
}

// What a run of timed samples did to the clock: how many were taken, and the faults among
// them.
struct clock_faults {
  std::size_t taken = 0;
  std::uint64_t step_backs = 0;
  std::uint64_t gaps = 0;
};

// take_any_steps, below, in two passes over stretches of this many timed samples.
inline constexpr std::size_t any_steps_stretch = most_scaled_steps;

// A step forward, or into the next day, that the first pass keeps for the second.
struct step_forward {
  time_units step;
  std::int64_t samples;  // from the previous timed sample
};

// The first pass: the days and the steps back, each timed sample's step, and the steps
// forward kept. Speed: no branch on where a step goes. A step back is any step that is not
// kept, bar the rare one more than a day back, which is the next day and still back.
struct step_sorter {
  time_units last;
  std::uint64_t last_sample;
  std::int64_t next_days;
  std::uint64_t kept = 0;      // steps forward so far
  std::uint64_t day_back = 0;  // steps more than a day back
};
constexpr std::size_t sort_step(step_sorter& s, timed_point p, step_forward* ahead,
                                std::size_t forward) {
  time_units step = p.time - s.last;
  if (step < -units_per_day) [[unlikely]]
    ++s.day_back;
  const time_units next_day = next_day_mask(step);
  step += next_day & units_per_day;
  s.next_days -= next_day;
  ahead[forward] = {step, static_cast<std::int64_t>(p.sample - s.last_sample)};
  s.last = p.time;
  s.last_sample = p.sample;
  return forward + 1 + static_cast<std::size_t>(step >> 63);
}

// The second pass: the usual step, scaled, over the kept steps, each steady unless it is a
// gap. The same product, gap_factor times the scaled usual step, tells most steps from a gap
// before the gap rule's own arithmetic is needed.
static_assert(gap_factor == usual_weight, "one product serves the next usual step and gaps");
// A step per sample at most this share of gap_factor times the usual step is no gap, after
// any rounding on the way to either side of the gap rule's comparison.
inline constexpr double surely_no_gap = 1 - 0x1p-40;
struct scaled_run {
  double scaled;  // the usual step times w
  double w = 1;
  std::uint64_t gaps = 0;
};
constexpr void run_step(scaled_run& u, const step_forward& f) {
  const auto step = static_cast<double>(f.step);
  const auto samples = static_cast<double>(f.samples);
  const double per_sample = step / samples * u.w;
  const double weighted = usual_weight * u.scaled;
  if (per_sample > surely_no_gap * weighted) [[unlikely]] {
    if (f.step > gap_floor && step > gap_factor * (u.scaled / u.w) * samples) {
      ++u.gaps;
      return;
    }
  }
  u.scaled = weighted + (per_sample - u.scaled);  // scaled_usual, with the product shared
  u.w *= usual_weight;
}

// The second pass the plain way, for a usual step too small to scale.
constexpr void run_steps_unscaled(timeline& t, std::uint64_t& gaps, const step_forward* ahead,
                                  std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    const auto step = static_cast<double>(ahead[k].step);
    const auto samples = static_cast<double>(ahead[k].samples);
    if (ahead[k].step > gap_floor && step > gap_factor * t.usual * samples) {
      ++gaps;
      continue;
    }
    t.usual = t.usual + (step / samples - t.usual) / usual_weight;
    ++t.steady;
  }
}

// Takes `count` timed samples into the clock exactly as advance_timeline takes them one by
// one, whatever their steps, and counts their faults without saying where they fell; takes
// none before the first steady step. `point(k)` gives the k-th. Speed: on a faulty clock,
// days, steps back and steps forward follow in no order, and a branch on each would
// mispredict at every other sample. A first pass sorts the steps without branches and keeps
// those forward; a second runs the usual step, a chain of dependent arithmetic, over those
// alone, where the one branch, a gap, is rare. The first pass over a stretch runs beside the
// second over the stretch before, so the chain's waits fill with work.
template <typename Points>
constexpr clock_faults take_any_steps(timeline& t, std::size_t count, Points point) {
  if (t.steady == 0) return {};
  step_forward ahead[2][any_steps_stretch];
  step_sorter sorter{t.last, t.last_sample, t.next_days};
  std::uint64_t gaps = 0;
  const step_forward* run = nullptr;
  std::size_t pending = 0;  // kept steps of the stretch before, in `run`
  for (std::size_t from = 0, s = 0; from < count || pending; ++s) {
    const std::size_t n = count - from < any_steps_stretch ? count - from : any_steps_stretch;
    step_forward* const fill = ahead[s & 1];
    std::size_t forward = 0;
    std::size_t k = 0;
    if (t.usual >= scaled_usual_floor) {
      scaled_run u{t.usual};
      for (; k < n && k < pending; ++k) {
        forward = sort_step(sorter, point(from + k), fill, forward);
        run_step(u, run[k]);
      }
      for (std::size_t j = k; j < pending; ++j) run_step(u, run[j]);
      t.usual = u.scaled / u.w;
      t.steady += pending - u.gaps;
      gaps += u.gaps;
    } else {
      run_steps_unscaled(t, gaps, run, pending);
    }
    for (; k < n; ++k) forward = sort_step(sorter, point(from + k), fill, forward);
    sorter.kept += forward;
    pending = forward;
    run = fill;
    from += n;
  }
  t.timed += count;
  t.last = sorter.last;
  t.last_sample = sorter.last_sample;
  t.next_days = sorter.next_days;
  return {count, count - sorter.kept - sorter.day_back, gaps};
}

// The time from the first timed sample to the latest, days counted in; negative when the
// clock has stepped back past where it started.
constexpr time_units elapsed(const timeline& t) {
  return t.next_days * units_per_day + t.last - t.first;
}

// The days the timed samples so far fall on: none before the first.
constexpr std::int64_t days(const timeline& t) { return t.timed ? t.next_days + 1 : 0; }

// "255:255:255.65534", the longest printed time.
inline constexpr std::size_t longest_reading = 17;

// Writes a reading as its line prints it, "%02d:%02d:%02d.%04d", and a NUL; returns the
// length.
constexpr std::size_t format_reading(const clock_reading& r, char (&text)[longest_reading + 1]) {
  std::size_t at = 0;
  const auto put = [&](std::uint32_t value, std::uint32_t least_digits) {
    char digits[5] = {};
    std::uint32_t count = 0;
    for (; value > 0 || count < least_digits; value /= 10)
      digits[count++] = static_cast<char>('0' + value % 10);
    while (count) text[at++] = digits[--count];
  };
  put(r.hour, 2);
  text[at++] = ':';
  put(r.minute, 2);
  text[at++] = ':';
  put(r.second, 2);
  text[at++] = '.';
  put(r.subsecond % 100000, 4);  // an A record's is at most 65534
  text[at] = '\0';
  return at;
}

}  // namespace sampledump
