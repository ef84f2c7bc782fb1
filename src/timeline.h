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

// The day rule: a step back of more than this is the next day.
inline constexpr time_units next_day_threshold = units_per_day / 2;

// The gap rule: a step forward of more than `gap_floor` and more than `gap_factor` times the
// usual step for the samples it spans; each steady step moves the usual step per sample
// 1/usual_weight of the way to its own.
inline constexpr time_units gap_floor = units_per_second;
inline constexpr double gap_factor = 8;
inline constexpr double usual_weight = 8;

constexpr time_units time_of_day(const clock_reading& r) {
  return ((time_units{r.hour} * 60 + r.minute) * 60 + r.second) * units_per_second + r.subsecond;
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
  if (-s.step > next_day_threshold) {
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
      const double per_sample =
          static_cast<double>(s.step) / static_cast<double>(sample - t.last_sample);
      t.usual = t.steady++ == 0 ? per_sample : t.usual + (per_sample - t.usual) / usual_weight;
    }
  }
  ++t.timed;
  t.last = time;
  t.last_sample = sample;
  return s;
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
