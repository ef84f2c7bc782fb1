#include "export/export_rows.h"

#include <limits>

#include "time/day.h"
#include "time/row_range.h"

namespace sampledump {

static constexpr double none = std::numeric_limits<double>::quiet_NaN();

void start_export_clock(export_clock& c, std::uint64_t next_sample, const timeline& clock,
                        bool spread) {
  c = export_clock{};
  c.next_sample = next_sample;
  c.clock = clock;
  c.spread = spread;
}

void pass_rows(export_clock& c, const sample_row* rows, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (rows[i].timed) advance_timeline(c.clock, row_time(rows[i]), c.next_sample + i);
  c.next_sample += count;
}

double take_timed_row(export_clock& c, const sample_row& row, std::uint64_t sample,
                      std::int64_t& day) {
  advance_timeline(c.clock, row_time(row), sample);
  const time_units since_first = elapsed(c.clock);
  if (!c.any) {
    c.any = true;
    c.first_elapsed = since_first;
    c.first_place = time_line_position(c.clock.first, since_first);
  }
  day = day_of(time_line_position(c.clock.first, since_first));
  if (c.first_time.day == 0)
    c.first_time = {day, {row.hour, row.minute, row.second, row.subsecond}};
  return to_seconds(since_first - c.first_elapsed);
}

// The rows ready[from, end) waiting since the last timed row, spread evenly up to `now`, as
// row_clock.cpp spreads them: the k-th of n - 1 gets last + k * ((now - last) / n).
static void spread_waiting(export_clock& c, double now, std::vector<export_row>& ready,
                           std::size_t from) {
  const std::size_t waiting = ready.size() - from;
  const double step = (now - c.last_elapsed) / static_cast<double>(waiting + 1);
  export_row* const rows = ready.data() + from;
  for (std::size_t k = 0; k < waiting; ++k)
    rows[k].elapsed = c.last_elapsed + step * static_cast<double>(k + 1);
}

// Speed: the untimed rows go into `ready` as they come and get their elapsed seconds there
// when the next timed row comes; only those still waiting at the end are held.
void take_rows(export_clock& c, const sample_row* rows, std::size_t count,
               std::vector<export_row>& ready) {
  ready.reserve(ready.size() + c.held.size() + count);
  std::size_t waiting = ready.size();  // the first row of `ready` that waits for a timed row
  ready.insert(ready.end(), c.held.begin(), c.held.end());
  c.held.clear();
  const bool hold = c.spread;
  for (std::size_t i = 0; i < count; ++i) {
    const sample_row& row = rows[i];
    if (!row.timed) {
      ready.push_back({row, c.next_sample + i, 0, none});
      if (!(hold && c.any)) waiting = ready.size();
      continue;
    }
    export_row out{row, c.next_sample + i, 0, none};
    out.elapsed = take_timed_row(c, row, out.sample, out.day);
    if (hold) spread_waiting(c, out.elapsed, ready, waiting);
    c.last_elapsed = out.elapsed;
    ready.push_back(out);
    waiting = ready.size();
  }
  c.held.assign(ready.begin() + static_cast<std::ptrdiff_t>(waiting), ready.end());
  ready.resize(waiting);
  c.next_sample += count;
}

void end_rows(export_clock& c, std::vector<export_row>& ready) {
  ready.insert(ready.end(), c.held.begin(), c.held.end());
  c.held.clear();
}

}  // namespace sampledump
