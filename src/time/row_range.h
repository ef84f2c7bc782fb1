// A range of addresses resolved over sample rows (sinks/sample_row.h) as they go past, in file
// order: the rows of a range for a reader that decodes rows itself (Python's read(), the
// export), with no second pass, so a pipe serves as well as a file.
#pragma once

#include <cstddef>

#include "sinks/sample_row.h"
#include "time/resolve.h"
#include "time/timeline.h"

namespace sampledump {

// The time of day of a timed row, as the clock counts it (timeline.h).
constexpr time_units row_time(const sample_row& row) {
  return time_of_day({row.hour, row.minute, row.second, row.subsecond});
}

// Which of the rows given to advance_rows lie in the range: rows[first] to rows[stop - 1].
struct kept_rows {
  std::size_t first;
  std::size_t stop;
};

// Feeds `count` rows, the ones after those it has had, to the started resolver `r` until the
// range is known, and returns those of them that lie in the range as far as it is known.
kept_rows advance_rows(range_resolver& r, const sample_row* rows, std::size_t count);

}  // namespace sampledump
