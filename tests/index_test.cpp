// The recording's index against the tool's own lines: a recording fed in pieces of any size,
// the pyramid's columns, the stretches decoded again from checkpoints, the search by time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "index/memory_source.h"
#include "index/recording_index.h"
#include "index/stretch.h"
#include "index/view_axis.h"
#include "overview/overview_json.h"
#include "sinks/sample_row.h"
#include "test_support.h"
#include "time/day.h"

namespace sampledump {
namespace {

using testing::bytes;

// The lines the reference decoder prints for a file, newline included.
std::vector<std::string> reference_lines(const bytes& file) {
  const std::string out = testing::reference_bytes(file).out;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\n', at) + 1;
    lines.push_back(out.substr(at, end - at));
    at = end;
  }
  return lines;
}

// The three values a line prints.
std::vector<int> line_values(const std::string& line) {
  std::vector<int> values;
  for (std::size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', tab + 1))
    values.push_back(std::stoi(line.substr(tab + 1)));
  return values;
}

// Feeds bytes [from, to) of `file` in pieces of `piece` bytes.
void feed(recording_index& rec, const bytes& file, std::size_t from, std::size_t to,
          std::size_t piece) {
  for (std::size_t at = from; at < to;) {
    const std::size_t n = std::min(piece, to - at);
    std::memcpy(piece_room(rec.run, n), file.data() + at, n);
    feed_recording(rec, n);
    at += n;
  }
}

// The lines a stretch over samples [from, to] gives, decoded again from the whole file.
std::vector<std::string> stretch_lines(const recording_index& rec, const bytes& file,
                                       std::uint64_t from, std::uint64_t to) {
  stretch s;
  const std::uint64_t offset = start_stretch(rec, s, from, to);
  EXPECT_TRUE(decode_stretch(s, file.data() + offset, file.size() - offset, true));
  std::vector<std::string> lines;
  for (std::uint64_t n = from; n <= to; ++n) {
    sample_row row;
    if (!stretch_row(s, n, row)) break;
    char line[line_room];
    lines.emplace_back(line, print_row_line(line, row));
  }
  return lines;
}

std::string file_summary(const bytes& file) {
  testing::memory_range range{file.data(), file.size()};
  overview o;
  overview_file(testing::memory_source(range), o);
  std::string json;
  append_overview_json(json, "rec.km01", o);
  return json;
}

struct feed_case {
  const char* profile;
  std::size_t piece;
  memory_limits limits;
};

// Fed whole or in pieces that cut records anywhere, with limits that fold the pyramid and thin
// the checkpoints or not, the index counts what the tool prints, and every stretch decoded
// again from a checkpoint prints the tool's lines.
TEST(RecordingIndex, PiecesAndStretchesGiveTheToolsLines) {
  const feed_case cases[] = {
      {"mix", 1 << 20, {}},
      {"mix", 7, {16, 4}},
      {"timed", 4093, {32, 8}},
      {"random", 1000, {}},
  };
  for (const feed_case& c : cases) {
    SCOPED_TRACE(std::string(c.profile) + " in pieces of " + std::to_string(c.piece));
    const bytes file = testing::generate_recording(c.profile, 3, 400 * 1024);
    const std::vector<std::string> lines = reference_lines(file);
    recording_index rec;
    start_recording(rec, c.limits);
    feed(rec, file, 0, file.size(), c.piece);
    pause_recording(rec);
    ASSERT_EQ(rec.header, 1);
    ASSERT_EQ(sample_count(rec), lines.size());
    EXPECT_EQ(summary_json(rec, "rec.km01"), file_summary(file));
    EXPECT_LE(rec.checkpoints.size(), c.limits.checkpoints);
    const std::uint64_t last = lines.size();
    for (const std::uint64_t from : {std::uint64_t{1}, last / 3, last - 300}) {
      const std::uint64_t to = std::min(last, from + 5000);
      const std::vector<std::string> got = stretch_lines(rec, file, from, to);
      ASSERT_EQ(got, std::vector<std::string>(lines.begin() + static_cast<long>(from - 1),
                                              lines.begin() + static_cast<long>(to)))
          << "samples " << from << " to " << to;
    }
  }
}

// Data that ends inside a record counts the samples the tool prints for the data so far; the
// rest of the record, fed later, completes it. Before the pause, while bytes come, the count is
// of the whole records alone: the sample of a record the end cuts is not yet in.
TEST(RecordingIndex, PausedInsideARecordCountsWhatTheToolPrints) {
  const bytes file = testing::generate_recording("mix", 5, 64 * 1024);
  const std::size_t cuts[] = {4, 5, 1001, 20000, 33333};
  recording_index rec;
  start_recording(rec);
  std::size_t fed = 0;
  for (const std::size_t cut : cuts) {
    feed(rec, file, fed, cut, 4096);
    fed = cut;
    const bytes part(file.begin(), file.begin() + static_cast<long>(cut));
    const std::size_t printed = reference_lines(part).size();
    SCOPED_TRACE("cut at " + std::to_string(cut));
    EXPECT_LE(sample_count(rec), printed);
    EXPECT_GE(sample_count(rec) + 1, printed);
    pause_recording(rec);
    EXPECT_EQ(rec.header, 1);
    EXPECT_EQ(sample_count(rec), printed);
  }
  feed(rec, file, fed, file.size(), 4096);
  pause_recording(rec);
  EXPECT_EQ(sample_count(rec), reference_lines(file).size());

  // No recording: another header, or data that ends before the header does.
  const bytes other_header = {'K', 'M', '0', '2', 'a', 1, 2, 3};
  recording_index other;
  start_recording(other);
  feed(other, other_header, 0, other_header.size(), 3);
  EXPECT_EQ(other.header, -1);
  start_recording(other);
  feed(other, file, 0, 3, 2);
  EXPECT_EQ(other.header, 0);
  pause_recording(other);
  EXPECT_EQ(other.header, -1);
}

// Each column of a view is one pixel's. While the samples' values are kept, it holds exactly
// the samples whose middle falls in the pixel; once they are dropped, the finest blocks whose
// middle falls in it, every block in one pixel. Either way it holds exactly the smallest and
// largest value of its samples, however far the pyramid has folded, and its mean to within the
// rounding of a kept mean; its faults of the clock are those at its blocks' samples.
TEST(RecordingIndex, ColumnsArePixelsAndHoldEveryPeak) {
  const bytes file = testing::generate_recording("faulty", 9, 600 * 1024);
  const std::vector<std::string> lines = reference_lines(file);
  std::vector<std::vector<int>> values;
  for (const std::string& line : lines) values.push_back(line_values(line));
  for (const memory_limits& limits :
       {memory_limits{}, memory_limits{64, 16}, memory_limits{64, 16, 1000}}) {
    recording_index rec;
    start_recording(rec, limits);
    feed(rec, file, 0, file.size(), 65536);
    pause_recording(rec);
    const std::uint64_t unit = std::uint64_t{1} << rec.pyramid.levels[0].shift;
    const bool exact = limits.kept_values >= lines.size();
    SCOPED_TRACE("finest blocks of " + std::to_string(unit) + (exact ? ", values kept" : ""));
    ASSERT_EQ(rec.values.dropped, !exact);
    const std::uint64_t total = lines.size();
    // Where the clock's faults lie, as the overview lists them (all of them, in this file).
    overview whole;
    overview_options every;
    every.most_events = 1 << 20;
    start_overview(whole, every);
    memory_source memory;
    decoder_state state;
    gather_overview(open_memory(memory, file.data() + 4, file.size() - 4, 4), state, whole, every);
    ASSERT_EQ(whole.events.size(), whole.gaps + whole.step_backs);
    column_view view;
    for (const auto& [from, to] :
         {std::pair{std::uint64_t{1}, total}, std::pair{total / 4 + 17, total / 2 + 3}}) {
      const std::uint64_t n = to - from + 1;
      const auto most = static_cast<int>(n / (least_blocks_a_pixel * unit));
      ASSERT_GE(most, 2);
      ASSERT_FALSE(index_columns(rec, from, to, most + 1, view)) << "too few blocks a pixel";
      for (const int pixels : {most, most / 2 + 1}) {
        SCOPED_TRACE("samples " + std::to_string(from) + " to " + std::to_string(to) + " on " +
                     std::to_string(pixels));
        ASSERT_TRUE(index_columns(rec, from, to, pixels, view));
        ASSERT_EQ(view.columns.size(), static_cast<std::size_t>(pixels));
        // The pixel of a point `offset` samples into the view, its left edge half a sample
        // before its first sample; each block's pixel by its middle, the first and last
        // pixel's by the view's ends; each sample's by its own middle.
        const auto pixel_at = [&](double offset) {
          return std::clamp<int>(int(std::floor(offset * pixels / double(n))), 0, pixels - 1);
        };
        std::vector<std::uint64_t> block_first(pixels, 0), block_end(pixels, 0);
        for (std::uint64_t b = (from - 1) / unit; b <= (to - 1) / unit; ++b) {
          const std::uint64_t first = b * unit + 1;
          const int k = pixel_at(double(first) + double(unit - 1) / 2 - double(from) + 0.5);
          if (!block_end[k]) block_first[k] = first;
          block_end[k] = std::min(first + unit, total + 1);
        }
        std::uint64_t next = from;
        for (int k = 0; k < pixels; ++k) {
          const sample_column& column = view.columns[k];
          std::uint64_t first = block_first[k], end = block_end[k];
          if (exact) {
            first = next;
            for (end = next; end <= to && pixel_at(double(end - from) + 0.5) == k;) ++end;
            next = end;
          }
          ASSERT_EQ(column.first, first) << "column " << k;
          ASSERT_EQ(column.first + column.count, end) << "column " << k;
          for (int c = 0; c < 3; ++c) {
            int low = 1000, high = -1000;
            double sum = 0;
            for (std::uint64_t s = first; s < end; ++s) {
              low = std::min(low, values[s - 1][c]);
              high = std::max(high, values[s - 1][c]);
              sum += values[s - 1][c];
            }
            ASSERT_EQ(column.channels[c].min, low) << "column " << k;
            ASSERT_EQ(column.channels[c].max, high) << "column " << k;
            EXPECT_NEAR(mean(column.channels[c], column.count), sum / double(column.count), 0.01);
          }
          std::uint64_t gaps = 0, step_backs = 0;
          for (const clock_fault& e : whole.events)
            if (e.sample >= block_first[k] && e.sample < block_end[k])
              ++(e.kind == clock_anomaly::gap ? gaps : step_backs);
          ASSERT_EQ(column.gaps, gaps) << "column " << k;
          ASSERT_EQ(column.step_backs, step_backs) << "column " << k;
        }
        if (exact) {
          EXPECT_EQ(next, to + 1);
        }
      }
    }
  }
}

// A stretch gives each pixel of a view exactly its samples' minimum, maximum and mean, wherever
// the view's ends fall, at one sample a column and with columns wider than a sample alike.
TEST(RecordingIndex, StretchColumnsHoldExactlyTheirPixelsSamples) {
  const bytes file = testing::generate_recording("realistic", 3, 1 << 20);
  std::vector<std::vector<int>> values;
  for (const std::string& line : reference_lines(file)) values.push_back(line_values(line));
  const std::uint64_t total = values.size();
  recording_index rec;
  start_recording(rec);
  feed(rec, file, 0, file.size(), 65536);
  pause_recording(rec);
  struct view_case {
    std::uint64_t stretch_from, stretch_to, from, to;
    int pixels;
  };
  for (const view_case& v :
       {view_case{1, 40000, 3001, 39999, 1280}, view_case{1, total, 1, total, 97},
        view_case{5000, total - 3, 70001, 200037, 1280},
        view_case{5000, total - 3, 9000, 9000 + 1280 * 37 - 1, 1280}}) {
    SCOPED_TRACE("samples " + std::to_string(v.from) + " to " + std::to_string(v.to) + " on " +
                 std::to_string(v.pixels));
    stretch s;
    const std::uint64_t offset = start_stretch(rec, s, v.stretch_from, v.stretch_to);
    ASSERT_TRUE(decode_stretch(s, file.data() + offset, file.size() - offset, true));
    column_view view;
    ASSERT_TRUE(stretch_columns(s, v.from, v.to, v.pixels, view));
    ASSERT_EQ(view.columns.size(), static_cast<std::size_t>(v.pixels));
    const std::uint64_t n = v.to - v.from + 1;
    std::uint64_t next = v.from;
    for (int k = 0; k < v.pixels; ++k) {
      const sample_column& column = view.columns[k];
      // Sample m is pixel k's when its middle, m - from + 1/2 samples into the view, lies in it.
      std::uint64_t end = next;
      while (end <= v.to && (2 * (end - v.from) + 1) * v.pixels < 2 * n * (k + 1)) ++end;
      ASSERT_EQ(column.first, next) << "column " << k;
      ASSERT_EQ(column.count, end - next) << "column " << k;
      for (int c = 0; c < 3; ++c) {
        int low = 1000, high = -1000;
        double sum = 0;
        for (std::uint64_t m = next; m < end; ++m) {
          low = std::min(low, values[m - 1][c]);
          high = std::max(high, values[m - 1][c]);
          sum += values[m - 1][c];
        }
        ASSERT_EQ(column.channels[c].min, low) << "column " << k;
        ASSERT_EQ(column.channels[c].max, high) << "column " << k;
        EXPECT_NEAR(mean(column.channels[c], column.count), sum / double(end - next), 1e-9);
      }
      next = end;
    }
    EXPECT_EQ(next, v.to + 1);
  }
}

// A timed A record at `hour:minute:second` with a tick of 0, and an untimed a record.
bytes timed_at(unsigned char hour, unsigned char minute, unsigned char second) {
  return {'A', hour, minute, second, 0, 0, 0, 0, 1, 2, 3};
}
const bytes untimed = {'a', 4, 5, 6};

// A place on the time line: day (from 1) and time of day.
time_units at_time(int day, int hour, int minute, int second) {
  return (day - 1) * units_per_day + ((hour * 60 + minute) * 60 + second) * units_per_second;
}

// A view's marks across midnight: the first timed sample of each of its columns, from the
// pyramid or a stretch, each on its day.
TEST(RecordingIndex, MarksTheFirstTimedSampleOfEachColumnOnItsDay) {
  // Samples: 1 untimed, 2 at 23:59:58, 3 untimed, 4 at 23:59:59, 5 at 00:00:01 on day 2, 200
  // at 00:01:00, in the next block but the same batch, and 3000 at 00:10:00; the rest untimed.
  std::vector<bytes> records(3000, untimed);
  records[1] = timed_at(23, 59, 58);
  records[3] = timed_at(23, 59, 59);
  records[4] = timed_at(0, 0, 1);
  records[199] = timed_at(0, 1, 0);
  records[2999] = timed_at(0, 10, 0);
  bytes file = testing::recording({});
  for (const bytes& r : records) file.insert(file.end(), r.begin(), r.end());

  recording_index rec;
  start_recording(rec);
  feed(rec, file, 0, file.size(), file.size());
  pause_recording(rec);
  ASSERT_EQ(sample_count(rec), 3000u);

  // A view's marks, from the pyramid or a stretch, are the first timed sample of each column.
  const std::uint64_t timed[] = {2, 4, 5, 200, 3000};
  const auto expect_column_marks = [&](const column_view& v) {
    std::vector<std::uint64_t> expected, marked;
    for (const sample_column& c : v.columns)
      for (const std::uint64_t n : timed)
        if (n >= c.first && n < c.first + c.count) {
          expected.push_back(n);
          break;
        }
    for (const timed_mark& m : v.marks) marked.push_back(m.sample);
    EXPECT_EQ(marked, expected);
  };
  column_view view;
  stretch s;
  const std::uint64_t offset = start_stretch(rec, s, 1, 3000);
  decode_stretch(s, file.data() + offset, file.size() - offset, true);
  for (const int width : {3, 40, 3000}) {
    SCOPED_TRACE("width " + std::to_string(width));
    ASSERT_TRUE(stretch_columns(s, 1, 3000, width, view));
    expect_column_marks(view);
    if (index_columns(rec, 1, 3000, width, view)) expect_column_marks(view);
  }
  ASSERT_TRUE(index_columns(rec, 1, 3000, 5, view));
  ASSERT_EQ(view.first, at_time(1, 23, 59, 58));
  std::vector<std::pair<std::uint64_t, std::int64_t>> days;
  for (const timed_mark& m : rec.pyramid.marks)
    if (m.sample) days.emplace_back(m.sample, day_of(time_line_position(view.first, m.elapsed)));
  EXPECT_EQ(days,
            (std::vector<std::pair<std::uint64_t, std::int64_t>>{{2, 1}, {200, 2}, {3000, 2}}));
}

// A recording whose clock steps back `n` times: pairs of timed samples at 12:00:10 and 12:00:05.
bytes stepping_back(int n) {
  bytes file = testing::recording({});
  for (int k = 0; k < n; ++k)
    for (const bytes& r : {timed_at(12, 0, 10), timed_at(12, 0, 5)})
      file.insert(file.end(), r.begin(), r.end());
  return file;
}

// The index keeps the clock's faults past those its summary lists, as many as sampledump-info
// lists, for the time axis.
TEST(RecordingIndex, KeepsMoreFaultsThanItsSummaryLists) {
  const bytes file = stepping_back(150);
  recording_index rec;
  start_recording(rec);
  feed(rec, file, 0, file.size(), 1000);
  pause_recording(rec);
  ASSERT_EQ(rec.paused.step_backs, 150u);
  EXPECT_EQ(rec.paused.events.size(), 150u);
  const std::string json = summary_json(rec, "faults.km01");
  std::size_t listed = 0;
  for (std::size_t at = json.find("\"kind\""); at != std::string::npos;
       at = json.find("\"kind\"", at + 1))
    ++listed;
  EXPECT_EQ(listed, overview_options{}.most_events);
}

// A view's axis counts the faults of the clock its columns hold; many are shaded and none
// marked, few are marked, from the index's list of them or, past its end, at their columns.
TEST(RecordingIndex, AViewsAxisCountsMarksOrShadesItsFaults) {
  const bytes file = stepping_back(5000);
  recording_index rec;
  start_recording(rec);
  feed(rec, file, 0, file.size(), file.size());
  pause_recording(rec);
  ASSERT_EQ(rec.paused.step_backs, 5000u);
  ASSERT_EQ(rec.paused.events.size(), kept_events);
  column_view view;
  ASSERT_TRUE(index_columns(rec, 1, 10000, 8, view));
  time_axis axis = view_time_axis(view, rec.paused.events, 1, 10000, {800}, nullptr);
  EXPECT_NE(axis.name.find("5000 steps back, shaded where they lie"), std::string::npos)
      << axis.name;
  EXPECT_TRUE(axis.faults.empty());
  EXPECT_EQ(shade_faults(view.columns).size(), 8u);
  // Samples 4001 to 4010 and 9991 to 10000, one a column: the steps back at the even ones, the
  // first within the index's list of them, the second past its end.
  for (const std::uint64_t from : {4001u, 9991u}) {
    SCOPED_TRACE("from sample " + std::to_string(from));
    stretch s;
    const std::uint64_t offset = start_stretch(rec, s, from, from + 9);
    ASSERT_TRUE(decode_stretch(s, file.data() + offset, file.size() - offset, true));
    ASSERT_TRUE(stretch_columns(s, from, from + 9, 10, view));
    axis = view_time_axis(view, rec.paused.events, from, from + 9, {800}, nullptr);
    EXPECT_NE(axis.name.find("5 steps back, marked"), std::string::npos) << axis.name;
    std::vector<double> marked;
    for (const axis_fault& f : axis.faults) marked.push_back(f.x);
    EXPECT_EQ(marked,
              (std::vector<double>{from + 0.5, from + 2.5, from + 4.5, from + 6.5, from + 8.5}));
    EXPECT_EQ(axis.faults.front().label.empty(), from > 2 * kept_events);
  }
}

// Where a walk of bytes [0, end) stands after its last whole record: a record start, with the
// samples before it and the decoder's state there.
checkpoint walked_to(const bytes& file, std::size_t end) {
  recording_index rec;
  start_recording(rec);
  feed(rec, file, 0, end, end);
  return {rec.run.offset, rec.whole.samples, rec.run.state, rec.whole.clock};
}

void expect_same_pyramid(const envelope_pyramid& got, const envelope_pyramid& want) {
  ASSERT_EQ(got.levels.size(), want.levels.size());
  for (std::size_t l = 0; l < want.levels.size(); ++l) {
    SCOPED_TRACE("level " + std::to_string(l));
    const envelope_level& g = got.levels[l];
    const envelope_level& w = want.levels[l];
    ASSERT_EQ(g.shift, w.shift);
    ASSERT_EQ(g.open.count, w.open.count);
    for (int c = 0; c < 3; ++c) {
      ASSERT_EQ(g.min[c], w.min[c]);
      ASSERT_EQ(g.max[c], w.max[c]);
      ASSERT_EQ(g.mean[c], w.mean[c]);
      ASSERT_EQ(g.open.channels[c].sum, w.open.channels[c].sum);
      ASSERT_EQ(g.open.channels[c].min, w.open.channels[c].min);
      ASSERT_EQ(g.open.channels[c].max, w.open.channels[c].max);
    }
  }
}

struct split_case {
  const char* profile;
  memory_limits limits;
  std::vector<std::size_t> cuts;  // bytes where the ranges after the first are cut
};

// A recording's ranges, each indexed apart from the record start that a walk of the bytes
// before it stands at and its pyramid a part, give once appended in order the pyramid and the
// values of one index of the whole: ranges that start in the first block, inside blocks of
// every level, with pyramids that fold while the parts are taken, and one past the end.
TEST(RecordingIndex, RangesAppendedGiveTheWholesPyramid) {
  const std::size_t size = 300 * 1024;
  const split_case cases[] = {
      {"mix", {}, {5, 17, 150 * 1024}},
      {"mix", {16, 4, 1 << 22}, {64 * 1024 + 3, 128 * 1024 + 1, 250 * 1024}},
      {"timed", {8, 4, 1 << 22}, {100 * 1024, 101 * 1024, size - 9}},
      {"random", {32, 8, 1000}, {1000, 200 * 1024}},
      {"faulty", {16, 4, 1 << 22}, {77 * 1024 + 5, size + 1}},
  };
  for (const split_case& c : cases) {
    SCOPED_TRACE(c.profile);
    const bytes file = testing::generate_recording(c.profile, 5, size);
    recording_index whole;
    start_recording(whole, c.limits);
    feed(whole, file, 0, file.size(), file.size());
    const std::uint64_t samples = whole.whole.samples;

    // The record start a walk of the bytes before cut k stands at.
    const auto at_cut = [&](std::size_t k) {
      return walked_to(file, std::min(c.cuts[k], file.size()));
    };
    recording_index rec;
    start_recording(rec, c.limits);
    feed(rec, file, 0, std::min(c.cuts[0], file.size()), 4093);
    for (std::size_t k = 0; k < c.cuts.size(); ++k) {
      SCOPED_TRACE("range " + std::to_string(k + 1));
      const checkpoint at = at_cut(k);
      ASSERT_EQ(at.samples, rec.whole.samples);
      const std::size_t end =
          k + 1 < c.cuts.size() ? static_cast<std::size_t>(at_cut(k + 1).offset) : file.size();
      recording_index part;
      start_recording_part(part, at, samples, c.limits);
      feed(part, file, static_cast<std::size_t>(at.offset), end, 7919);
      ASSERT_TRUE(append_recording_part(rec, part));
      rec.whole.samples = part.whole.samples;  // what a fold of the overviews would give
    }
    expect_same_pyramid(rec.pyramid, whole.pyramid);
    EXPECT_EQ(rec.values.dropped, whole.values.dropped);
    EXPECT_EQ(rec.values.packed, whole.values.packed);
  }
}

}  // namespace
}  // namespace sampledump
