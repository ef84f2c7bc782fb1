#include "time/time_search.h"

#include "time/day.h"

namespace sampledump {

static time_units position_of(const timed_mark& mark, time_units first) {
  return time_line_position(first, mark.elapsed);
}

bool time_search_range(const std::vector<timed_mark>& marks, time_units first,
                       std::uint64_t samples, time_units target, std::uint64_t& from,
                       std::uint64_t& to) {
  std::size_t i = 0;
  while (i < marks.size() && (marks[i].sample == 0 || position_of(marks[i], first) < target)) ++i;
  // An earlier block's later timed samples may be late enough too: from the last mark before
  // this one on; past the last mark, to the end.
  std::size_t before = i;
  while (before > 0 && marks[before - 1].sample == 0) --before;
  from = before > 0 ? marks[before - 1].sample : 1;
  to = i < marks.size() ? marks[i].sample : samples;
  return from <= to && samples > 0;
}

std::uint64_t first_timed_at_or_after(const column_envelope& env, time_units first,
                                      time_units target) {
  for (const sample_column& c : env.columns) {
    const timed_mark& mark = c.first_time;
    if (mark.sample != 0 && position_of(mark, first) >= target) return mark.sample;
  }
  return 0;
}

}  // namespace sampledump
