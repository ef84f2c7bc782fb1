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
#include "sinks/sample_row.h"
#include "time/timeline.h"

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
  // For fold_envelope_part: the day count and the time of day of the range's latest timed row.
  std::int64_t last_days = 0;
  time_units last_time = 0;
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

// A part of the range, from the record loop's samples straight (export_envelope_sink.h): the
// samples of one row of the envelope, or of its start or its end, summed up, and for each row that
// opens in the part what its first sample's elapsed seconds need. A part does not know what came
// before it: its times stand by the day count and the time of day of its own timed samples, days
// counted from its first, and its untimed samples by their place after the part's timed sample
// before them or after the part's start; the fold puts them in place.
struct row_opening {
  enum class kind : std::uint8_t {
    timed,  // a timed sample: `days` and `time` are its own
    after,  // untimed, after the part's timed sample `timed_local`, with `days` and `time`
    lead,   // untimed, with no timed sample before it in the part
  };
  kind what = kind::lead;
  std::uint64_t local = 0;  // its place in the part, from 0
  std::int64_t days = 0;
  time_units time = 0;
  std::uint64_t timed_local = 0;
  bool next_known = false;  // `after`: the part's timed sample after it, if any
  std::int64_t next_days = 0;
  time_units next_time = 0;
  std::uint64_t next_local = 0;
};

struct envelope_piece {
  std::uint64_t count = 0;
  channel_stats channels[3];
  bool opens = false;  // a row's first samples, else the rest of the row open before the part
  row_opening opening;
};

// The part's timed samples: the first, its row as the clock takes it, and the last, with the
// steps into the next day between them.
struct part_clock {
  bool any = false;
  std::uint64_t first_local = 0;
  std::uint64_t last_local = 0;
  time_units first_time = 0;
  time_units last_time = 0;
  std::int64_t days = 0;
  sample_row first_row{};
};

struct envelope_part {
  std::uint64_t first_number = 1;  // its first sample's number
  std::uint64_t samples = 0;
  std::vector<envelope_piece> pieces;
  part_clock clock;
};

// Takes the next part of the range, in order, into the envelope and the clock `c` (started with
// its spread); appends every column it completes whose first row's elapsed seconds are known.
// end_envelope_samples ends them.
void fold_envelope_part(export_envelope& e, export_clock& c, const envelope_part& p,
                        std::vector<envelope_row>& done);

// The header row of the envelope's text, and the lines of its columns (CSV or TSV).
void append_envelope_header(bool tabs, std::string& out);
void append_envelope_rows(bool tabs, const envelope_row* rows, std::size_t count, std::string& out);

}  // namespace sampledump
