// A range of addresses resolved by the overview's record loop: the one batch resolver that
// every sink over the overview's batches calls, and the range of a whole file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "overview/overview_sink.h"
#include "record/byte_stream.h"
#include "time/address.h"
#include "time/resolve.h"
#include "time/timeline.h"

namespace sampledump {

// Gives the batch's samples to the range's resolver until the range is known; the batch's
// first sample is the one after those the resolver has had. Returns how many timed samples the
// resolver is to take from the sink's own clock once that has taken the batch (follow_clock),
// where none of them can reach an end. With `keep_times`, the times it works out are kept in
// the batch for the clock, and the days are followed as they are worked out, so that where no
// sample of the batch can reach an end, which is most batches, the resolver takes them all in
// one go. Speed: a range by time then costs the clock's own pass over the times, and a look at
// their bytes.
template <bool keep_times>
std::size_t resolve_batch(overview_sink& b, range_resolver& r) {
  const std::uint64_t first = r.samples + 1;
  if (batch_before_ends(b, r, first)) {
    resolve_untimed(r, first + b.len - 1 - r.samples);
    return b.timed_len;
  }
  const auto point = [&](std::size_t k) {
    const std::uint64_t number = first + static_cast<std::uint64_t>(b.timed[k].slot - b.samples);
    if constexpr (keep_times) return timed_point{b.times[k], number};
    return timed_point{time_of_day(reading_of(b.timed[k])), number};
  };
  std::size_t k = 0;
  if constexpr (keep_times) {
    days_ahead days = days_after(r);
    for (std::size_t i = 0; i < b.timed_len; ++i) {
      b.times[i] = time_of_day(reading_of(b.timed[i]));
      step_days(days, b.times[i]);
    }
    b.times_known = true;
    if (b.timed_len && take_days_at_once(r, b.timed_len, days, point(b.timed_len - 1).sample))
      k = b.timed_len;
  }
  for (; k < b.timed_len && !range_known(r);) {
    k += resolve_steady(r, b.timed_len - k, [&](std::size_t i) { return point(k + i); });
    if (k == b.timed_len || range_known(r)) break;
    const timed_point p = point(k++);
    resolve_untimed(r, p.sample - 1 - r.samples);
    resolve_timed(r, p.time);
  }
  if (!range_known(r)) resolve_untimed(r, first + b.len - 1 - r.samples);
  return 0;
}

// Resolves the range on a recording, reading it from its header with the overview's record loop
// until both ends are known (at most to its end).
resolve_status resolve_range(byte_source source, const address* start, const address* end,
                             range_result& out);

}  // namespace sampledump
