// The time axis under a view of samples: the x axis is the sample number, and the clock is
// shown on it as a person reads a clock. Labels stand at round times (every 10 s, 1 min, 10 min,
// 1 h..., the shortest step whose labels fit), each where the clock shows that time, placed
// between the two timed samples around it in proportion to their times. The labels are times
// of day, with the day (from 1, as day.h counts it) in each label when the view crosses
// midnight, or seconds after the earliest time in view when a time of day would need a fraction
// of a second. Where the clock has a gap or steps back, the axis is not proportional to time: no
// label is placed across a gap or a step back, a time the clock shows twice in view is
// labelled where it first showed it, each fault is marked where it lies with its length, and
// the axis's name says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "time/marks.h"
#include "time/timeline.h"

namespace sampledump {

// The room the labels have: the axis's width in pixels from x_min to x_max, and how wide a
// label is, `char_pixels` a character plus `label_gap` between two time labels. A fault's label
// stands `label_pad` beside its line and has as much round its text.
struct axis_room {
  double width = 0;
  double char_pixels = 7;
  double label_gap = 28;
  double label_pad = 3;
};

struct axis_tick {
  double x = 0;  // a sample number, or between two
  std::string label;
};

// A fault of the clock, marked between its timed sample and the sample before: "gap 300.25 s"
// or "back 1.75 s". Its label stands beside its line, on the right unless it would pass the
// axis's end (`label_left`), in a box from the line to `label_pad` past its text, each
// character `char_pixels` wide, in the first of fault_label_rows rows from the top where the
// box covers no box before; a label for which no row has room, or that would pass the axis's
// start, is left out (`labelled` false), so that no two labels overlap. The boxes are drawn
// over the lines, which so pass behind a label, never through it.
struct axis_fault {
  double x = 0;
  bool gap = false;
  std::string label;
  bool labelled = false;
  bool label_left = false;
  int row = 0;
};

inline constexpr int fault_label_rows = 3;

struct time_axis {
  std::vector<axis_tick> ticks;
  std::vector<axis_fault> faults;
  std::string name;
};

// The most faults marked on one axis; the name counts them all.
inline constexpr std::size_t most_marked_faults = 50;

// The most faults of the clock in view that a chart marks one by one, each a line with its
// length; more would hide the samples, and are shaded where they lie instead: a strip at the
// top whose each column holding any is tinted by fault_share.
inline constexpr std::uint64_t most_faults_one_by_one = 20;

inline bool faults_shaded(std::uint64_t faults_in_view) {
  return faults_in_view > most_faults_one_by_one;
}

// The tint of a column holding `n` faults of the clock, `most` the most any column in view
// holds: its share on a log scale, from a fifth for one fault to 1 for the most.
double fault_share(std::uint64_t n, std::uint64_t most);

// How many gaps and steps back lie in view, for a caller whose list of the clock's faults
// holds only the first of them, and how it shows them, for the axis's name.
struct faults_in_view {
  std::uint64_t gaps = 0;
  std::uint64_t step_backs = 0;
  const char* shown = "marked";
};

// The axis over samples x_min..x_max. `marks` are timed samples in file order (sample 0 for
// none), such as the first timed sample of each column of a view, `first` the time of day of
// the recording's first timed sample (day.h), and `events` the clock's faults in file order,
// of the whole recording or of any part that holds the view. The name counts the faults of
// `events` in view, or `counted` when it is given. With fewer than two timed samples in view,
// where no time can be laid along the axis, and `nearest` the timed sample nearest the view
// (in it or not), the labels count samples from it ("-10", "0", "+10") and the name gives its
// number and its time with its day.
time_axis make_time_axis(const std::vector<timed_mark>& marks, time_units first,
                         const std::vector<clock_fault>& events, double x_min, double x_max,
                         const axis_room& room, const faults_in_view* counted = nullptr,
                         const timed_mark* nearest = nullptr);

}  // namespace sampledump
