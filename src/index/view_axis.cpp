/*
 * Builds the axis from the view's marks, then settles its fault marks against the counts summed
 * over the columns: none where faults are shaded, one per faulty column where the axis holds fewer
 * marks than faults counted.
 */
#include "index/view_axis.h"

namespace sampledump {

time_axis view_time_axis(const column_view& view, const std::vector<clock_fault>& events,
                         std::uint64_t from, std::uint64_t to, const axis_room& room,
                         const timed_mark* nearest) {
  const faults_in_view counted = count_faults(view.columns);
  time_axis axis = make_time_axis(view.marks, view.first, events, static_cast<double>(from) - 0.5,
                                  static_cast<double>(to) + 0.5, room, &counted, nearest);
  const std::uint64_t faults = counted.gaps + counted.step_backs;
  if (faults_shaded(faults)) {
    axis.faults.clear();
  } else if (axis.faults.size() < faults) {
    // Emptied first, or faults already marked from `events` would be marked again by their
    // columns.
    axis.faults.clear();
    for (const sample_column& c : view.columns)
      if (c.gaps + c.step_backs)
        axis.faults.push_back({static_cast<double>(c.first) - 0.5, c.gaps >= c.step_backs, ""});
  }
  return axis;
}

}  // namespace sampledump
