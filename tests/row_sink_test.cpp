// The record loop filling sample rows: every row prints as the tool's line for its record,
// whatever the row buffer's size and wherever the reads end, and a read error keeps exactly
// the rows before it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sinks/row_sink.h"
#include "test_support.h"

namespace sampledump {
namespace {

using testing::bytes;
using testing::generate_recording;
using testing::memory_range;
using testing::memory_source;

// A row as the tool prints its line, formatted here with printf rather than the line writers.
std::string row_text(const sample_row& r) {
  char line[64];
  if (r.timed) {
    std::snprintf(line, sizeof line, "%02d:%02d:%02d.%04d\t%d\t%d\t%d\n", r.hour, r.minute,
                  r.second, r.subsecond, r.v0, r.v1, r.v2);
  } else {
    std::snprintf(line, sizeof line, "::\t%d\t%d\t%d\n", r.v0, r.v1, r.v2);
  }
  return line;
}

// The rows of a recording, `capacity` per fill_rows call, as text; and the last status.
struct rows_result {
  std::string text;
  int status;
};

// Decodes a source past its header into row buffers of `capacity` rows, as a caller does:
// take the rows, call again until the stream ends or a read fails.
rows_result rows_of(byte_source source, std::size_t capacity) {
  static byte_stream in;
  open_stream(in, source);
  if (!accept_header(in)) return {"", -1};
  decoder_state state;
  std::vector<sample_row> rows(capacity);
  rows_result result{"", 0};
  for (;;) {
    row_sink out{rows.data(), capacity, 0};
    result.status = fill_rows(in, state, out);
    for (std::size_t i = 0; i < out.len; ++i) result.text += row_text(rows[i]);
    if (result.status || in.eof) break;
    // Stopped short of the end without an error: only a full buffer may do that.
    EXPECT_EQ(out.len, capacity);
    if (out.len != capacity) break;
  }
  return result;
}

TEST(RowSink, RowsPrintAsTheLinesOfGeneratedRecordings) {
  constexpr std::size_t size = 300 * 1024;  // two input block ends
  const std::size_t cuts[] = {4, 5, 1001, stream_block_size + 7, size - 1, size};
  const std::size_t capacities[] = {1, 3, 4096, 1 << 20};
  const std::vector<std::string> profiles = testing::generator_profiles();
  ASSERT_FALSE(profiles.empty()) << "the generator has no profiles";
  for (const std::string& profile : profiles) {
    const bytes full = generate_recording(profile, 1, size);
    ASSERT_EQ(full.size(), size) << "the generator has no profile " << profile;
    for (std::size_t cut : cuts) {
      const bytes file(full.begin(), full.begin() + static_cast<long>(cut));
      const testing::dump_result lines = testing::dump_bytes(file);
      ASSERT_EQ(lines.status, 0);
      for (std::size_t capacity : capacities) {
        const auto where = std::string(profile) + " cut at " + std::to_string(cut) + ", " +
                           std::to_string(capacity) + " rows a call";
        memory_range range{file.data(), file.size()};
        const rows_result whole = rows_of(memory_source(range), capacity);
        EXPECT_EQ(whole.status, 0) << where;
        ASSERT_TRUE(whole.text == lines.out) << where;  // not printed: megabytes
        testing::piece_source source{&file, 4093};
        const rows_result pieces = rows_of(testing::pieces(source), capacity);
        EXPECT_EQ(pieces.status, 0) << where << ", 4093-byte reads";
        ASSERT_TRUE(pieces.text == lines.out) << where << ", 4093-byte reads";
      }
    }
  }
}

TEST(RowSink, ReadErrorKeepsTheRowsBeforeIt) {
  const bytes file = generate_recording("mix", 2, 200 * 1024);
  ASSERT_EQ(file.size(), 200u * 1024) << "the generator has no mix profile";
  const std::string message = "Error reading [test.km01]\n";
  for (std::size_t fail_at : {std::size_t{6}, std::size_t{1001}, stream_block_size,
                              stream_block_size + 3, file.size() - 2}) {
    testing::piece_source for_lines{&file, 4093, fail_at};
    const testing::dump_result lines = testing::dump_source(testing::pieces(for_lines));
    ASSERT_EQ(lines.status, -1);
    ASSERT_GE(lines.out.size(), message.size());
    ASSERT_EQ(lines.out.substr(lines.out.size() - message.size()), message);
    for (std::size_t capacity : {std::size_t{1}, std::size_t{500}, std::size_t{1} << 20}) {
      testing::piece_source for_rows{&file, 4093, fail_at};
      const rows_result rows = rows_of(testing::pieces(for_rows), capacity);
      EXPECT_EQ(rows.status, -1) << "read fails at " << fail_at;
      EXPECT_TRUE(rows.text == lines.out.substr(0, lines.out.size() - message.size()))
          << "read fails at " << fail_at << ", " << capacity << " rows a call";
    }
  }
}

TEST(RowSink, UntimedRowsHaveNoTimeAndEveryRowItsOffsets) {
  const bytes file = testing::recording({
      {0x43, 0x01, 0xFE, 0x80},                                            // C: 1, -2, -128
      {0x41, 0x0C, 0x05, 0x09, 0x00, 0x01, 0x00, 0x01, 0xFC, 0x02, 0x80},  // A: tick 65537
      {0x61, 0x7F, 0x80, 0x00},                                            // a
  });
  static byte_stream in;
  memory_range range{file.data(), file.size()};
  open_stream(in, memory_source(range));
  ASSERT_TRUE(accept_header(in));
  decoder_state state;
  sample_row rows[3] = {};
  row_sink out{rows, 3, 0};
  ASSERT_EQ(fill_rows(in, state, out), 0);
  ASSERT_EQ(out.len, 2u);
  EXPECT_TRUE(in.eof);
  const sample_row expected[] = {{true, 12, 5, 9, 10000, -3, 0, -256},
                                 {false, 0, 0, 0, 0, 128, -130, -128}};
  for (int i = 0; i < 2; ++i) {
    const sample_row& r = rows[i];
    const sample_row& e = expected[i];
    EXPECT_EQ(r.timed, e.timed) << i;
    EXPECT_EQ(r.hour, e.hour) << i;
    EXPECT_EQ(r.minute, e.minute) << i;
    EXPECT_EQ(r.second, e.second) << i;
    EXPECT_EQ(r.subsecond, e.subsecond) << i;
    EXPECT_EQ(r.v0, e.v0) << i;
    EXPECT_EQ(r.v1, e.v1) << i;
    EXPECT_EQ(r.v2, e.v2) << i;
  }
}

}  // namespace
}  // namespace sampledump
