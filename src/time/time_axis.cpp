#include "time/time_axis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "text/decimal.h"
#include "time/day.h"
#include "time/marks.h"

namespace sampledump {

namespace {

// A timed sample in view and its place on the time line.
struct placed_mark {
  std::uint64_t sample;
  time_units position;
  const timed_mark* mark;
};

// Steps between labels that a person counts in, from a millisecond to four weeks.
constexpr time_units tick_steps[] = {
    10,        20,        50,        100,        200,        500,         1000,     2000,
    5000,      10000,     20000,     50000,      100000,     150000,      300000,   600000,
    1200000,   3000000,   6000000,   9000000,    18000000,   36000000,    72000000, 108000000,
    216000000, 432000000, 864000000, 1728000000, 6048000000, 24192000000,
};

// The characters of the widest label of each kind: "+12.345 s", "06:20:00" and "12/06:20:00".
constexpr int elapsed_chars = 9;
constexpr int time_chars = 8;
constexpr int day_time_chars = 11;

double label_pixels(const axis_room& room, int chars) {
  return chars * room.char_pixels + room.label_gap;
}

// The shortest step that puts no more labels of `chars` characters on the axis than fit in the
// time the clock ran across it.
time_units pick_step(time_units covered, const axis_room& room, int chars) {
  const double most = std::max(2.0, room.width / label_pixels(room, chars));
  for (const time_units step : tick_steps)
    if (static_cast<double>(covered / step) < most) return step;
  return tick_steps[std::size(tick_steps) - 1];
}

// Whether the clock has a gap ending at a sample after `a` and at or before `b`; `gaps` are
// the samples at which gaps end, in order.
bool gap_between(const std::vector<std::uint64_t>& gaps, std::uint64_t a, std::uint64_t b) {
  const auto gap = std::upper_bound(gaps.begin(), gaps.end(), a);
  return gap != gaps.end() && *gap <= b;
}

// The time the clock ran at its pace from mark to mark: the span, less its gaps and the time
// run again after a step back.
time_units time_covered(const std::vector<placed_mark>& marks,
                        const std::vector<std::uint64_t>& gaps) {
  time_units covered = 0;
  for (std::size_t k = 1; k < marks.size(); ++k)
    if (!gap_between(gaps, marks[k - 1].sample, marks[k].sample))
      covered += std::max<time_units>(0, marks[k].position - marks[k - 1].position);
  return covered;
}

// The time of day of a place on the time line; a place before 00:00 of day 1, after the clock
// stepped back past it, reads as the day before's.
time_units time_of_day_at(time_units position) {
  return (position % units_per_day + units_per_day) % units_per_day;
}

std::string count_text(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// How the labels read: times of day, with their day or not, or seconds after `origin`.
struct label_form {
  bool elapsed = false;
  bool days = false;
  time_units step = 0;
  time_units origin = 0;
};

std::string tick_label(const label_form& form, time_units t) {
  std::string label;
  if (form.elapsed) {
    label = "+";
    append_seconds(label, t - form.origin);
    return label + " s";
  }
  const auto s = static_cast<int>(time_of_day_at(t) / units_per_second);
  char text[16];
  if (form.step % (60 * units_per_second) == 0)
    std::snprintf(text, sizeof text, "%02d:%02d", s / 3600, s / 60 % 60);
  else
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
  if (form.days) label = std::to_string(day_of(t)) + "/";
  return label + text;
}

// The first multiple of the step from the origin after `t`.
time_units next_round(const label_form& form, time_units t) {
  const time_units from = t - form.origin;
  const time_units below = from >= 0 ? from / form.step : -((-from + form.step - 1) / form.step);
  return form.origin + (below + 1) * form.step;
}

// The times the clock showed in view, a run between two faults each.
struct shown_run {
  time_units low;
  time_units high;
};

bool shown_before(const std::vector<shown_run>& runs, time_units t) {
  return std::any_of(runs.begin(), runs.end(),
                     [t](const shown_run& r) { return t >= r.low && t <= r.high; });
}

// The labels, in file order: round times between two marks with no fault between them, each
// placed in proportion between them, and a round time at a mark where a run starts after a
// fault; each time only where the clock first showed it in view.
std::vector<axis_tick> place_ticks(const std::vector<placed_mark>& seen,
                                   const std::vector<std::uint64_t>& gaps, const label_form& form,
                                   double least_apart) {
  std::vector<axis_tick> ticks;
  std::vector<shown_run> runs;
  double last_x = -1e300;
  const auto place = [&](double x, time_units t) {
    if (x - last_x < least_apart || shown_before(runs, t)) return;
    last_x = x;
    ticks.push_back({x, tick_label(form, t)});
  };
  const auto start_run = [&](const placed_mark& m) {
    if (next_round(form, m.position - 1) == m.position)
      place(static_cast<double>(m.sample), m.position);
    runs.push_back({m.position, m.position});
  };
  start_run(seen.front());
  for (std::size_t k = 1; k < seen.size(); ++k) {
    const placed_mark& a = seen[k - 1];
    const placed_mark& b = seen[k];
    if (b.position < a.position || gap_between(gaps, a.sample, b.sample)) {
      start_run(b);
      continue;
    }
    const auto samples = static_cast<double>(b.sample - a.sample);
    const auto time = static_cast<double>(b.position - a.position);
    for (time_units t = next_round(form, a.position); t <= b.position; t += form.step)
      place(static_cast<double>(a.sample) + samples * static_cast<double>(t - a.position) / time,
            t);
    runs.back().high = b.position;
  }
  return ticks;
}

std::string fault_note(const faults_in_view& n) {
  if (n.gaps == 0 && n.step_backs == 0) return "";
  std::string note = " (not proportional to time: ";
  if (n.gaps) note += count_text(n.gaps, "gap", "gaps");
  if (n.gaps && n.step_backs) note += " and ";
  if (n.step_backs) note += count_text(n.step_backs, "step back", "steps back");
  return note + ", " + n.shown + ")";
}

// The faults in view, marked; returns how many there are.
faults_in_view mark_faults(const std::vector<clock_fault>& events, double x_min, double x_max,
                           std::vector<axis_fault>& faults) {
  faults_in_view n;
  for (const clock_fault& e : events) {
    // Its line, between its sample and the one before, lies in view between two samples in view.
    const double at = static_cast<double>(e.sample) - 0.5;
    if (at <= x_min || at >= x_max || e.kind == clock_anomaly::none) continue;
    const bool gap = e.kind == clock_anomaly::gap;
    ++(gap ? n.gaps : n.step_backs);
    if (faults.size() == most_marked_faults) continue;
    std::string label = gap ? "gap " : "back ";
    append_seconds(label, gap ? e.step : -e.step);
    faults.push_back({at, gap, label + " s"});
  }
  return n;
}

// Which faults' labels stand, on which side of their lines and in which row: in file order,
// each in the first row where its box covers no box before.
void place_fault_labels(std::vector<axis_fault>& faults, double x_min, double x_max,
                        const axis_room& room) {
  const double span = std::max(1e-9, x_max - x_min);
  double after[fault_label_rows] = {};  // where each row's last box ends, in pixels
  for (axis_fault& f : faults) {
    const double line = (f.x - x_min) / span * room.width;
    const double box = static_cast<double>(f.label.size()) * room.char_pixels + 2 * room.label_pad;
    f.label_left = line + box > room.width;
    const double from = f.label_left ? line - box : line;
    f.labelled = false;
    for (int row = 0; row < fault_label_rows && !f.labelled && from >= 0; ++row) {
      if (from < after[row]) continue;
      f.labelled = true;
      f.row = row;
      after[row] = from + box;
    }
  }
}

// Labels that count samples from the timed sample `nearest`, at the least round step of
// samples whose labels fit.
std::vector<axis_tick> offset_ticks(const timed_mark& nearest, double x_min, double x_max,
                                    const axis_room& room) {
  const double samples_per_pixel = std::max(1e-9, x_max - x_min) / std::max(1.0, room.width);
  const auto at = static_cast<double>(nearest.sample);
  const double farthest = std::max(std::abs(x_min - at), std::abs(x_max - at));
  const int chars =
      static_cast<int>(std::to_string(static_cast<std::uint64_t>(farthest)).size()) + 1;
  double step = 1;
  for (int k = 0; step / samples_per_pixel < label_pixels(room, chars); ++k)
    step *= k % 3 == 1 ? 2.5 : 2;  // 1, 2, 5, 10, 20, 50...
  std::vector<axis_tick> ticks;
  for (double x = at + std::ceil((x_min - at) / step) * step; x <= x_max; x += step) {
    const auto offset = static_cast<std::int64_t>(x - at);
    std::string label(offset > 0 ? "+" : offset < 0 ? "-" : "");
    label += std::to_string(offset < 0 ? -offset : offset);
    ticks.push_back({x, label});
  }
  return ticks;
}

}  // namespace

double fault_share(std::uint64_t n, std::uint64_t most) {
  if (most <= 1 || n >= most) return 1.0;
  return 0.2 + 0.8 * std::log(static_cast<double>(n)) / std::log(static_cast<double>(most));
}

time_axis make_time_axis(const std::vector<timed_mark>& marks, time_units first,
                         const std::vector<clock_fault>& events, double x_min, double x_max,
                         const axis_room& room, const faults_in_view* counted,
                         const timed_mark* nearest) {
  time_axis axis;
  std::vector<placed_mark> seen;
  for (const timed_mark& m : marks)
    if (m.sample && static_cast<double>(m.sample) >= x_min &&
        static_cast<double>(m.sample) <= x_max)
      seen.push_back({m.sample, time_line_position(first, m.elapsed), &m});
  const faults_in_view listed = mark_faults(events, x_min, x_max, axis.faults);
  place_fault_labels(axis.faults, x_min, x_max, room);
  const std::string note = fault_note(counted ? *counted : listed);
  if (seen.size() < 2 && nearest && nearest->sample) {
    axis.name = "samples from sample " + std::to_string(nearest->sample) + ", timed at " +
                dated_text(dated_mark(*nearest, first)) + note;
    axis.ticks = offset_ticks(*nearest, x_min, x_max, room);
    return axis;
  }
  if (seen.empty()) {
    axis.name = "no timed sample in view";
    return axis;
  }
  std::vector<std::uint64_t> gaps;
  for (const clock_fault& e : events)
    if (e.kind == clock_anomaly::gap) gaps.push_back(e.sample);
  const auto [low, high] = std::minmax_element(
      seen.begin(), seen.end(),
      [](const placed_mark& a, const placed_mark& b) { return a.position < b.position; });
  // The step fits the time the clock ran, not the time it skipped. Labels of a fraction of a
  // second count seconds from the earliest time in view.
  const time_units covered = std::max<time_units>(time_covered(seen, gaps), 1);
  label_form form;
  form.days = day_of(low->position) != day_of(high->position);
  int chars = form.days ? day_time_chars : time_chars;
  // A label with its day is as wide as its day's digits make it: "2250753/00:00:00".
  if (form.days)
    chars = std::max(chars, static_cast<int>(std::to_string(day_of(high->position)).size()) + 9);
  form.step = pick_step(covered, room, chars);
  if (form.step < units_per_second) {
    form = {true, false, pick_step(covered, room, elapsed_chars), low->position};
    chars = elapsed_chars;
  }
  if (form.elapsed) {
    axis.name = "seconds after " + dated_text(dated_mark(*low->mark, first));
  } else {
    axis.name = form.days ? "day/time of day"
                          : "time of day on day " + std::to_string(day_of(low->position));
  }
  axis.name += note;
  const double samples_per_pixel = std::max(1e-9, x_max - x_min) / std::max(1.0, room.width);
  axis.ticks = place_ticks(seen, gaps, form, label_pixels(room, chars) * samples_per_pixel);
  return axis;
}

}  // namespace sampledump
