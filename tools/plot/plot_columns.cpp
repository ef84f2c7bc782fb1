// sampledump-plot-columns: the data of sampledump-plot's chart. Runs the overview (overview.h)
// over a recording with an envelope of the samples to draw, and writes all that the gnuplot
// program sampledump-plot.gp needs, so that no text of sampledump's passes in between and
// every number of the chart is worked out here. Into FOLDER:
//
//   columns.dat  per column: x (the middle of its samples), then per channel min, max, mean
//   timed.dat    when every sample is a column of its own: x and the values of each timed one
//   ticks.dat    the x axis's labels: x and a time, when the samples drawn have times
//
// and then, to standard output, the facts: the layout, ranges, texts and the clock's faults
// among the samples drawn, as gnuplot variables. gnuplot reads them from a pipe, so it starts
// while the recording is read and draws as soon as the facts, the last thing written, arrive.
//
//   sampledump-plot-columns [--from ADDRESS] [--to ADDRESS] [--size WxH] RECORDING FOLDER
//   sampledump-plot-columns --address-help
//   sampledump-plot-columns --check-output [--force] OUTPUT
//   sampledump-plot-columns --commit [--force] CHART OUTPUT
//
// The last two are the chart's writing, through the one writer (platform/writer.h): whether
// OUTPUT may be written (status 2 with a message when it may not), and the drawn CHART copied
// to OUTPUT, which is replaced only with --force and then only when a regular file.
//
// The x axis is the sample number, from 1 as sampledump prints them. Its labels are round
// times a person reads, placed by the timed samples' own positions: the time of day, with the
// day number in each label when the span crosses midnight, or seconds from the first time
// drawn when times of day would need a fraction of a second. Where the clock has a gap or
// steps back, the axis is not proportional to time: no label is placed across a gap, each
// fault is marked where it lies, and the axis's name says so. The range is resolved by
// time/resolve.h in the same single pass that gathers the columns, which stops at its end.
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

#include "overview/columns.h"
#include "overview/overview.h"
#include "overview/overview_json.h"
#include "platform/platform.h"
#include "text/arguments.h"
#include "time/address.h"
#include "time/day.h"
#include "time/resolve.h"
#include "time/timeline.h"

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

struct options {
  std::optional<address> from;
  std::optional<address> to;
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
    address a;
    std::string error;
    if (!parse_address(value, a, error)) return usage_error(std::string(name) + ": " + error);
    (name == "--from" ? o.from : o.to) = a;
  }
  if (operands.size() != 2) return usage_error("needs a recording and a folder");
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

// The samples at which the clock's gaps among the samples drawn end, in order.
std::vector<std::uint64_t> gap_samples(const overview& o) {
  std::vector<std::uint64_t> gaps;
  for (const clock_event& e : o.events)
    if (e.kind == clock_anomaly::gap) gaps.push_back(e.sample);
  return gaps;
}

// Where time `t` stands on the x axis: between the two marks it first falls between, in
// proportion; nullopt when the marks never reach it, or only across a gap, where the clock did
// not run at its pace. Marks out of order, after a step back, are passed over, so each time is
// placed where the clock first got there.
std::optional<double> x_of(const std::vector<mark>& marks, const std::vector<std::uint64_t>& gaps,
                           time_units t) {
  if (marks.empty() || t < marks.front().position) return std::nullopt;
  if (t == marks.front().position) return static_cast<double>(marks.front().sample);
  for (std::size_t k = 1; k < marks.size(); ++k) {
    const mark& a = marks[k - 1];
    const mark& b = marks[k];
    if (b.position < t || a.position >= t) continue;
    const auto gap = std::upper_bound(gaps.begin(), gaps.end(), a.sample);
    if (gap != gaps.end() && *gap <= b.sample) {
      if (t == b.position) return static_cast<double>(b.sample);
      continue;
    }
    return static_cast<double>(a.sample) + static_cast<double>(b.sample - a.sample) *
                                               static_cast<double>(t - a.position) /
                                               static_cast<double>(b.position - a.position);
  }
  return std::nullopt;
}

// The overview of the range to draw, with its envelope in `columns` columns, read up to the
// range's end; false after a message.
bool run_overview(const options& opt, std::size_t columns, overview& o, range_result& range) {
  std::string name;
  append_display_name(name, opt.recording);
  input_file file;
  if (!open_input(file, opt.recording)) {
    failure(name + ": cannot open: " + std::strerror(errno));
    return false;
  }
  range_resolver resolver;
  start_resolving(resolver, opt.from ? &*opt.from : nullptr, opt.to ? &*opt.to : nullptr);
  overview_options options;
  options.columns = columns;
  options.resolver = &resolver;
  errno = 0;
  const overview_status status = overview_file(file_source(file), o, options);
  const int error = errno;
  close_input(file);
  if (status == overview_status::not_a_recording) {
    failure(name + ": not a recording: no KM01 header");
    return false;
  }
  if (status == overview_status::read_error && !range_known(resolver)) {
    failure(name + ": read error: " + (error ? std::strerror(error) : "unknown error"));
    return false;
  }
  if (o.samples == 0) {
    failure("the recording holds no samples to plot");
    return false;
  }
  if (finish_resolving(resolver, range) != resolve_status::ok) {
    failure(name + ": " + range.message);
    return false;
  }
  if (!range.note.empty()) std::fprintf(stderr, "%s: note: %s\n", program, range.note.c_str());
  return true;
}

std::string count_text(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "2/06:20:00.5000" for a timeline position.
std::string describe_time(time_units t) {
  std::string out;
  append_place(out, t);
  return out;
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

// The time the clock ran at its pace from mark to mark: the span, less the gaps and the time
// run twice after a step back.
time_units time_covered(const std::vector<mark>& marks, const std::vector<std::uint64_t>& gaps) {
  time_units covered = 0;
  for (std::size_t k = 1; k < marks.size(); ++k) {
    const auto gap = std::upper_bound(gaps.begin(), gaps.end(), marks[k - 1].sample);
    if (gap != gaps.end() && *gap <= marks[k].sample) continue;
    covered += std::max<time_units>(0, marks[k].position - marks[k - 1].position);
  }
  return covered;
}

// What the axis's name adds when the clock's faults make it not proportional to time.
std::string fault_note(const overview& o) {
  if (o.gaps == 0 && o.step_backs == 0) return "";
  std::string note = " (not proportional to time: ";
  if (o.gaps) note += count_text(o.gaps, "gap", "gaps");
  if (o.gaps && o.step_backs) note += " and ";
  if (o.step_backs) note += count_text(o.step_backs, "step back", "steps back");
  return note + ", marked)";
}

time_axis make_time_axis(const overview& o, double x_min, double x_max, int plot_width) {
  time_axis axis;
  std::vector<mark> seen;
  for (const mark& m : column_marks(o))
    if (static_cast<double>(m.sample) >= x_min && static_cast<double>(m.sample) <= x_max)
      seen.push_back(m);
  if (seen.empty()) return axis;
  const std::vector<std::uint64_t> gaps = gap_samples(o);
  time_units low = seen.front().position;
  time_units high = low;
  for (const mark& m : seen) {
    low = std::min(low, m.position);
    high = std::max(high, m.position);
  }
  // Times of day, with the day in each label when the span crosses midnight, unless they would
  // need a fraction of a second; then seconds from the first time drawn. The step fits the
  // time the clock ran, not the time it skipped.
  const time_units covered = std::max<time_units>(time_covered(seen, gaps), 1);
  const bool days_in_labels = day_of(low) != day_of(high);
  time_units step = pick_step(covered, plot_width, days_in_labels ? 12 : 8);
  const bool elapsed_axis = step < units_per_second;
  if (elapsed_axis) step = pick_step(covered, plot_width, elapsed_label_chars);
  const std::size_t label_chars = elapsed_axis ? elapsed_label_chars : days_in_labels ? 12 : 8;
  const time_units origin = elapsed_axis ? seen.front().position : 0;
  if (elapsed_axis) {
    axis.name = "seconds after " + describe_time(origin);
  } else if (days_in_labels) {
    axis.name = "day/time of day";
  } else {
    axis.name = "time of day on day " + std::to_string(day_of(low));
  }
  axis.name += fault_note(o);
  const double pixels_per_sample = plot_width / std::max(1.0, x_max - x_min);
  const double least_apart = label_pixels(label_chars) / pixels_per_sample;
  double last_x = -1e300;
  // The first label at or after `low`, on a multiple of the step from the origin.
  for (time_units t = origin + (low - origin + step - 1) / step * step; t <= high; t += step) {
    const auto x = x_of(seen, gaps, t);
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
      label = days_in_labels ? std::to_string(day_of(t)) + "/" + text : text;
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

// The chart's title: the file, the samples drawn and the places of the first and last timed
// sample among them.
std::string chart_title(const options& opt, const overview& o, const range_result& range) {
  const column_envelope& env = o.envelope;
  std::string title;
  append_display_name(title, opt.recording);
  const std::string count = count_text(range.to - range.from + 1, "sample", "samples");
  if (opt.from || opt.to)
    title += ": samples " + std::to_string(range.from) + " to " + std::to_string(range.to) + " (" +
             count + ")";
  else
    title += ": " + count;
  if (env.timed_in_range == 0) return title + "; none timed";
  return title + "; " + std::to_string(env.timed_in_range) + " timed, " +
         describe_time(position_of(o, env.first_time)) + " to " +
         describe_time(position_of(o, env.last_time));
}

// The most faults of the clock marked on a chart; more would hide the samples.
constexpr std::size_t most_marked = 20;

// The clock's faults among the samples drawn, as gnuplot variables: `events`, then for each
// its x, its label and whether it is a gap.
void append_events(std::string& facts, const overview& o) {
  const std::size_t n = std::min(o.events.size(), most_marked);
  append_format(facts, "events = %zu\n", n);
  for (std::size_t k = 0; k < n; ++k) {
    const clock_event& e = o.events[k];
    const bool gap = e.kind == clock_anomaly::gap;
    std::string label = gap ? "gap " : "back ";
    append_seconds(label, gap ? e.step : -e.step);
    label += " s";
    append_format(facts, "event_x%zu = %.1f\nevent_gap%zu = %d\n", k + 1,
                  static_cast<double>(e.sample) - 0.5, k + 1, gap ? 1 : 0);
    facts += "event_label" + std::to_string(k + 1) + " = " + gnuplot_string(label) + "\n";
  }
}

// The columns' data, as columns.dat and timed.dat hold it; each channel's lowest and highest
// value go into `low` and `high`.
void append_columns(const column_envelope& env, std::string& columns, std::string& timed,
                    std::int32_t (&low)[3], std::int32_t (&high)[3]) {
  for (const sample_column& c : env.columns) {
    const double x = static_cast<double>(c.first) + static_cast<double>(c.count - 1) / 2;
    append_format(columns, "%.1f", x);
    for (int ch = 0; ch < 3; ++ch) {
      const channel_stats& s = c.channels[ch];
      append_format(columns, " %d %d %.3f", s.min, s.max, mean(s, c.count));
      low[ch] = std::min(low[ch], s.min);
      high[ch] = std::max(high[ch], s.max);
    }
    columns += '\n';
    if (env.width == 1 && c.first_time.sample)
      append_format(timed, "%.1f %d %d %d\n", x, c.channels[0].min, c.channels[1].min,
                    c.channels[2].min);
  }
}

// Writes the chart's data files and then its facts, from the overview with its envelope of the
// samples from..to of `range`; false after a message.
bool write_chart(const options& opt, const overview& o, const range_result& range) {
  const column_envelope& env = o.envelope;
  const bool each_sample = env.width == 1;
  const int plot_width = opt.width - margin_left - margin_right;
  std::string columns;
  std::string timed;
  std::int32_t low[3] = {INT32_MAX, INT32_MAX, INT32_MAX};
  std::int32_t high[3] = {INT32_MIN, INT32_MIN, INT32_MIN};
  append_columns(env, columns, timed, low, high);
  double x_min = static_cast<double>(range.from);
  double x_max = static_cast<double>(range.to);
  const time_axis axis = make_time_axis(o, x_min, x_max, plot_width);
  std::string ticks;
  for (const auto& [x, label] : axis.ticks) append_format(ticks, "%.2f \"%s\"\n", x, label.c_str());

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
  append_events(facts, o);
  facts += "title = " + gnuplot_string(chart_title(opt, o, range)) + "\n";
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

// The chart's file: --check-output and --commit. Returns -1 when the command line is neither.
int write_chart_file(int argc, char** argv) {
  if (argc < 2) return -1;
  const std::string_view mode = argv[1];
  const bool commit = mode == "--commit";
  if (!commit && mode != "--check-output") return -1;
  int next = 2;
  const bool force = next < argc && std::string_view(argv[next]) == "--force";
  if (force) ++next;
  if (argc - next != (commit ? 2 : 1))
    return usage_error("wrong arguments for " + std::string(mode));
  const std::string output = argv[argc - 1];
  output_file out;
  const write_options how{force, true, "--force"};
  if (!commit) {
    if (check_destination(out, output, how)) return 0;
    std::fprintf(stderr, "%s: %s\n", program, out.message.c_str());
    return out.refusal == write_refusal::failed ? 1 : 2;
  }
  input_file chart;
  if (!open_input(chart, argv[next]))
    return failure(std::string(argv[next]) + ": cannot open: " + std::strerror(errno));
  const byte_source source = file_source(chart);
  std::vector<unsigned char> block(std::size_t{1} << 20);
  int error = 0;
  if (create_output(out, output, how)) {
    for (;;) {
      errno = 0;
      const std::ptrdiff_t got = source.read(source.context, block.data(), block.size());
      if (got <= 0) {
        if (got < 0) error = errno ? errno : EIO;
        break;
      }
      if ((error = write_output(&out, reinterpret_cast<const char*>(block.data()),
                                static_cast<std::size_t>(got))))
        break;
    }
    if (error) {
      discard_output(out);
      out.message = output + ": cannot write: " + std::strerror(error);
      out.refusal = write_refusal::failed;
    }
  }
  close_input(chart);
  if (!error && out.refusal == write_refusal::none && commit_output(out)) return 0;
  std::fprintf(stderr, "%s: %s\n", program, out.message.c_str());
  return out.refusal == write_refusal::failed ? 1 : 2;
}

int main(int argc, char** argv) {
  if (const int status = write_chart_file(argc, argv); status >= 0) return status;
  if (argc == 2 && std::string_view(argv[1]) == "--address-help") {
    std::fputs(address_help, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  options opt;
  if (const int status = parse_options(argc, argv, opt)) return status;
  // A column per pixel at most, so every column shows; with a power of two of samples in
  // each, there are more than half as many, each one or two pixels wide.
  const auto columns = static_cast<std::size_t>(opt.width - margin_left - margin_right);
  overview o;
  range_result range;
  if (!run_overview(opt, columns, o, range)) return 1;
  return write_chart(opt, o, range) ? 0 : 1;
}
