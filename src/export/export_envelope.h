// The export's downsampled form: the range's samples in columns of N consecutive samples (the
// last holds the rest), each with per channel the smallest, largest and mean value over every
// one of its samples, as the overview's envelope sums them up (overview/columns.h), and the
// elapsed seconds of its first sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "export/export_rows.h"
#include "overview/columns.h"

namespace sampledump {

// One column as the tables write it; packed for HDF5's compound `envelope`.
struct envelope_row {
  std::uint64_t first_sample;
  std::uint64_t samples;
  double first_elapsed;  // NaN where the first sample has none
  struct channel {
    std::int16_t min;
    std::int16_t max;
    double mean;
  } channels[3];
};

struct export_envelope {
  std::uint64_t width = 0;  // samples per column
  sample_column column;     // the column being gathered; count 0 before its first sample
  double first_elapsed = 0;
  // For take_envelope_samples: the untimed rows since the range's latest timed row; the
  // column's first row's place among them (0: its elapsed seconds are known); and the columns
  // done whose first row waits, with that place, for the next timed row to spread it.
  std::uint64_t since_timed = 0;
  std::uint64_t first_waits = 0;
  std::vector<envelope_row> waiting;
  std::vector<std::uint64_t> waiting_places;
};

// Takes `count` rows of the range in order; appends every column they complete.
void take_envelope_rows(export_envelope& e, const export_row* rows, std::size_t count,
                        std::vector<envelope_row>& done);

// The range has ended: appends the last column, if it holds any sample.
void end_envelope(export_envelope& e, std::vector<envelope_row>& done);

// The same columns straight from `count` rows of the range, with the clock `c` (started with
// its spread), which takes their times as take_rows does; end_envelope_samples ends them.
// Speed: no export_row a sample; the clock runs on timed rows, and an untimed row's elapsed
// seconds are spread only where it opens a column.
void take_envelope_samples(export_envelope& e, export_clock& c, const sample_row* rows,
                           std::size_t count, std::vector<envelope_row>& done);
void end_envelope_samples(export_envelope& e, std::vector<envelope_row>& done);

// The header row of the envelope's text, and the lines of its columns (CSV or TSV).
void append_envelope_header(bool tabs, std::string& out);
void append_envelope_rows(bool tabs, const envelope_row* rows, std::size_t count, std::string& out);

}  // namespace sampledump
