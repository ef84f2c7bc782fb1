// The rows of an export: each sample row of a range with its number, its day and its elapsed
// seconds, in file order, for any table the export writes (export_text.h, export_hdf5.h).
//
// The elapsed seconds are those of Python's elapsed() over the range's rows (time/row_clock.h):
// from the range's first timed row, days counted in by the day rule; an untimed row between two
// timed rows spread evenly between them, so such rows are held until the timed row after them
// comes; NaN before the range's first timed row and after its last. The day is the recording's,
// counted from its first timed sample, as every program shows it.
//
// The clock is a plain state record, advanced a block of rows at a time, so the rows may come in
// pieces of any size: a program's blocks, or the page's steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sinks/sample_row.h"
#include "time/marks.h"
#include "time/timeline.h"

namespace sampledump {

// A row of the range with what the clock gives it.
struct export_row {
  sample_row row;
  std::uint64_t sample = 0;  // from 1
  std::int64_t day = 0;      // a timed row's day, from 1; 0 for an untimed row
  double elapsed = 0;        // NaN where there is none
};

struct export_clock {
  timeline clock;                 // the recording's, from its first timed sample
  std::uint64_t next_sample = 1;  // the number of the next row
  bool spread = true;             // false: untimed rows are not held, and have no elapsed
  bool any = false;               // a timed row of the range has come
  time_units first_elapsed = 0;   // the recording's elapsed time at the range's first timed row
  time_units first_place = 0;     // that row's place on the time line (time/day.h)
  dated_reading first_time;       // that row's time with its day
  double last_elapsed = 0;        // the range's latest timed row's
  std::vector<export_row> held;   // the untimed rows after it
};

// Starts the clock at sample `next_sample`, after the samples whose clock was `clock` (a fresh
// one for the recording's start). With `spread` false, untimed rows get NaN and are never held:
// for a table without elapsed seconds.
void start_export_clock(export_clock& c, std::uint64_t next_sample, const timeline& clock,
                        bool spread);

// The next `count` rows, before the range: the clock takes their times.
void pass_rows(export_clock& c, const sample_row* rows, std::size_t count);

// Takes a timed row of the range, sample number `sample`, into the clock; returns its elapsed
// seconds and sets `day`. The clock's `last_elapsed` is left for the caller, which spreads the
// untimed rows before it from there.
double take_timed_row(export_clock& c, const sample_row& row, std::uint64_t sample,
                      std::int64_t& day);

// The next `count` rows, in the range: appends to `ready` every row whose elapsed seconds are
// now known, in order.
void take_rows(export_clock& c, const sample_row* rows, std::size_t count,
               std::vector<export_row>& ready);

// The range has ended: appends the held rows, which have no timed row after them (NaN).
void end_rows(export_clock& c, std::vector<export_row>& ready);

}  // namespace sampledump
