#include "time/row_range.h"

#include <algorithm>
#include <cstdint>

namespace sampledump {

kept_rows advance_rows(range_resolver& r, const sample_row* rows, std::size_t count) {
  const std::uint64_t before = r.samples;
  std::size_t fed = 0;
  for (; fed < count && !range_known(r); ++fed) {
    if (rows[fed].timed)
      resolve_timed(r, row_time(rows[fed]));
    else
      resolve_untimed(r, 1);
  }
  if (!r.from) return {0, 0};
  // Sample s is rows[s - before - 1]; the range's samples are r.from to r.to, both included.
  const std::size_t first = r.from > before ? static_cast<std::size_t>(r.from - before - 1) : 0;
  std::size_t stop = fed;
  if (r.to)
    stop =
        r.to > before ? static_cast<std::size_t>(std::min<std::uint64_t>(r.to - before, fed)) : 0;
  return {first, std::max(first, stop)};
}

}  // namespace sampledump
