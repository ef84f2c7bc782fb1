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

// The rows held since the last timed row, spread evenly up to `now`, as row_clock.cpp spreads
// them: the k-th of n - 1 gets last + k * ((now - last) / n).
static void release_held(export_clock& c, double now, std::vector<export_row>& ready) {
  const auto n = static_cast<double>(c.held.size() + 1);
  const double step = (now - c.last_elapsed) / n;
  for (std::size_t k = 0; k < c.held.size(); ++k) {
    c.held[k].elapsed = c.last_elapsed + step * static_cast<double>(k + 1);
    ready.push_back(c.held[k]);
  }
  c.held.clear();
}

void take_rows(export_clock& c, const sample_row* rows, std::size_t count,
               std::vector<export_row>& ready) {
  for (std::size_t i = 0; i < count; ++i) {
    const sample_row& row = rows[i];
    export_row out{row, c.next_sample + i, 0, none};
    if (!row.timed) {
      if (c.spread && c.any)
        c.held.push_back(out);
      else
        ready.push_back(out);
      continue;
    }
    advance_timeline(c.clock, row_time(row), out.sample);
    const time_units since_first = elapsed(c.clock);
    if (!c.any) {
      c.any = true;
      c.first_elapsed = since_first;
      c.first_place = time_line_position(c.clock.first, since_first);
    }
    out.day = day_of(time_line_position(c.clock.first, since_first));
    if (c.first_time.day == 0)
      c.first_time = {out.day, {row.hour, row.minute, row.second, row.subsecond}};
    out.elapsed = to_seconds(since_first - c.first_elapsed);
    if (c.spread) release_held(c, out.elapsed, ready);
    c.last_elapsed = out.elapsed;
    ready.push_back(out);
  }
  c.next_sample += count;
}

void end_rows(export_clock& c, std::vector<export_row>& ready) {
  ready.insert(ready.end(), c.held.begin(), c.held.end());
  c.held.clear();
}

}  // namespace sampledump
