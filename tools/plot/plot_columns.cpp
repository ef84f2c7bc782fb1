// sampledump-plot-columns: the data of sampledump-plot's chart. Runs the overview (overview.h)
// over a recording with an envelope of the samples to draw, and writes all that the gnuplot
// program sampledump-plot.gp needs, so that no text of sampledump's passes in between and
// every number of the chart is worked out here. Into FOLDER:
//
//   columns.dat  per column: x (the middle of its samples), then per channel min, max, mean
//   timed.dat    when every sample is a column of its own: x and the values of each timed one
//   ticks.dat    the x axis's labels: x and a time, when the samples drawn have times
//   faults.dat   when the clock has too many faults among the samples drawn to mark each:
//                per column that holds any, its first and last x, its share of the most any
//                column holds (log scale, from 0.2 for one) and whether most are gaps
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
// The x axis is the sample number, from 1 as sampledump prints them. Its labels, the faults
// of the clock marked on it and its name are those of the page's time axis (time/time_axis.h)
// over the first timed sample of each column: round times a person reads, the time of day,
// with the day number in each label when the span crosses midnight, or seconds after the
// earliest time drawn when times of day would need a fraction of a second. The range is
// resolved by time/resolve.h in the same single pass that gathers the columns, which stops at
// its end.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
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
#include "text/failure_text.h"
#include "time/address.h"
#include "time/marks.h"
#include "time/resolve.h"
#include "time/time_axis.h"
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

// The first timed sample of every column that has one, in order: the marks the time axis
// places its labels by.
std::vector<timed_mark> column_marks(const overview& o) {
  std::vector<timed_mark> marks;
  for (const sample_column& column : o.envelope.columns)
    if (column.first_time.sample) marks.push_back(column.first_time);
  return marks;
}

// The overview of the range to draw, with its envelope in `columns` columns, read up to the
// range's end; false after a message.
bool run_overview(const options& opt, std::size_t columns, overview& o, range_result& range) {
  std::string name;
  append_display_name(name, opt.recording);
  input_file file;
  if (!open_input_argument(file, opt.recording)) {
    failure(name + ": " + failure_text(failure_kind::cannot_open, errno));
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
    failure(name + ": " + std::string(failure_text(failure_kind::not_a_recording)));
    return false;
  }
  if (status == overview_status::read_error && !range_known(resolver)) {
    failure(name + ": " + failure_text(failure_kind::read_error, error));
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
  if (!range.note.empty())
    std::fprintf(stderr, "%s: %s: note: %s\n", program, name.c_str(), range.note.c_str());
  return true;
}

std::string count_text(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "2/06:20:00.5000" for a timed sample, as every program writes its time (time/marks.h).
std::string describe_time(const overview& o, const timed_mark& m) {
  return dated_text(dated_mark(m, o.clock.first));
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
         describe_time(o, env.first_time) + " to " + describe_time(o, env.last_time);
}

// The clock's faults the time axis marks among the samples drawn, as gnuplot variables:
// `events`, then for each its x, its label, whether it is a gap, whether its label stands
// (no two overlap), whether on the left of its line and in which row; none when they are too
// many.
void append_events(std::string& facts, const time_axis& axis, bool shaded) {
  const std::size_t n =
      shaded ? 0 : std::min<std::size_t>(axis.faults.size(), most_faults_one_by_one);
  append_format(facts, "events = %zu\n", n);
  for (std::size_t k = 0; k < n; ++k) {
    const axis_fault& f = axis.faults[k];
    append_format(facts, "event_x%zu = %.1f\nevent_gap%zu = %d\n", k + 1, f.x, k + 1,
                  f.gap ? 1 : 0);
    append_format(facts, "event_labelled%zu = %d\nevent_left%zu = %d\nevent_row%zu = %d\n", k + 1,
                  f.labelled ? 1 : 0, k + 1, f.label_left ? 1 : 0, k + 1, f.row);
    facts += "event_label" + std::to_string(k + 1) + " = " + gnuplot_string(f.label) + "\n";
  }
}

// Where the clock's faults lie, as faults.dat holds them: each column's tint (shade_faults).
std::string fault_density(const column_envelope& env) {
  std::string out;
  for (const fault_shade& f : shade_faults(env.columns)) {
    const sample_column& c = env.columns[f.column];
    append_format(out, "%.1f %.1f %.3f %d\n", static_cast<double>(c.first) - 0.5,
                  static_cast<double>(c.first + c.count) - 0.5, f.tint, f.gap ? 1 : 0);
  }
  return out;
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
  // The page's axis (time/time_axis.h): the overview's events are those among the samples
  // drawn, its counts all of them.
  const bool shaded = faults_shaded(o.gaps + o.step_backs);
  const faults_in_view counted{o.gaps, o.step_backs, shaded ? "shaded where they lie" : "marked"};
  const time_axis axis = make_time_axis(column_marks(o), o.clock.first, o.events, x_min, x_max,
                                        {static_cast<double>(plot_width)}, &counted);
  std::string ticks;
  for (const axis_tick& t : axis.ticks) append_format(ticks, "%.2f \"%s\"\n", t.x, t.label.c_str());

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
  append_events(facts, axis, shaded);
  append_format(facts, "fault_density = %d\n", shaded ? 1 : 0);
  facts += "title = " + gnuplot_string(chart_title(opt, o, range)) + "\n";
  facts += "subtitle = " + gnuplot_string(subtitle) + "\n";
  facts += "xlabel = " + gnuplot_string(axis.ticks.empty() ? "sample number" : axis.name) + "\n";
  if (!write_file(opt, "columns.dat", columns) || !write_file(opt, "timed.dat", timed) ||
      !write_file(opt, "ticks.dat", ticks) ||
      (shaded && !write_file(opt, "faults.dat", fault_density(env))))
    return false;
  if (std::fwrite(facts.data(), 1, facts.size(), stdout) != facts.size() || std::fflush(stdout))
    return failure(std::string("cannot write the facts: ") + std::strerror(errno)), false;
  return true;
}

}  // namespace

// Says what the writer refused or failed at, the output's name shown as every program shows a
// name; returns the exit status, 2 for a refusal, else 1.
int writer_failure(const output_file& out, const std::string& output) {
  std::string name;
  append_display_name(name, output);
  std::fprintf(stderr, "%s: %s: %s\n", program, name.c_str(), out.what.c_str());
  return out.refusal == write_refusal::failed ? 1 : 2;
}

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
    return writer_failure(out, output);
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
      out.what = std::string("cannot write: ") + std::strerror(error);
      out.refusal = write_refusal::failed;
    }
  }
  close_input(chart);
  if (!error && out.refusal == write_refusal::none && commit_output(out)) return 0;
  return writer_failure(out, output);
}

int main(int argc, char** argv) {
  if (const int status = write_chart_file(argc, argv); status >= 0) return status;
  if (argc == 3 && std::string_view(argv[1]) == "--display-name") {
    std::string name;
    append_display_name(name, argv[2]);
    std::printf("%s\n", name.c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("sampledump-plot-columns %s\n", SAMPLEDUMP_VERSION);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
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
