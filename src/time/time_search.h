// From a time to a sample: the first timed sample at or after a place on the time line
// (day.h), found in two steps. The first narrows the search to a range of samples from the
// sparse timed samples an index keeps; the second looks at every timed sample of that range,
// decoded again into an envelope of one sample a column. Both assume that the clock only moves
// forward; where it steps back, a later sample may be found.
#pragma once

#include <cstdint>
#include <vector>

#include "columns.h"
#include "timeline.h"

namespace sampledump {

// Where to look for the first timed sample at or after `target`: the samples [from, to] from
// the last mark before it to the first mark at or after it (or the last of `samples`). `marks`
// are timed samples in order, sample 0 where a mark is missing; `first` is the time of day of
// the recording's first timed sample. False when there are no samples.
bool time_search_range(const std::vector<timed_mark>& marks, time_units first,
                       std::uint64_t samples, time_units target, std::uint64_t& from,
                       std::uint64_t& to);

// The first timed sample at or after `target` of those that open the envelope's columns (all
// of them when it holds one sample a column); 0 when none.
std::uint64_t first_timed_at_or_after(const column_envelope& env, time_units first,
                                      time_units target);

}  // namespace sampledump
