// The plot's time axis beside the page's: what sampledump-plot-columns writes for gnuplot (the
// labels in ticks.dat, the axis's name and the faults marked among its facts) against the time
// axis (time/time_axis.h) over the columns the page's core draws the same samples from, as
// web/core's view_columns, stretch_view and view_axis give them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "index/recording_index.h"
#include "index/stretch.h"
#include "test_support.h"
#include "time/time_axis.h"

namespace sampledump {
namespace {

using testing::bytes;

// The plot's margins left and right of its panels (tools/plot/plot_columns.cpp): its axis and
// its columns are as many pixels wide as the chart, less these.
constexpr int plot_margins = 78 + 36;

// The most faults the plot marks.
constexpr std::size_t plot_faults = 20;

std::string shell_word(const std::string& word) {
  std::string q = "'";
  for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Text in gnuplot's single quotes, as the facts write it.
std::string unquoted(const std::string& text) {
  std::string out;
  for (std::size_t k = 1; k + 1 < text.size(); ++k) {
    out += text[k];
    if (text[k] == '\'') ++k;
  }
  return out;
}

// The axis as the plot wrote it for samples [from, to] (none: the whole recording) of the
// recording at `path`, on a chart `chart_width` pixels wide.
time_axis plotted_axis(const std::string& path, const std::string& from, const std::string& to,
                       int chart_width) {
  const std::string folder = path.substr(0, path.rfind('/'));
  std::string script = "exec " + shell_word(SAMPLEDUMP_PLOT_COLUMNS) + " --size " +
                       std::to_string(chart_width) + "x900";
  if (!from.empty()) script += " --from " + from + " --to " + to;
  script += " -- " + shell_word(path) + " " + shell_word(folder);
  const testing::run_result run = testing::run_shell(script);
  EXPECT_EQ(run.status, 0) << run.err;
  time_axis axis;
  std::istringstream ticks(testing::read_file(folder + "/ticks.dat"));
  for (std::string line; std::getline(ticks, line);) {
    const std::size_t quote = line.find('"');
    axis.ticks.push_back(
        {std::stod(line.substr(0, quote)), line.substr(quote + 1, line.size() - quote - 2)});
  }
  std::istringstream facts(run.out);
  for (std::string line; std::getline(facts, line);) {
    const std::size_t equals = line.find(" = ");
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 3);
    if (key == "xlabel") axis.name = unquoted(value);
    if (key == "events") axis.faults.resize(std::stoul(value));
    std::size_t k = 0;
    char field[16];
    if (std::sscanf(key.c_str(), "event_%15[a-z]%zu", field, &k) != 2 || k == 0 ||
        k > axis.faults.size())
      continue;
    axis_fault& f = axis.faults[k - 1];
    if (std::strcmp(field, "x") == 0) f.x = std::stod(value);
    if (std::strcmp(field, "gap") == 0) f.gap = value == "1";
    if (std::strcmp(field, "label") == 0) f.label = unquoted(value);
    if (std::strcmp(field, "labelled") == 0) f.labelled = value == "1";
    if (std::strcmp(field, "left") == 0) f.label_left = value == "1";
  }
  return axis;
}

// The page's axis over samples [from, to] on `width` pixels, over the columns its worker asks
// the core for (web/worker/decoder.js): the pyramid's when its blocks fit a column, else a
// stretch decoded again with half the span either side.
time_axis page_axis(const recording_index& rec, const bytes& file, std::uint64_t from,
                    std::uint64_t to, int width) {
  column_view view;
  if (!index_columns(rec, from, to, width, view)) {
    const std::uint64_t margin = (to - from + 2) / 2;
    stretch s;
    const std::uint64_t offset = start_stretch(rec, s, from > margin ? from - margin : 1,
                                               std::min(sample_count(rec), to + margin));
    EXPECT_TRUE(decode_stretch(s, file.data() + offset, file.size() - offset, true));
    EXPECT_TRUE(stretch_columns(s, from, to, width, view));
  }
  return make_time_axis(view.marks, view.first, rec.paused.events, static_cast<double>(from),
                        static_cast<double>(to), {static_cast<double>(width)});
}

std::vector<std::string> labels(const time_axis& axis) {
  std::vector<std::string> out;
  for (const axis_tick& t : axis.ticks) out.push_back(t.label);
  return out;
}

// The first `most` faults, each as its x, whether it is a gap, its label and where that stands.
std::vector<std::string> marked(const std::vector<axis_fault>& faults, std::size_t most) {
  std::vector<std::string> out;
  for (std::size_t k = 0; k < std::min(faults.size(), most); ++k) {
    const axis_fault& f = faults[k];
    out.push_back(std::to_string(f.x) + (f.gap ? " gap " : " back ") + f.label +
                  (!f.labelled    ? ", left out"
                   : f.label_left ? ", on the left"
                                  : ""));
  }
  return out;
}

struct generated {
  bytes file;
  std::string path;
  recording_index index;
};

void read_recording(generated& r, const char* profile, std::size_t size) {
  r.file = testing::generate_recording(profile, 1, size);
  r.path = testing::write_temp_file(r.file);
  start_recording(r.index);
  std::memcpy(piece_room(r.index.run, r.file.size()), r.file.data(), r.file.size());
  feed_recording(r.index, r.file.size());
  pause_recording(r.index);
}

// For each range and two widths, the plot and the page put the same labels at the same
// places, name the axis alike and mark the same faults, with the same fault labels left out
// so that none overlap. The realistic recording runs 256
// samples a second, every 64th timed, from before midnight; its clock is put 300 s ahead at
// sample 262145 and 2 s back at 524289. A label's place is exact to a column, whose first
// timed samples it is placed between.
TEST(PlotAxis, LabelsAsThePageDoes) {
  const auto realistic = std::make_unique<generated>();
  const auto timed = std::make_unique<generated>();
  read_recording(*realistic, "realistic", 3 << 20);
  read_recording(*timed, "timed", 64 << 10);
  const auto faulty = std::make_unique<generated>();
  read_recording(*faulty, "faulty", 64 << 10);
  struct range_case {
    const char* what;
    const generated& r;
    std::uint64_t from;  // 0: the whole recording
    std::uint64_t to;
  };
  const range_case cases[] = {
      {"the whole recording, across midnight", *realistic, 0, 0},
      {"across the gap", *realistic, 250001, 280000},
      {"a minute", *realistic, 100001, 115360},
      {"a second", *realistic, 100001, 100256},
      {"a second across the step back", *realistic, 524161, 524416},
      {"20 samples, every one timed", *timed, 1001, 1020},
      {"40 samples, 14 steps back, most of their labels left out", *faulty, 2003, 2042},
  };
  for (const range_case& c : cases) {
    for (const int chart_width : {1200, 500}) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(chart_width) + " pixels");
      const int width = chart_width - plot_margins;
      const bool whole = c.from == 0;
      const std::uint64_t from = whole ? 1 : c.from;
      const std::uint64_t to = whole ? sample_count(c.r.index) : c.to;
      const time_axis page = page_axis(c.r.index, c.r.file, from, to, width);
      const time_axis plot = plotted_axis(c.r.path, whole ? "" : std::to_string(from),
                                          std::to_string(to), chart_width);
      ASSERT_FALSE(page.ticks.empty());
      EXPECT_EQ(plot.name, page.name);
      EXPECT_EQ(labels(plot), labels(page));
      // Columns of one sample have every timed sample as theirs, the plot's and the page's
      // alike, and ticks.dat keeps hundredths.
      const double per_column = static_cast<double>(to - from + 1) / width;
      const double column = per_column > 1 ? per_column : 0.01;
      for (std::size_t k = 0; k < std::min(plot.ticks.size(), page.ticks.size()); ++k)
        EXPECT_NEAR(plot.ticks[k].x, page.ticks[k].x, column) << page.ticks[k].label;
      EXPECT_EQ(marked(plot.faults, plot_faults), marked(page.faults, plot_faults));
    }
  }
}

}  // namespace
}  // namespace sampledump
