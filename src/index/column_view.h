// What a view of a range of samples shows: its columns, and the first timed sample of each,
// for the time axis (time/time_axis.h).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "overview/columns.h"
#include "time/timeline.h"

namespace sampledump {

struct column_view {
  std::vector<sample_column> columns;
  std::vector<timed_mark> marks;
  time_units first = 0;  // the recording's first timed sample's time of day (time/day.h)
};

// Groups `count` consecutive columns from `first`, given by `at(i)`, into at most `width`
// columns of whole ones, spread evenly; empty ones are left out.
template <typename ColumnAt>
void group_columns(std::uint64_t first, std::uint64_t count, int width, ColumnAt at,
                   std::vector<sample_column>& out) {
  const std::uint64_t groups = std::min<std::uint64_t>(count, static_cast<std::uint64_t>(width));
  for (std::uint64_t j = 0; j < groups; ++j) {
    const std::uint64_t begin = first + j * count / groups;
    const std::uint64_t end = first + (j + 1) * count / groups;
    sample_column group;
    for (std::uint64_t i = begin; i < end; ++i) {
      const sample_column part = at(i);
      if (part.count == 0) continue;
      if (group.count == 0) {
        group = part;
      } else {
        merge_into(group, part);
      }
    }
    if (group.count) out.push_back(group);
  }
}

// The first timed sample of each column that has one, as the view's marks.
inline void mark_columns(column_view& view) {
  view.marks.clear();
  for (const sample_column& c : view.columns)
    if (c.first_time.sample) view.marks.push_back(c.first_time);
}

// A column that holds a single timed sample.
inline bool timed_sample_column(const sample_column& c) {
  return c.count == 1 && c.first_time.sample != 0;
}

}  // namespace sampledump
