#include "time/time_axis.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace sampledump {
namespace {

constexpr time_units second = units_per_second;

// A clock as the marks of a view show it: runs of timed samples, every `every` samples one
// `tick` later than the one before; each run after the first starts `jump` after the last
// time of the run before (negative: a step back), and that fault is listed as the overview
// lists it.
struct run {
  int marks;
  time_units jump;
};

struct clock_case {
  const char* what;
  time_units start;  // the first timed sample's time of day
  time_units tick;
  std::vector<run> runs;
  std::vector<std::pair<double, std::string>> ticks;
  std::vector<std::pair<double, std::string>> faults;
  std::string name;
};

struct made_clock {
  std::vector<timed_mark> marks;
  std::vector<clock_fault> events;
  std::uint64_t last = 0;
};

constexpr std::uint64_t every = 10;

// The reading a line prints for a time of day, days left out.
clock_reading reading_at(time_units t) {
  t %= units_per_day;
  const auto s = static_cast<std::uint32_t>(t / second);
  return {static_cast<std::uint8_t>(s / 3600), static_cast<std::uint8_t>(s / 60 % 60),
          static_cast<std::uint8_t>(s % 60), static_cast<std::uint32_t>(t % second)};
}

made_clock make_clock(const clock_case& c) {
  made_clock out;
  std::uint64_t sample = 1;
  time_units elapsed = 0;
  for (std::size_t r = 0; r < c.runs.size(); ++r) {
    if (r > 0) {
      elapsed += c.runs[r].jump;
      const clock_anomaly kind = c.runs[r].jump < 0 ? clock_anomaly::step_back : clock_anomaly::gap;
      out.events.push_back({sample, kind, c.runs[r].jump, {}});
    }
    for (int k = 0; k < c.runs[r].marks; ++k) {
      if (k > 0) elapsed += c.tick;
      out.marks.push_back({sample, reading_at(c.start + elapsed), elapsed});
      out.last = sample;
      sample += every;
    }
  }
  return out;
}

// The axis of each clock at 800 pixels, with labels 7 pixels a character and 28 apart: labels
// at round times, placed in proportion between the marks, none across a gap, each time once
// after a step back, and the faults marked between their sample and the one before.
TEST(TimeAxis, LabelsRoundTimesAndMarksTheClocksFaults) {
  const auto hms = [](int h, int m, int s) { return ((h * 60 + m) * 60 + s) * second; };
  const clock_case cases[] = {
      {"across midnight",
       hms(23, 58, 0),
       second / 10,
       {{2401, 0}},
       {{1, "1/23:58"},
        {6001, "1/23:59"},
        {12001, "2/00:00"},
        {18001, "2/00:01"},
        {24001, "2/00:02"}},
       {},
       "day/time of day"},
      {"a gap",
       hms(12, 0, 0),
       second,
       {{100, 0}, {100, 301 * second}},
       {{1, "12:00:00"},
        {301, "12:00:30"},
        {601, "12:01:00"},
        {901, "12:01:30"},
        {1201, "12:07:00"},
        {1501, "12:07:30"},
        {1801, "12:08:00"}},
       {{1000.5, "gap 301 s"}},
       "time of day on day 1 (not proportional to time: 1 gap, marked)"},
      {"a step back",
       hms(8, 0, 0),
       second,
       {{60, 0}, {60, -9 * second}},
       {{1, "08:00:00"},
        {151, "08:00:15"},
        {301, "08:00:30"},
        {451, "08:00:45"},
        {701, "08:01:00"},
        {851, "08:01:15"},
        {1001, "08:01:30"},
        {1151, "08:01:45"}},
       {{600.5, "back 9 s"}},
       "time of day on day 1 (not proportional to time: 1 step back, marked)"},
      {"a view that starts before a step back",
       hms(12, 0, 10),
       second / 10,
       {{1, 0}, {61, -3 * second}},
       {{1, "12:00:10"},
        {111, "12:00:08"},
        {211, "12:00:09"},
        {411, "12:00:11"},
        {511, "12:00:12"},
        {611, "12:00:13"}},
       {{10.5, "back 3 s"}},
       "time of day on day 1 (not proportional to time: 1 step back, marked)"},
      {"a fraction of a second",
       hms(12, 0, 0) + 5,
       100,
       {{10, 0}},
       {{1, "+0 s"}, {21, "+0.02 s"}, {41, "+0.04 s"}, {61, "+0.06 s"}, {81, "+0.08 s"}},
       {},
       "seconds after 1/12:00:00.0005"},
  };
  const axis_room room{800, 7, 28};
  for (const clock_case& c : cases) {
    SCOPED_TRACE(c.what);
    const made_clock clock = make_clock(c);
    const time_axis axis = make_time_axis(clock.marks, c.start, clock.events, 1,
                                          static_cast<double>(clock.last), room);
    std::vector<std::pair<double, std::string>> ticks, faults;
    for (const axis_tick& t : axis.ticks) ticks.emplace_back(t.x, t.label);
    for (const axis_fault& f : axis.faults) faults.emplace_back(f.x, f.label);
    EXPECT_EQ(ticks, c.ticks);
    EXPECT_EQ(faults, c.faults);
    EXPECT_EQ(axis.name, c.name);
  }
}

// Only the marks and faults in view count; labels stay apart by their width however many
// round times the clock shows; a view with no timed sample says so.
TEST(TimeAxis, KeepsToTheViewAndTheRoomOfItsLabels) {
  const clock_case c{"", 0, second / 10, {{5000, 0}, {5000, 3600 * second}}, {}, {}, ""};
  const made_clock clock = make_clock(c);
  const axis_room narrow{200, 7, 28};
  const time_axis before_gap = make_time_axis(clock.marks, 0, clock.events, 1, 40000, narrow);
  EXPECT_EQ(before_gap.name, "time of day on day 1");
  EXPECT_TRUE(before_gap.faults.empty());
  ASSERT_GE(before_gap.ticks.size(), 2u);
  for (std::size_t k = 1; k < before_gap.ticks.size(); ++k)
    EXPECT_GE((before_gap.ticks[k].x - before_gap.ticks[k - 1].x) * narrow.width / 40000,
              8 * 7 + 28);

  const time_axis across = make_time_axis(clock.marks, 0, clock.events, 1, 99991, narrow);
  ASSERT_EQ(across.faults.size(), 1u);
  EXPECT_TRUE(across.faults[0].gap);
  EXPECT_EQ(across.faults[0].label, "gap 3600 s");

  const time_axis untimed = make_time_axis({{0, {}, 0}}, 0, {}, 1, 100, narrow);
  EXPECT_TRUE(untimed.ticks.empty());
  EXPECT_EQ(untimed.name, "no timed sample in view");
}

// Labels with their day are as wide as the day's digits: over millions of days, as a clock that
// steps back and forth counts them, no label reaches the next one.
TEST(TimeAxis, LabelsOfManyDaysKeepTheirRoom) {
  const clock_case c{"", 0, 1000 * units_per_day + 3600 * second, {{5000, 0}}, {}, {}, ""};
  const made_clock clock = make_clock(c);
  const axis_room room{1200, 7, 28};
  const double to = static_cast<double>(clock.last);
  const time_axis axis = make_time_axis(clock.marks, 0, clock.events, 1, to, room);
  ASSERT_GE(axis.ticks.size(), 2u);
  EXPECT_GE(axis.ticks.back().label.size(), 13u) << axis.ticks.back().label;  // days of 7 digits
  for (std::size_t k = 1; k < axis.ticks.size(); ++k)
    EXPECT_GE(
        (axis.ticks[k].x - axis.ticks[k - 1].x) * room.width / (to - 1),
        static_cast<double>(axis.ticks[k - 1].label.size()) * room.char_pixels + room.label_gap)
        << axis.ticks[k - 1].label << " and " << axis.ticks[k].label;
}

// Each fault's label beside its line, on the right unless that would pass the axis's end, in
// the first of three rows where its box covers no box before; left out where no row has room
// or the box would pass the axis's start. Over samples 1.5 to 801.5 on 800 pixels, a fault at
// sample s has its line at pixel s - 2, and "back 1 s" a box of 8 characters of 7 pixels and 3
// either side: 62 pixels.
TEST(TimeAxis, PutsFaultLabelsInRowsWhereTheyWouldOverlap) {
  struct label_case {
    const char* what;
    double width;
    std::vector<std::uint64_t> samples;
    std::vector<std::string> sides;  // "right" or "left" and the row, or "-" for left out
  };
  const label_case cases[] = {
      {"apart, then one box too close, one just clear of the first row's last, and the end",
       800,
       {102, 163, 164, 700, 760, 790},
       {"right 0", "right 1", "right 0", "right 0", "left 1", "left 2"}},
      {"four too close for three rows",
       800,
       {100, 110, 120, 130},
       {"right 0", "right 1", "right 2", "-"}},
      {"at the end, left of the line where that is clear", 800, {300, 795}, {"right 0", "left 0"}},
      {"no room either side", 50, {30}, {"-"}},
  };
  for (const label_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<clock_fault> events;
    for (const std::uint64_t s : c.samples)
      events.push_back({s, clock_anomaly::step_back, -second, {}});
    const std::vector<timed_mark> marks = {{1, {}, 0}, {900, {}, 100 * second}};
    const time_axis axis = make_time_axis(marks, 0, events, 1.5, 801.5, {c.width, 7, 28});
    std::vector<std::string> sides;
    for (const axis_fault& f : axis.faults)
      sides.push_back(!f.labelled ? "-"
                                  : (f.label_left ? "left " : "right ") + std::to_string(f.row));
    EXPECT_EQ(sides, c.sides);
  }
}

// With fewer than two timed samples in view, the labels count samples from the timed sample
// nearest the view, named with its time and day, at a round step whose labels fit: whether it
// is in view or not. Without it, the axis says there is no timed sample in view.
TEST(TimeAxis, CountsSamplesFromTheNearestTimedSampleAtTheDeepestZoom) {
  const timed_mark nearest{1000065, reading_at(13 * 60 * second + 25 * second), units_per_day};
  struct deep_case {
    const char* what;
    std::vector<timed_mark> marks;  // in view
    double x_min, x_max, width;
    std::vector<std::string> labels;
  };
  const deep_case cases[] = {
      {"none in view, the nearest after it: 40 pixels a sample, labels 49 apart",
       {},
       1000040.5,
       1000060.5,
       800,
       {"-24", "-22", "-20", "-18", "-16", "-14", "-12", "-10", "-8", "-6"}},
      {"the one in view, 4 pixels a sample",
       {nearest},
       1000015.5,
       1000065.5,
       200,
       {"-40", "-20", "0"}},
  };
  for (const deep_case& c : cases) {
    SCOPED_TRACE(c.what);
    const time_axis axis =
        make_time_axis(c.marks, 0, {}, c.x_min, c.x_max, {c.width, 7, 28}, nullptr, &nearest);
    EXPECT_EQ(axis.name, "samples from sample 1000065, timed at 2/00:13:25.0000");
    std::vector<std::string> labels;
    for (const axis_tick& t : axis.ticks) {
      labels.push_back(t.label);
      EXPECT_EQ(t.x - 1000065, std::stod(t.label));
    }
    EXPECT_EQ(labels, c.labels);
  }
  EXPECT_EQ(make_time_axis({}, 0, {}, 1.5, 20.5, {800}).name, "no timed sample in view");
}

}  // namespace
}  // namespace sampledump
