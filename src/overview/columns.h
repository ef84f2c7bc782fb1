// The envelope of a sample range: for each column of consecutive samples, per channel the
// smallest, largest and mean value, and the column's first timed sample, so that a plot of any
// number of samples loses no peak.
//
// Samples are numbered from 1 in the order of the lines the tool prints. A range covers the
// samples `from` to `to` (inclusive; `to` past the last sample means "to the end") with at most
// `most_columns` columns, all `width` samples wide but the last, which may hold fewer: sample
// i lands in column (i - from) / width, and `width` is the smallest power of two for which the
// range fills no more than `most_columns` columns. That width is found in one pass with no
// idea of the sample count: columns start one sample wide, and each time one more column would
// be needed, neighbouring pairs merge and the width doubles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "time/marks.h"
#include "time/time_axis.h"
#include "time/timeline.h"

namespace sampledump {

// The most columns an envelope may ask for: a few screens wide, and memory stays a few MB.
inline constexpr std::size_t column_limit = 65536;

// Minimum, maximum, sum and sum of squares of one channel's printed values (offset plus
// sample), all exact.
struct channel_stats {
  std::int32_t min = INT32_MAX;
  std::int32_t max = INT32_MIN;
  std::int64_t sum = 0;
  std::uint64_t squares = 0;
};

// The mean of a channel over `count` samples; 0 for none.
inline double mean(const channel_stats& c, std::uint64_t count) {
  return count ? static_cast<double>(c.sum) / static_cast<double>(count) : 0.0;
}

// Takes one more value into `c`.
inline void add_value(channel_stats& c, std::int32_t v) {
  if (v < c.min) c.min = v;
  if (v > c.max) c.max = v;
  c.sum += v;
  c.squares += static_cast<std::uint64_t>(std::int64_t{v} * v);
}

// Folds `b` into `a`.
inline void merge_stats(channel_stats& a, const channel_stats& b) {
  if (b.min < a.min) a.min = b.min;
  if (b.max > a.max) a.max = b.max;
  a.sum += b.sum;
  a.squares += b.squares;
}

// Consecutive samples, summed up.
struct sample_column {
  std::uint64_t first = 0;  // number of its first sample
  std::uint64_t count = 0;
  channel_stats channels[3];
  timed_mark first_time;  // its first timed sample, if any
  // The clock's gaps and steps back at its samples, as the overview counts them (overview.h);
  // none in the columns of the index (index/), which does not follow the clock's faults.
  std::uint64_t gaps = 0;
  std::uint64_t step_backs = 0;
};

// An envelope being gathered, or gathered.
struct column_envelope {
  std::uint64_t from = 1;
  std::uint64_t to = UINT64_MAX;
  std::size_t most_columns = 0;        // 0: no envelope is gathered
  std::uint64_t width = 1;             // samples per column
  std::vector<sample_column> columns;  // capacity most_columns, reserved at the start
  std::uint64_t left_in_column = 0;    // samples the last column still takes before it is full
  std::uint64_t in_range = 0;
  std::uint64_t timed_in_range = 0;
  timed_mark first_time;  // the first and the last timed sample in the range
  timed_mark last_time;
};

// Adds column b, which follows a, into a.
void merge_into(sample_column& a, const sample_column& b);

// Starts an empty envelope over samples from..to in at most `most_columns` columns (at most
// column_limit; none gathers nothing).
void start_envelope(column_envelope& env, std::uint64_t from, std::uint64_t to,
                    std::size_t most_columns);

// Makes sample `number`, the first after the last column's end, part of the envelope: the last
// column goes on when it is not full, else a new column opens, merging pairs first when all
// columns are taken. Afterwards `left_in_column` says how many samples the last column takes.
void open_column(column_envelope& env, std::uint64_t number);

// The clock's faults that columns hold, counted for a time axis's name and shown as the axis
// shows them (time/time_axis.h: marked one by one, or shaded where they lie).
faults_in_view count_faults(const std::vector<sample_column>& columns);

// Where columns hold faults of the clock, for the strip that shades them: each such column's
// index, its tint (fault_share of the most any column holds) and whether most are gaps.
struct fault_shade {
  std::size_t column = 0;
  double tint = 0;
  bool gap = false;
};
std::vector<fault_shade> shade_faults(const std::vector<sample_column>& columns);

}  // namespace sampledump
