// The recording's index against the tool's own lines: a recording fed in pieces of any size,
// the pyramid's columns, the stretches decoded again from checkpoints, the search by time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "index/recording_index.h"
#include "index/stretch.h"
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

// Every column of a view holds exactly the smallest and largest value of its samples, however
// far the pyramid has folded, and its mean to within the rounding of a kept mean.
TEST(RecordingIndex, ColumnsHoldEveryPeak) {
  const bytes file = testing::generate_recording("noisy", 9, 600 * 1024);
  const std::vector<std::string> lines = reference_lines(file);
  std::vector<std::vector<int>> values;
  for (const std::string& line : lines) values.push_back(line_values(line));
  // Widths that fit the finest level's blocks: 128 samples, or 4096 once folded.
  struct limits_case {
    memory_limits limits;
    int whole_width;
    int part_width;
  };
  for (const auto& [limits, whole_width, part_width] :
       {limits_case{{}, 300, 97}, limits_case{{64, 16}, 30, 7}}) {
    recording_index rec;
    start_recording(rec, limits);
    feed(rec, file, 0, file.size(), 65536);
    pause_recording(rec);
    const std::uint64_t total = lines.size();
    column_view view;
    ASSERT_FALSE(index_columns(rec, 1, 1000, 500, view)) << "finer than the finest level";
    for (const auto& [from, to, width] : {std::tuple{std::uint64_t{1}, total, whole_width},
                                          std::tuple{total / 4 + 17, total / 2 + 3, part_width}}) {
      ASSERT_TRUE(index_columns(rec, from, to, width, view));
      ASSERT_FALSE(view.columns.empty());
      EXPECT_LE(view.columns.size(), static_cast<std::size_t>(width));
      for (std::size_t k = 0; k + 1 < view.columns.size(); ++k)
        ASSERT_EQ(view.columns[k].first + view.columns[k].count, view.columns[k + 1].first);
      EXPECT_LE(view.columns.front().first, from);
      EXPECT_GE(view.columns.back().first + view.columns.back().count - 1, to);
      for (const sample_column& column : view.columns) {
        for (int c = 0; c < 3; ++c) {
          int low = 1000, high = -1000;
          double sum = 0;
          for (std::uint64_t n = column.first; n < column.first + column.count; ++n) {
            low = std::min(low, values[n - 1][c]);
            high = std::max(high, values[n - 1][c]);
            sum += values[n - 1][c];
          }
          ASSERT_EQ(column.channels[c].min, low) << "column at " << column.first;
          ASSERT_EQ(column.channels[c].max, high) << "column at " << column.first;
          EXPECT_NEAR(mean(column.channels[c], column.count), sum / double(column.count), 0.01);
        }
      }
    }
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
  ASSERT_TRUE(index_columns(rec, 1, 3000, 10, view));
  ASSERT_EQ(view.first, at_time(1, 23, 59, 58));
  std::vector<std::pair<std::uint64_t, std::int64_t>> days;
  for (const timed_mark& m : rec.pyramid.marks)
    if (m.sample) days.emplace_back(m.sample, day_of(time_line_position(view.first, m.elapsed)));
  EXPECT_EQ(days,
            (std::vector<std::pair<std::uint64_t, std::int64_t>>{{2, 1}, {200, 2}, {3000, 2}}));
}

// The index keeps the clock's faults past those its summary lists, as many as sampledump-info
// lists, for the time axis.
TEST(RecordingIndex, KeepsMoreFaultsThanItsSummaryLists) {
  bytes file = testing::recording({});
  for (int k = 0; k < 150; ++k)
    for (const bytes& r : {timed_at(12, 0, 10), timed_at(12, 0, 5)})
      file.insert(file.end(), r.begin(), r.end());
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

}  // namespace
}  // namespace sampledump
