// The time axis under a view drawn from the index (time/time_axis.h): the view's edges half a
// sample out from its first and last samples (index/pixel_grid.h), the clock's faults its
// columns hold counted as sampledump-info --from --to counts them, and those marked one by one
// where they are few: from the index's list of them, or where the list stops short of the view,
// a mark without its length at each column holding any. Marks and shading never both: where the
// faults are shaded, no fault is marked.
#pragma once

#include <cstdint>
#include <vector>

#include "index/column_view.h"
#include "time/time_axis.h"

namespace sampledump {

// The axis over samples [from, to] of `view`; `events` the index's list of the clock's faults,
// `nearest` the timed sample nearest the view, if known, for the deepest zoom.
time_axis view_time_axis(const column_view& view, const std::vector<clock_fault>& events,
                         std::uint64_t from, std::uint64_t to, const axis_room& room,
                         const timed_mark* nearest);

}  // namespace sampledump
