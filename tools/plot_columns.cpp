// sampledump-plot-columns: the data of sampledump-plot's chart. Runs the overview (overview.h)
// over a recording with an envelope of the samples to draw, and writes all that the gnuplot
// program sampledump-plot.gp needs, so that no text of sampledump's passes in between and
// every number of the chart is worked out here. Into FOLDER:
//
//   columns.dat  per column: x (the middle of its samples), then per channel min, max, mean
//   timed.dat    when every sample is a column of its own: x and the values of each timed one
//   ticks.dat    the x axis's labels: x and a time, when the samples drawn have times
//
// and then, to standard output, the facts: the layout, ranges and texts, as gnuplot variables.
// gnuplot reads them from a pipe, so it starts while the recording is read and draws as soon
// as the facts, the last thing written, arrive.
//
//   sampledump-plot-columns [--from WHEN] [--to WHEN] [--size WxH] RECORDING FOLDER
//
// The x axis is the sample number, from 1 as sampledump prints them. Its labels are times a
// person reads, placed by the timed samples' own positions: the time of day, with the day
// number in each label when the span crosses midnight, or seconds from the first time drawn
// when times of day would need a fraction of a second. WHEN is a sample number or a time; a
// range by time reads the recording twice.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.h"
#include "columns.h"
#include "overview.h"
#include "overview_json.h"
#include "platform/platform.h"
#include "time/day.h"
#include "timeline.h"

namespace {

using namespace sampledump;

constexpr const char* program = "sampledump-plot";

// The chart's layout in pixels: the margins round the three panels and the gap between them.
// The top margin holds the title, its second line and the sample numbers; the bottom one the
// time labels and the axis's name.
constexpr int margin_left = 78;
constexpr int margin_right = 36;
constexpr int margin_top = 84;
constexpr int margin_bottom = 78;
constexpr int panel_gap = 12;

// A time label's width in pixels, for `chars` characters at the labels' font, with room
// between two labels.
constexpr int label_pixels(std::size_t chars) { return static_cast<int>(chars) * 7 + 28; }

// One end of the range: a sample number, or a time (day and time of day, as a timeline
// position: day 1 begins at 0).
struct range_end {
  bool is_time = false;
  std::uint64_t sample = 0;
  time_units position = 0;
};

struct options {
  std::optional<range_end> from;
  std::optional<range_end> to;
  int width = 1200;
  int height = 900;
  const char* recording = nullptr;
  const char* folder = nullptr;
};

// Says what is wrong with the command line; status 2.
int usage_error(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program, what.c_str());
  return 2;
}

// Says why the chart cannot be drawn; status 1.
int failure(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program, what.c_str());
  return 1;
}

// A run of digits, at most `most` of them, as a number; nullopt when there are none.
std::optional<std::uint64_t> take_digits(std::string_view& s, std::size_t most) {
  std::size_t n = 0;
  while (n < s.size() && n < most && s[n] >= '0' && s[n] <= '9') ++n;
  if (n == 0) return std::nullopt;
  const auto value = arguments::parse_number(s.substr(0, n));
  s.remove_prefix(n);
  return value;
}

// "[D/]HH:MM[:SS[.f]]": day D (from 1, default 1), a time of day, up to four decimals.
std::optional<time_units> parse_time(std::string_view s) {
  std::uint64_t day = 1;
  if (const auto slash = s.find('/'); slash != std::string_view::npos) {
    const auto d = arguments::parse_number(s.substr(0, slash));
    if (!d || *d == 0 || *d > 100000) return std::nullopt;
    day = *d;
    s.remove_prefix(slash + 1);
  }
  const auto hour = take_digits(s, 2);
  if (!hour || *hour > 23 || s.empty() || s.front() != ':') return std::nullopt;
  s.remove_prefix(1);
  const auto minute = take_digits(s, 2);
  if (!minute || *minute > 59) return std::nullopt;
  std::uint64_t second = 0;
  time_units fraction = 0;
  if (!s.empty() && s.front() == ':') {
    s.remove_prefix(1);
    const auto sec = take_digits(s, 2);
    if (!sec || *sec > 59) return std::nullopt;
    second = *sec;
    if (!s.empty() && s.front() == '.') {
      s.remove_prefix(1);
      const std::size_t before = s.size();
      const auto digits = take_digits(s, 4);
      if (!digits) return std::nullopt;
      fraction = static_cast<time_units>(*digits);
      for (std::size_t n = before - s.size(); n < 4; ++n) fraction *= 10;
    }
  }
  if (!s.empty()) return std::nullopt;
  return static_cast<time_units>(day - 1) * units_per_day +
         static_cast<time_units>((*hour * 60 + *minute) * 60 + second) * units_per_second +
         fraction;
}

std::optional<range_end> parse_when(std::string_view s) {
  if (!s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos) {
    const auto n = arguments::parse_number(s);
    if (!n || *n == 0) return std::nullopt;
    return range_end{false, *n, 0};
  }
  const auto t = parse_time(s);
  if (!t) return std::nullopt;
  return range_end{true, 0, *t};
}

// Reads the command line into `o`; 0, or 2 after a message.
int parse_options(int argc, char** argv, options& o) {
  std::vector<const char*> operands;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.size() < 2 || arg[0] != '-') {
      operands.push_back(argv[i]);
      continue;
    }
    if (arg == "--") {
      operands.insert(operands.end(), argv + i + 1, argv + argc);
      break;
    }
    arguments::option option;
    const std::string_view name = arg.substr(0, arg.find('='));
    if (name != "--from" && name != "--to" && name != "--size")
      return usage_error("unknown option '" + std::string(arg) + "'");
    if (!arguments::take_option(argc, argv, i, option))
      return usage_error(std::string(name) + " needs a value");
    const std::string value(option.value);
    if (name == "--size") {
      const auto x = value.find('x');
      const auto w = arguments::parse_number(value.substr(0, x == std::string::npos ? 0 : x));
      const auto h =
          x == std::string::npos ? std::nullopt : arguments::parse_number(value.substr(x + 1));
      if (!w || !h)
        return usage_error("--size needs WIDTHxHEIGHT in pixels, such as 1200x900, not '" + value +
                           "'");
      if (*w < 400 || *w > 8000 || *h < 300 || *h > 8000)
        return usage_error("--size must lie between 400x300 and 8000x8000, not '" + value + "'");
      o.width = static_cast<int>(*w);
      o.height = static_cast<int>(*h);
      continue;
    }
    const auto when = parse_when(value);
    if (!when)
      return usage_error(std::string(name) +
                         " needs a sample number from 1 up or a time such as 2/06:20 or "
                         "06:20:30.5, not '" +
                         value + "'");
    (name == "--from" ? o.from : o.to) = when;
  }
  if (operands.size() != 2) return usage_error("needs a recording and a folder");
  if (o.from && o.to && o.from->is_time == o.to->is_time &&
      (o.from->is_time ? o.to->position < o.from->position : o.to->sample < o.from->sample))
    return usage_error("--to comes before --from");
  o.recording = operands[0];
  o.folder = operands[1];
  return 0;
}

// A timed sample as the axis places it: its number and its timeline position.
struct mark {
  std::uint64_t sample;
  time_units position;
};

// The timeline position of a timed sample: its day's start plus its time of day.
time_units position_of(const overview& o, const timed_mark& m) {
  return time_line_position(o.clock.first, m.elapsed);
}

// The first timed sample of every column that has one, in order.
std::vector<mark> column_marks(const overview& o) {
  std::vector<mark> marks;
  for (const sample_column& column : o.envelope.columns)
    if (column.first_time.sample)
      marks.push_back({column.first_time.sample, position_of(o, column.first_time)});
  return marks;
}

// Where time `t` stands on the x axis: between the two marks it first falls between, in
// proportion; nullopt when the marks never reach it. Marks out of order, after a step back,
// are passed over, so each time is placed where the clock first got there.
std::optional<double> x_of(const std::vector<mark>& marks, time_units t) {
  if (marks.empty() || t < marks.front().position) return std::nullopt;
  if (t == marks.front().position) return static_cast<double>(marks.front().sample);
  for (std::size_t k = 1; k < marks.size(); ++k) {
    const mark& a = marks[k - 1];
    const mark& b = marks[k];
    if (b.position < t || a.position >= t) continue;
    return static_cast<double>(a.sample) + static_cast<double>(b.sample - a.sample) *
                                               static_cast<double>(t - a.position) /
                                               static_cast<double>(b.position - a.position);
  }
  return std::nullopt;
}

// The overview of the whole recording, with an envelope of samples from..to in `columns`
// columns; false after a message.
bool run_overview(const char* path, std::uint64_t from, std::uint64_t to, std::size_t columns,
                  overview& o) {
  std::string name;
  append_display_name(name, path);
  input_file file;
  if (!open_input(file, path)) {
    failure(name + ": cannot open: " + std::strerror(errno));
    return false;
  }
  overview_options options;
  options.from = from;
  options.to = to;
  options.columns = columns;
  errno = 0;
  const overview_status status = overview_file(file_source(file), o, options);
  const int error = errno;
  close_input(file);
  if (status == overview_status::not_a_recording) {
    failure(name + ": not a recording: no KM01 header");
    return false;
  }
  if (status == overview_status::read_error) {
    failure(name + ": read error: " + (error ? std::strerror(error) : "unknown error"));
    return false;
  }
  return true;
}

// "day 2 06:20:00.5" for a timeline position.
std::string describe_time(time_units t) {
  char text[48];
  const time_units tod = t % units_per_day;
  const time_units s = tod / units_per_second;
  std::snprintf(text, sizeof text, "day %lld %02d:%02d:%02d", static_cast<long long>(day_of(t)),
                static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
                static_cast<int>(s % 60));
  std::string out = text;
  if (tod % units_per_second) {
    std::string seconds;
    append_seconds(seconds, tod % units_per_second);
    out += seconds.substr(1);  // ".5" from "0.5"
  }
  return out;
}

// The samples a time range covers, from a first pass with the finest envelope: a little wider
// than the range, by up to a column at each end, so that the chart's x range, set from the
// second pass's marks, can cut it exactly.
bool samples_for_times(const options& opt, std::uint64_t& from, std::uint64_t& to) {
  overview o;
  if (!run_overview(opt.recording, 1, UINT64_MAX, column_limit, o)) return false;
  const std::vector<mark> marks = column_marks(o);
  std::size_t start = 0;
  if (opt.from && opt.from->is_time) {
    while (start < marks.size() && marks[start].position < opt.from->position) ++start;
    if (start == marks.size()) {
      failure("no timed sample at or after " + describe_time(opt.from->position) +
              (marks.empty() ? std::string(": the recording has none")
                             : ": the last is at " + describe_time(position_of(o, o.last_time))));
      return false;
    }
    from = start ? marks[start - 1].sample : 1;
  }
  if (opt.to && opt.to->is_time) {
    std::size_t end = start;
    while (end < marks.size() && marks[end].position <= opt.to->position) ++end;
    if (end == 0) {
      failure("no timed sample at or before " + describe_time(opt.to->position) +
              ": the first is at " + describe_time(position_of(o, o.first_time)));
      return false;
    }
    to = end < marks.size() ? marks[end].sample : UINT64_MAX;
  }
  return true;
}

// Steps between time labels that a person counts in, from a millisecond to four weeks.
constexpr time_units tick_steps[] = {
    10,        20,        50,        100,        200,        500,         1000,     2000,
    5000,      10000,     20000,     50000,      100000,     150000,      300000,   600000,
    1200000,   3000000,   6000000,   9000000,    18000000,   36000000,    72000000, 108000000,
    216000000, 432000000, 864000000, 1728000000, 6048000000, 24192000000,
};

// The longest label of seconds from the start, "+12.345 s".
constexpr std::size_t elapsed_label_chars = 9;

// The shortest step that puts no more labels of `chars` characters on the axis than fit.
time_units pick_step(time_units span, int plot_width, std::size_t chars) {
  const int most = std::max(2, plot_width / label_pixels(chars));
  for (const time_units step : tick_steps)
    if (span / step < most) return step;
  return tick_steps[std::size(tick_steps) - 1];
}

// The time axis: labels, each at the x its time has, and the axis's name.
struct time_axis {
  std::vector<std::pair<double, std::string>> ticks;
  std::string name;
};

time_axis make_time_axis(const std::vector<mark>& marks, double x_min, double x_max,
                         int plot_width) {
  time_axis axis;
  std::vector<mark> seen;
  for (const mark& m : marks)
    if (static_cast<double>(m.sample) >= x_min && static_cast<double>(m.sample) <= x_max)
      seen.push_back(m);
  if (seen.empty()) return axis;
  time_units low = seen.front().position;
  time_units high = low;
  for (const mark& m : seen) {
    low = std::min(low, m.position);
    high = std::max(high, m.position);
  }
  // Times of day, with the day in each label when the span crosses midnight, unless they would
  // need a fraction of a second; then seconds from the first time drawn.
  const bool days_in_labels = day_of(low) != day_of(high);
  time_units step = pick_step(high - low, plot_width, days_in_labels ? 12 : 8);
  const bool elapsed_axis = step < units_per_second;
  if (elapsed_axis) step = pick_step(high - low, plot_width, elapsed_label_chars);
  const std::size_t label_chars = elapsed_axis ? elapsed_label_chars : days_in_labels ? 12 : 8;
  const time_units origin = elapsed_axis ? seen.front().position : 0;
  if (elapsed_axis) {
    axis.name = "seconds after " + describe_time(origin);
  } else if (days_in_labels) {
    axis.name = "day and time of day";
  } else {
    axis.name = "time of day on day " + std::to_string(day_of(low));
  }
  const double pixels_per_sample = plot_width / std::max(1.0, x_max - x_min);
  const double least_apart = label_pixels(label_chars) / pixels_per_sample;
  double last_x = -1e300;
  // The first label at or after `low`, on a multiple of the step from the origin.
  for (time_units t = origin + (low - origin + step - 1) / step * step; t <= high; t += step) {
    const auto x = x_of(seen, t);
    if (!x || *x - last_x < least_apart) continue;
    last_x = *x;
    std::string label;
    if (elapsed_axis) {
      label = "+";
      append_seconds(label, t - origin);
      label += " s";
    } else {
      const time_units s = t % units_per_day / units_per_second;
      char text[32];
      if (step % (60 * units_per_second) == 0)
        std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(s / 3600),
                      static_cast<int>(s / 60 % 60));
      else
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(s / 3600),
                      static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
      label = days_in_labels ? "day " + std::to_string(day_of(t)) + " " + text : text;
    }
    axis.ticks.emplace_back(*x, label);
  }
  return axis;
}

// Text in gnuplot's single quotes, where only the quote itself is special.
std::string gnuplot_string(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// Writes `text` to FOLDER/name; false after a message.
bool write_file(const options& opt, const char* name, const std::string& text) {
  const std::string path = std::string(opt.folder) + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return failure("cannot create " + path + ": " + std::strerror(errno)), false;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) != 0 || !written) return failure("cannot write " + path), false;
  return true;
}

void append_format(std::string& out, const char* format, auto... values) {
  char text[256];
  const int n = std::snprintf(text, sizeof text, format, values...);
  out.append(text, static_cast<std::size_t>(std::min<int>(n, sizeof text - 1)));
}

std::string count_text(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Writes the chart's data files and then its facts, from the overview with its envelope; false
// after a message.
bool write_chart(const options& opt, const overview& o, double x_min, double x_max) {
  const column_envelope& env = o.envelope;
  const bool each_sample = env.width == 1;
  const int plot_width = opt.width - margin_left - margin_right;
  std::string columns;
  std::string timed;
  std::int32_t low[3] = {INT32_MAX, INT32_MAX, INT32_MAX};
  std::int32_t high[3] = {INT32_MIN, INT32_MIN, INT32_MIN};
  for (const sample_column& c : env.columns) {
    const double x = static_cast<double>(c.first) + static_cast<double>(c.count - 1) / 2;
    if (x < x_min - static_cast<double>(env.width) || x > x_max + static_cast<double>(env.width))
      continue;  // outside a range by time, which the first pass widened
    append_format(columns, "%.1f", x);
    for (int ch = 0; ch < 3; ++ch) {
      const channel_stats& s = c.channels[ch];
      append_format(columns, " %d %d %.3f", s.min, s.max, mean(s, c.count));
      low[ch] = std::min(low[ch], s.min);
      high[ch] = std::max(high[ch], s.max);
    }
    columns += '\n';
    if (each_sample && c.first_time.sample)
      append_format(timed, "%.1f %d %d %d\n", x, c.channels[0].min, c.channels[1].min,
                    c.channels[2].min);
  }
  const time_axis axis = make_time_axis(column_marks(o), x_min, x_max, plot_width);
  std::string ticks;
  for (const auto& [x, label] : axis.ticks) append_format(ticks, "%.2f \"%s\"\n", x, label.c_str());

  // Texts: the file, the samples drawn and their time span; what the panels show.
  const auto first = static_cast<std::uint64_t>(x_min + 0.5);
  const auto last = static_cast<std::uint64_t>(x_max + 0.5);
  std::string title;
  append_display_name(title, opt.recording);
  title += ": " + count_text(last - first + 1, "sample", "samples");
  if (first != 1 || last != o.samples)
    title += ", " + std::to_string(first) + " to " + std::to_string(last) + " of " +
             std::to_string(o.samples);
  const bool from_time = opt.from && opt.from->is_time;
  const bool to_time = opt.to && opt.to->is_time;
  if (from_time || to_time) {
    // The first pass widened the range, so the figures of this one would not match the chart.
    title +=
        "; " +
        (from_time ? describe_time(opt.from->position)
                   : describe_time(position_of(o, env.first_time))) +
        " to " +
        (to_time ? describe_time(opt.to->position) : describe_time(position_of(o, env.last_time)));
  } else if (env.timed_in_range == 0) {
    title += "; none timed";
  } else {
    title += "; " + std::to_string(env.timed_in_range) + " timed, " +
             describe_time(position_of(o, env.first_time)) + " to " +
             describe_time(position_of(o, env.last_time));
  }
  std::string subtitle =
      each_sample ? (env.timed_in_range ? "every sample drawn; dots mark the timed samples"
                                        : "every sample drawn")
                  : "per column of " + std::to_string(env.width) +
                        " samples: the band from minimum to maximum, the line the mean";
  if (!axis.ticks.empty()) subtitle += "; sample numbers above, times below";

  const int panel = (opt.height - margin_top - margin_bottom - 2 * panel_gap) / 3;
  const auto screen_x = [&](int px) { return static_cast<double>(px) / opt.width; };
  const auto screen_y = [&](int px_from_top) {
    return static_cast<double>(opt.height - px_from_top) / opt.height;
  };
  std::string facts = "# The chart's numbers and texts, for sampledump-plot.gp.\n";
  append_format(facts, "width = %d\nheight = %d\n", opt.width, opt.height);
  append_format(facts, "left_x = %.5f\nright_x = %.5f\n", screen_x(margin_left),
                screen_x(opt.width - margin_right));
  append_format(facts, "subtitle_y = %.5f\n", screen_y(36));
  for (int ch = 0; ch < 3; ++ch) {
    const int top = margin_top + ch * (panel + panel_gap);
    append_format(facts, "top%d = %.5f\nbottom%d = %.5f\n", ch, screen_y(top), ch,
                  screen_y(top + panel));
    const double pad = std::max(1.0, (high[ch] - low[ch]) * 0.06);
    append_format(facts, "low%d = %g\nhigh%d = %g\n", ch, low[ch] - pad, ch, high[ch] + pad);
  }
  if (x_max - x_min < 1) {
    x_min -= 1;
    x_max += 1;
  }
  append_format(facts, "x_min = %.2f\nx_max = %.2f\n", x_min, x_max);
  append_format(facts, "each_sample = %d\nhas_timed = %d\ntime_axis = %d\n", each_sample ? 1 : 0,
                timed.empty() ? 0 : 1, axis.ticks.empty() ? 0 : 1);
  facts += "title = " + gnuplot_string(title) + "\n";
  facts += "subtitle = " + gnuplot_string(subtitle) + "\n";
  facts += "xlabel = " + gnuplot_string(axis.ticks.empty() ? "sample number" : axis.name) + "\n";
  if (!write_file(opt, "columns.dat", columns) || !write_file(opt, "timed.dat", timed) ||
      !write_file(opt, "ticks.dat", ticks))
    return false;
  if (std::fwrite(facts.data(), 1, facts.size(), stdout) != facts.size() || std::fflush(stdout))
    return failure(std::string("cannot write the facts: ") + std::strerror(errno)), false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  options opt;
  if (const int status = parse_options(argc, argv, opt)) return status;
  std::uint64_t from = opt.from && !opt.from->is_time ? opt.from->sample : 1;
  std::uint64_t to = opt.to && !opt.to->is_time ? opt.to->sample : UINT64_MAX;
  const bool by_time = (opt.from && opt.from->is_time) || (opt.to && opt.to->is_time);
  if (by_time && !samples_for_times(opt, from, to)) return 1;
  if (to < from) return failure("no samples between the two ends of the range");

  // A column per pixel at most, so every column shows; with a power of two of samples in
  // each, there are more than half as many, each one or two pixels wide.
  const auto columns = static_cast<std::size_t>(opt.width - margin_left - margin_right);
  overview o;
  if (!run_overview(opt.recording, from, to, columns, o)) return 1;
  const column_envelope& env = o.envelope;
  if (env.in_range == 0) {
    if (o.samples == 0) return failure("the recording holds no samples to plot");
    return failure("no samples from " + std::to_string(from) + " to the end: there are only " +
                   std::to_string(o.samples));
  }
  double x_min = static_cast<double>(env.columns.front().first);
  double x_max = static_cast<double>(env.columns.back().first + env.columns.back().count - 1);
  if (by_time) {
    if (by_time && o.samples == 0) return failure("the recording holds no samples to plot");
    const std::vector<mark> marks = column_marks(o);
    if (opt.from && opt.from->is_time)
      if (const auto x = x_of(marks, opt.from->position)) x_min = std::max(x_min, *x);
    if (opt.to && opt.to->is_time)
      if (const auto x = x_of(marks, opt.to->position)) x_max = std::min(x_max, *x);
  }
  return write_chart(opt, o, x_min, x_max) ? 0 : 1;
}
