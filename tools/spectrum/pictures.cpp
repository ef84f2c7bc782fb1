/*
 * Turns a finished spectrum analysis into pictures by writing gnuplot scripts in memory and
 * running gnuplot over them. Each script is a list of variables, then the numbers as an inline
 * data block, then a fixed program that draws from both. For a spectrogram, start_spectrogram must
 * hook the columns into the request before the analysis runs, so that take_segment can fill them
 * segment by segment; draw_pictures reads them afterwards. The check functions and the drawing
 * ones report alike: an empty string means success, other text is the message to show.
 */
#include "pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "gnuplot_programs.h"
#include "platform/platform.h"
#include "text/json.h"
#include "time/time_axis.h"

namespace sampledump::spectrum_report {
namespace {

// Compares without regard to ASCII case, but only `s` is folded, so `lower` must be given in lower
// case. A name that is nothing but the ending, such as ".png", does not count.
bool ends_with(const std::string& s, const char* lower) {
  const std::string tail(lower);
  if (s.size() <= tail.size()) return false;
  std::string end = s.substr(s.size() - tail.size());
  for (char& c : end) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return end == tail;
}

std::string shown(const std::string& path) {
  std::string out;
  append_display_name(out, path);
  return out;
}

// A gnuplot string: in double quotes, with its backslashes and quotes escaped.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

void set_number(std::string& out, const char* name, double v) {
  out += name;
  out += " = ";
  append_number(out, v);
  out += '\n';
}

std::string setting(const char* name, const std::string& text) {
  return std::string(name) + " = " + quoted(text) + "\n";
}

// The facts every picture has: its size, its panels, what it shows.
std::string common_facts(const report_facts& f, int width, int height) {
  std::string out;
  set_number(out, "width", width);
  set_number(out, "height", height);
  set_number(out, "panels", f.result->channels);
  for (int c = 0; c < f.result->channels; ++c) {
    // The variables count panels from 1 while `c` counts from 0; the value is the number
    // channel_of gives for that panel.
    out += "channel_" + std::to_string(c + 1) + " = " + std::to_string(channel_of(f, c)) + "\n";
  }
  return out;
}

std::string made_with(const report_facts& f) {
  const welch_options& w = f.request->welch;
  std::string out = "segment " + std::to_string(w.segment) + ", overlap " +
                    std::to_string(overlap_samples(w)) + ", " + std::string(window_name(w.window)) +
                    " window, " + std::to_string(f.result->segments) + " segments; rate ";
  append_text_number(out, f.result->rate);
  out += f.result->rate_given ? " Hz, given" : " Hz, from the clock";
  return out;
}

std::string range_text(const report_facts& f) {
  std::string name;
  append_display_name(name, f.path);
  return name + ", samples " + std::to_string(f.result->range.from) + " to " +
         std::to_string(f.result->range.to);
}

// Runs gnuplot over `input` and writes what it draws to `path`; the message when it fails.
std::string draw(const std::string& input, const std::string& path, bool force) {
  // gnuplot runs to its end before the output is created, so a failed drawing never touches
  // `path`.
  const filter_run run = run_filter({"gnuplot"}, input);
  // An exit status of 0 with no output is a failure too; otherwise an empty picture would be
  // written.
  if (run.status != 0 || run.output.empty()) {
    std::string why = run.error ? "cannot run gnuplot" : "gnuplot failed";
    // Cuts gnuplot's messages at the first line end from position 200 on, so a long text stops at
    // a whole line; with no such line end, all of it is kept.
    std::string said = run.errors.substr(0, run.errors.find('\n', 200));
    return shown(path) + ": " + why + (said.empty() ? "" : ": " + said);
  }
  output_file out;
  write_options how;
  how.force = force;
  if (!create_output(out, path, how)) return out.message;
  // A failed write discards the output instead of committing it; only a complete picture reaches
  // commit_output.
  if (const int error = write_output(&out, run.output.data(), run.output.size())) {
    discard_output(out);
    return shown(path) + ": write error: " + std::string(std::strerror(error));
  }
  if (!commit_output(out)) return out.message;
  return "";
}

std::string plot_input(const picture_request& p, const report_facts& f) {
  const spectrum_result& r = *f.result;
  // One channel gives 80 + 240 = 320 pixels and three give 800.
  const int height = std::max(300, 80 + 240 * r.channels);
  std::string in = common_facts(f, p.width, height);
  set_number(in, "svg", ends_with(p.plot, ".svg") ? 1 : 0);
  in += setting("title", "Spectrum of " + range_text(f));
  in += setting("subtitle", made_with(f));
  in += setting("unit",
                f.request->welch.scaling == spectrum_scaling::density ? "units^2/Hz" : "units^2");
  set_number(in, "x_max", r.frequencies.back());
  in += "$spectrum << EOD\n";
  const std::size_t bins = r.frequencies.size();
  for (std::size_t k = 0; k < bins; ++k) {
    append_number(in, r.frequencies[k]);
    for (int c = 0; c < r.channels; ++c) {
      in += ' ';
      // The powers lie channel after channel: with 129 bins, bin 5 of the second channel is at 129
      // + 5 = 134.
      append_number(in, r.psd[static_cast<std::size_t>(c) * bins + k]);
    }
    in += '\n';
  }
  in += "EOD\n";
  // The program comes last because gnuplot reads from top to bottom, and the variables and
  // $spectrum must exist before it uses them.
  return in + plot_program;
}

// Where sample `x` falls among the columns, in columns: between the first samples of the two
// columns around it, in proportion.
double column_at(const spectrogram& s, double x) {
  const auto& cols = s.columns;
  std::size_t c = 0;
  while (c + 1 < cols.size() && static_cast<double>(cols[c + 1].first_sample) <= x) ++c;
  // From the last column's start on there is no next column to measure against, so the position
  // stays at the last index. With columns starting at samples 1, 1025 and 2049, sample 1537 gives
  // 1 + 512 / 1024 = 1.5, and 3000 gives 2.
  if (c + 1 >= cols.size()) return static_cast<double>(c);
  const auto a = static_cast<double>(cols[c].first_sample);
  const auto b = static_cast<double>(cols[c + 1].first_sample);
  return static_cast<double>(c) + (x - a) / (b - a);
}

std::string spectrogram_input(const picture_request& p, const report_facts& f,
                              const spectrogram& s) {
  const spectrum_result& r = *f.result;
  const int height = std::max(300, 100 + 260 * r.channels);
  std::string in = common_facts(f, p.width, height);
  set_number(in, "columns", static_cast<double>(s.columns.size()));
  set_number(in, "y_max", r.frequencies.back());
  in += setting("title", "Spectrogram of " + range_text(f));
  in += setting("subtitle", made_with(f) + "; " + std::to_string(s.per_column) + " segment" +
                                (s.per_column == 1 ? "" : "s") + " a column at most");
  // Power in the spectrum's unit: the sums' factors were those of a rate of 1.
  const double to_rate =
      bin_scales(f.request->welch, r.rate)[0] / bin_scales(f.request->welch, 1)[0];
  // Ordered by column, then channel, then row, as the loops below fill it; the grid's index
  // further down must keep to the same order.
  std::vector<double> logs(s.columns.size() * static_cast<std::size_t>(s.channels) * s.rows);
  double high = -INFINITY;
  for (std::size_t i = 0, c = 0; c < s.columns.size(); ++c)
    for (int ch = 0; ch < s.channels; ++ch)
      for (std::size_t row = 0; row < s.rows; ++row, ++i) {
        const double power = column_power(s, c, ch, row) * to_rate;
        // A bin without power has no logarithm; minus infinity marks it, sorts it first and keeps
        // it from raising `high`.
        logs[i] = power > 0 ? std::log10(power) : -INFINITY;
        high = std::max(high, logs[i]);
      }
  // With no power anywhere, `high` becomes 0 and `low` then falls to -8, so the scale still has
  // finite ends.
  if (!std::isfinite(high)) high = 0;
  // The colours span from the weakest percent of the powers, at most eight decades below the
  // strongest, so that a few empty bins do not take the scale.
  std::vector<double> sorted(logs);
  std::sort(sorted.begin(), sorted.end());
  // Of 5000 values this takes the one at index 50.
  double low = sorted.empty() ? high - 1 : sorted[sorted.size() / 100];
  // With `high` at 2, a `low` of -9 is raised to -6.
  if (!std::isfinite(low) || low < high - 8) low = high - 8;
  // When the powers are all equal both ends would coincide, so the scale is given one decade.
  if (low >= high) low = high - 1;
  set_number(in, "cb_min", low);
  set_number(in, "cb_max", high);
  // The time axis of the columns, from the timed samples at their starts and the clock's faults.
  std::vector<timed_mark> marks;
  for (const spectrogram_column& c : s.columns) marks.push_back(c.mark);
  axis_room room;
  // The same three quarters of the width that start_spectrogram uses for the columns; change both
  // together.
  room.width = 0.75 * p.width;
  const time_axis axis = make_time_axis(marks, r.first_time, r.faults,
                                        static_cast<double>(s.columns.front().first_sample),
                                        static_cast<double>(s.columns.back().first_sample), room);
  in += setting("axis_name", axis.name);
  set_number(in, "ticks", static_cast<double>(axis.ticks.size()));
  for (std::size_t t = 0; t < axis.ticks.size(); ++t) {
    const std::string k = std::to_string(t + 1);
    // Labels are placed in columns, not samples, because the grid below has one value per column.
    set_number(in, ("tick_x" + k).c_str(), column_at(s, axis.ticks[t].x));
    in += setting(("tick_label" + k).c_str(), axis.ticks[t].label);
  }
  set_number(in, "faults", static_cast<double>(axis.faults.size()));
  for (std::size_t t = 0; t < axis.faults.size(); ++t) {
    const std::string k = std::to_string(t + 1);
    set_number(in, ("fault_x" + k).c_str(), column_at(s, axis.faults[t].x));
    set_number(in, ("fault_gap" + k).c_str(), axis.faults[t].gap ? 1 : 0);
  }
  // Per panel a matrix, a line per row of frequencies and a value per column.
  set_number(in, "row_hz",
             r.frequencies.size() > 1 ? r.frequencies[1] * static_cast<double>(s.bins_per_row) : 1);
  in += "$grid << EOD\n";
  const auto channels = static_cast<std::size_t>(s.channels);
  for (std::size_t ch = 0; ch < channels; ++ch) {
    // Together with the line end of the row before, this leaves two blank lines, which gnuplot
    // takes as the start of a new data set.
    if (ch) in += "\n\n";
    for (std::size_t row = 0; row < s.rows; ++row) {
      for (std::size_t c = 0; c < s.columns.size(); ++c) {
        // With 3 channels and 128 rows, column 2, channel 1, row 5 is at (2 * 3 + 1) * 128 + 5 =
        // 901.
        const double v = logs[(c * channels + ch) * s.rows + row];
        if (c) in += ' ';
        char text[16];
        // Empty bins and those below the scale are written as `low`, so gnuplot gets no infinities
        // and they take the weakest colour.
        std::snprintf(text, sizeof text, "%.3f", std::isfinite(v) ? std::max(v, low) : low);
        in += text;
      }
      in += '\n';
    }
  }
  in += "EOD\n";
  return in + spectrogram_program;
}

// Records each segment's periodograms into the spectrogram's columns.
void take_segment(void* context, const double* power, std::uint64_t last,
                  const timed_mark& latest) {
  // `context` must be the spectrogram_columns that start_spectrogram stored in the request; the
  // cast cannot check it.
  add_segment(static_cast<spectrogram_columns*>(context)->grid, power, last, latest);
}

}  // namespace

std::string check_picture_names(const picture_request& p) {
  if (!p.plot.empty() && !ends_with(p.plot, ".png") && !ends_with(p.plot, ".svg"))
    return shown(p.plot) + ": the chart's name must end in .png or .svg";
  if (!p.spectrogram.empty() && !ends_with(p.spectrogram, ".png"))
    return shown(p.spectrogram) + ": the spectrogram's name must end in .png";
  if (!p.plot.empty() && p.plot == p.spectrogram)
    return "--plot and --spectrogram name the same file";
  return "";
}

std::string check_picture_outputs(const picture_request& p) {
  // gnuplot is looked for only when a picture is wanted, so a run without one does not need it
  // installed.
  if (p.plot.empty() && p.spectrogram.empty()) return "";
  if (!program_on_path("gnuplot")) return "gnuplot not found; install the gnuplot-nox package";
  write_options how;
  how.force = p.force;
  for (const std::string* path : {&p.plot, &p.spectrogram}) {
    output_file out;
    if (!path->empty() && !check_destination(out, *path, how)) return out.message;
  }
  return "";
}

void start_spectrogram(spectrogram_columns& columns, const picture_request& p,
                       spectrum_request& request) {
  columns.wanted = true;
  // A negative channel means all three. The scales are taken at a rate of 1, and spectrogram_input
  // converts the powers once the result holds the rate. A width of 1200 gives 900 here.
  start_spectrogram(columns.grid, static_cast<std::size_t>(p.width * 3 / 4),
                    request.channel < 0 ? 3 : 1, bin_scales(request.welch, 1), 128);
  request.on_segment = take_segment;
  // The request keeps this address, so `columns` must stay in place until the analysis is done.
  request.context = &columns;
}

std::string draw_pictures(const picture_request& p, const report_facts& facts,
                          const spectrogram_columns& columns) {
  if (!p.plot.empty())
    if (std::string m = draw(plot_input(p, facts), p.plot, p.force); !m.empty()) return m;
  // Without columns the spectrogram is skipped with no message; spectrogram_input takes the first
  // and last column and needs at least one. A failed chart returns earlier, so the spectrogram is
  // then not tried.
  if (!p.spectrogram.empty() && !columns.grid.columns.empty())
    if (std::string m = draw(spectrogram_input(p, facts, columns.grid), p.spectrogram, p.force);
        !m.empty())
      return m;
  return "";
}

}  // namespace sampledump::spectrum_report
