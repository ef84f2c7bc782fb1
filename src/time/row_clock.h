// The clock over sample rows (sample_row.h) in memory: each row's seconds of day, and each row's
// elapsed seconds from the first timed row by the recording's clock (timeline.h). Python's
// seconds() and elapsed() run these over the rows that read() gives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sinks/sample_row.h"
#include "time/timeline.h"

namespace sampledump {

// Writes the seconds of day of each of `count` rows, NaN for an untimed one: hour * 3600 +
// minute * 60 + second + subsecond / 10000, added in that order in double precision, so the
// figure is the one a user computes from the fields.
void seconds_of_rows(const sample_row* rows, std::size_t count, double* out);

// Writes the elapsed seconds of each of `count` rows: a timed row's time since the first timed
// row, days counted in as the clock counts them; untimed rows between two timed rows spread
// evenly over the time between them; NaN before the first and after the last timed row. A
// large array is written by two threads.
void elapsed_of_rows(const sample_row* rows, std::size_t count, double* out);

// The clock around a stretch of a recording's rows: what elapsed_of_stretch needs to give the
// stretch alone the elapsed seconds that elapsed_of_rows gives it within the whole recording.
struct stretch_clock {
  timeline clock;                 // after the rows before the stretch (its first, last, days)
  std::uint64_t since_timed = 0;  // from the last timed row before, if any, to the first row
  bool timed_after = false;       // a timed row comes after the stretch
  std::uint64_t to_timed = 0;     // rows from the stretch's first row to that one
  time_units after_elapsed = 0;   // its elapsed time
};

// Writes the elapsed seconds of each of `count` rows of a stretch, as elapsed_of_rows writes
// them for those rows of the whole recording.
void elapsed_of_stretch(const sample_row* rows, std::size_t count, const stretch_clock& around,
                        double* out);

}  // namespace sampledump
