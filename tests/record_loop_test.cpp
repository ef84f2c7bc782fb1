// The record loop over whole recordings in memory: the lines, state carried between records,
// files cut at every length, and read and write failures at every position.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "sinks/sample_line.h"
#include "test_support.h"

namespace sampledump {
namespace {

using testing::bytes;
using testing::dump_bytes;
using testing::join;
using testing::memory_range;
using testing::memory_source;
using testing::recording;

const bytes offsets_1_m2_0{0x43, 0x01, 0xFE, 0x00};
const bytes timed_example{0x41, 0x0C, 0x05, 0x09, 0x00, 0x00, 0x80, 0x00, 0xFC, 0x02, 0x7F};
const bytes untimed_example{0x61, 0xFC, 0x02, 0x7F};

TEST(RecordLoop, WorkedExample) {
  const auto r = dump_bytes(recording({offsets_1_m2_0, timed_example, untimed_example}));
  EXPECT_EQ(r.out, "12:05:09.4999\t-3\t0\t127\n::\t-3\t0\t127\n");
  EXPECT_EQ(r.status, 0);
}

TEST(RecordLoop, HeaderChecks) {
  struct {
    bytes file;
    std::string out;
    int status;
  } const cases[] = {
      {{}, "Incorrect input file\n", -1},
      {{'K', 'M', '0'}, "Incorrect input file\n", -1},
      {{'K', 'M', '0', '2', 0x61, 1, 2, 3}, "Incorrect input file\n", -1},
      {{'k', 'm', '0', '1'}, "Incorrect input file\n", -1},
      {{'K', 'M', '0', '1'}, "", 0},
  };
  for (const auto& c : cases) {
    const auto r = dump_bytes(c.file);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, c.status);
  }
}

TEST(RecordLoop, StateCarriesAcrossRecords) {
  struct {
    const char* name;
    bytes records;
    std::string out;
  } const cases[] = {
      {"samples before any offsets are raw", join({untimed_example, timed_example}),
       "::\t-4\t2\t127\n12:05:09.4999\t-4\t2\t127\n"},
      {"second C replaces all three offsets",
       join({offsets_1_m2_0, {0x43, 0x00, 0x00, 0x05}, untimed_example}), "::\t-4\t2\t132\n"},
      {"extremes of the sums", join({{0x43, 0x80, 0x7F, 0x00}, {0x61, 0x80, 0x7F, 0x00}}),
       "::\t-256\t254\t0\n"},
      {"stray bytes pass one at a time",
       join({{0x20, 0x00, 0xFF}, offsets_1_m2_0, {0x42}, untimed_example, {0x20}}),
       "::\t-3\t0\t127\n"},
      {"G, g, R, r leave the A line alone",
       join({offsets_1_m2_0,
             {0x47},
             bytes(22, 0x33),
             {0x67},
             bytes(10, 0x44),
             {0x52},
             bytes(20, 0x55),
             {0x72},
             bytes(8, 0x66),
             timed_example}),
       "12:05:09.4999\t-3\t0\t127\n"},
      {"G leaves samples for an a line", join({untimed_example, {0x47}, bytes(22, 0x01), {0x61}}),
       "::\t-4\t2\t127\n::\t-4\t2\t127\n"},
      {"time fields of 255 and ticks past a second",
       {{0x41, 0xFF, 0xFF, 0xFF, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00}},
       "255:255:255.10000\t0\t0\t0\n"},
  };
  for (const auto& c : cases) {
    const auto r = dump_bytes(join({{'K', 'M', '0', '1'}, c.records}));
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
  }
}

// One line of the expected output, and the offset just past the record that printed it.
struct expected_line {
  std::string text;
  std::size_t record_end;
};

// What the format's rules give for a file, worked out the plain way: each field taken from
// the file if its byte is there; a missing one-byte field keeps the previous value, a missing
// byte of a multi-byte field counts as zero.
std::vector<expected_line> expected_lines(const bytes& file) {
  std::vector<expected_line> lines;
  int hour = 0, minute = 0, second = 0, sample[3] = {}, offset[3] = {};
  unsigned subsecond = 0;
  auto byte_at = [&](std::size_t at, int& keep, bool is_signed) {
    if (at < file.size()) keep = is_signed ? static_cast<signed char>(file[at]) : file[at];
  };
  auto line = [&](std::size_t end, const char* prefix) {
    char text[96];
    std::snprintf(text, sizeof text, "%s%d\t%d\t%d\n", prefix, offset[0] + sample[0],
                  offset[1] + sample[1], offset[2] + sample[2]);
    lines.push_back({text, end});
  };
  std::size_t at = 4;
  while (at < file.size()) {
    const unsigned char tag = file[at++];
    if (tag == 'A') {
      byte_at(at, hour, false);
      byte_at(at + 1, minute, false);
      byte_at(at + 2, second, false);
      unsigned tick = 0;
      for (std::size_t k = 0; k < 4; ++k)
        tick = tick << 8 | (at + 3 + k < file.size() ? file[at + 3 + k] : 0u);
      subsecond = tick * 10000u / 65537u;
      for (int k = 0; k < 3; ++k) byte_at(at + 7 + k, sample[k], true);
      char prefix[64];
      std::snprintf(prefix, sizeof prefix, "%02d:%02d:%02d.%04u\t", hour, minute, second,
                    subsecond);
      at += 10;
      line(at, prefix);
    } else if (tag == 'a') {
      for (int k = 0; k < 3; ++k) byte_at(at + k, sample[k], true);
      at += 3;
      line(at, "::\t");
    } else if (tag == 'C') {
      for (int k = 0; k < 3; ++k) byte_at(at + k, offset[k], true);
      at += 3;
    } else if (tag == 'G' || tag == 'g' || tag == 'R' || tag == 'r') {
      // These carry a time of day too: an A record cut short may show what they left.
      const std::size_t time = tag == 'G' || tag == 'g' ? at + 5 : at + 3;
      byte_at(time, hour, false);
      byte_at(time + 1, minute, false);
      byte_at(time + 2, second, false);
      subsecond = 0;
      for (std::size_t k = 0; k < 2; ++k)
        subsecond = subsecond << 8 | (time + 3 + k < file.size() ? file[time + 3 + k] : 0u);
      at += tag == 'G' ? 22 : tag == 'g' ? 10 : tag == 'R' ? 20 : 8;
    }
  }
  return lines;
}

std::string joined(const std::vector<expected_line>& lines, std::size_t complete_by) {
  std::string all;
  for (const auto& l : lines)
    if (l.record_end <= complete_by) all += l.text;
  return all;
}

// Every record kind, a stray byte, two C records in a row and a tick past one second.
const bytes every_kind = recording({
    {0x61, 0x05, 0x06, 0x07},                                           // a, no offsets yet
    offsets_1_m2_0,                                                     // C
    timed_example,                                                      // A
    {0x47, 0x01, 0xFF, 0xF6, 0x00, 0x19, 0x17, 0x3B, 0x3A, 0xFF, 0xFE,  // G
     0x12, 0x34, 0xDE, 0xAD, 0xBE, 0xEF, 0x56, 0x78, 0x01, 0x02, 0x03, 0x04},
    {0x20},                                                              // stray byte
    untimed_example,                                                     // a
    {0x67, 0x02, 0x00, 0x0A, 0x00, 0x14, 0x01, 0x02, 0x03, 0x00, 0x10},  // g
    {0x41, 0x17, 0x3B, 0x3B, 0x00, 0x01, 0x00, 0x01, 0x80, 0x80, 0x80},  // A, tick 65537
    {0x52, 0xA3, 0xA2, 0xA1, 0x01, 0x02, 0x03, 0x80, 0x01, 0x12, 0x34,   // R
     0xDE, 0xAD, 0xBE, 0xEF, 0x56, 0x78, 0x01, 0x02, 0x03, 0x04},
    {0x43, 0x7F, 0x7F, 0x7F},                                            // C
    {0x43, 0x80, 0x00, 0x7F},                                            // C again
    {0x72, 0xB3, 0xB2, 0xB1, 0x04, 0x05, 0x06, 0x00, 0x20},              // r
    {0x41, 0x01, 0x02, 0x03, 0xAB, 0xCD, 0xEF, 0x12, 0x80, 0x7F, 0x01},  // A
    {0x61, 0x80, 0x80, 0x7F},                                            // a
});

TEST(RecordLoop, FixtureOutputIsWhatTheRulesGive) {
  const auto r = dump_bytes(every_kind);
  EXPECT_EQ(r.out,
            "::\t5\t6\t7\n"
            "12:05:09.4999\t-3\t0\t127\n"
            "::\t-3\t0\t127\n"
            "23:59:59.10000\t-127\t-130\t-128\n"
            "01:02:03.7242\t-256\t127\t128\n"
            "::\t-256\t-128\t254\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(joined(expected_lines(every_kind), every_kind.size()), r.out);
}

TEST(RecordLoop, FileCutAtEveryLength) {
  for (std::size_t cut = 4; cut <= every_kind.size(); ++cut) {
    const bytes file(every_kind.begin(), every_kind.begin() + static_cast<long>(cut));
    const auto r = dump_bytes(file);
    ASSERT_EQ(r.out, joined(expected_lines(file), SIZE_MAX)) << "cut at " << cut;
    ASSERT_EQ(r.status, 0) << "cut at " << cut;
  }
}

// The dump of the fixture read `chunk` bytes at a time, failing once `fail_at` are out; with a
// nonzero `seed`, each read takes a random count from 1 to `chunk`.
testing::dump_result dump_failing(std::size_t fail_at, std::size_t chunk, std::uint64_t seed = 0) {
  testing::piece_source source{&every_kind, chunk, fail_at};
  source.seed = seed;
  return testing::dump_source(testing::pieces(source), "dir/rec.km01");
}

// Reads of 1 byte, 7 bytes, random counts and whole blocks.
struct read_pattern {
  std::size_t chunk;
  std::uint64_t seed;
};
const read_pattern read_patterns[] = {{1, 0}, {7, 0}, {stream_block_size, 0},
                                      {9, 1}, {9, 2}, {30, 3}};

TEST(RecordLoop, ReadErrorAtEveryPositionEndsWithTheCompleteLines) {
  for (const read_pattern& reads : read_patterns) {
    for (std::size_t k = 0; k <= every_kind.size(); ++k) {
      const auto r = dump_failing(k, reads.chunk, reads.seed);
      const bytes seen(every_kind.begin(), every_kind.begin() + static_cast<long>(k));
      const std::string complete = k < 4 ? "" : joined(expected_lines(seen), k);
      const auto where = "k " + std::to_string(k) + ", chunk " + std::to_string(reads.chunk) +
                         ", seed " + std::to_string(reads.seed);
      ASSERT_EQ(r.out, complete + "Error reading [dir/rec.km01]\n") << where;
      ASSERT_EQ(r.status, -1) << where;
    }
  }
}

TEST(RecordLoop, ShortReadsGiveTheSameOutput) {
  // Random counts move the cuts to every place in a record, over many seeds.
  std::vector<read_pattern> patterns{{1, 0}, {2, 0}, {3, 0}, {5, 0}};
  for (std::uint64_t seed = 1; seed <= 200; ++seed) patterns.push_back({1 + seed % 24, seed});
  for (const read_pattern& reads : patterns) {
    const auto r = dump_failing(SIZE_MAX, reads.chunk, reads.seed);
    EXPECT_EQ(r.out, dump_bytes(every_kind).out)
        << "chunk " << reads.chunk << ", seed " << reads.seed;
    EXPECT_EQ(r.status, 0);
  }
}

// A source over another that notes, at each read, how many bytes it had handed out and how
// much output had been written by then.
struct watched_source {
  byte_source inner;
  const std::string* written;
  std::size_t given = 0;
  std::vector<std::pair<std::size_t, std::size_t>> reads;
};

std::ptrdiff_t read_watched(void* context, unsigned char* into, std::size_t capacity) {
  auto& w = *static_cast<watched_source*>(context);
  w.reads.emplace_back(w.given, w.written->size());
  const std::ptrdiff_t got = w.inner.read(w.inner.context, into, capacity);
  if (got > 0) w.given += static_cast<std::size_t>(got);
  return got;
}

// A source that always says a read would wait, as a quiet pipe does.
bool never_ready(void*) { return false; }

// The fixture's records over and over, past two input blocks.
bytes long_recording() {
  bytes file = every_kind;
  while (file.size() < 2 * stream_block_size + 1000)
    file.insert(file.end(), every_kind.begin() + 4, every_kind.end());
  return file;
}

TEST(RecordLoop, LinesGoOutBeforeAReadThatMayWait) {
  const bytes long_file = long_recording();
  struct {
    const char* name;
    const bytes& file;
    read_pattern reads;
    bool source_says_wait;
  } const cases[] = {
      {"1-byte reads", every_kind, {1, 0}, false},
      {"7-byte reads", every_kind, {7, 0}, false},
      {"random reads", every_kind, {30, 4}, false},
      {"whole blocks from a source with nothing ready", long_file, {stream_block_size, 0}, true},
  };
  for (const auto& c : cases) {
    static byte_stream in;
    static line_sink out;
    std::string text;
    testing::piece_source pieces{&c.file, c.reads.chunk};
    pieces.seed = c.reads.seed;
    watched_source watched{testing::pieces(pieces), &text, 0, {}};
    open_stream(in, {read_watched, &watched, c.source_says_wait ? never_ready : nullptr});
    open_sink(out, testing::append_to_string, &text);
    EXPECT_EQ(dump_recording(in, out, "rec"), 0) << c.name;
    flush_sink(out);
    EXPECT_EQ(text, dump_bytes(c.file).out) << c.name;
    ASSERT_GT(watched.reads.size(), 2u) << c.name;
    // Before every read, the lines of every record complete so far are out, and no more.
    for (const auto& [given, written] : watched.reads) {
      const bytes seen(c.file.begin(), c.file.begin() + static_cast<long>(given));
      ASSERT_EQ(text.substr(0, written), given < 4 ? "" : joined(expected_lines(seen), given))
          << c.name << ": read after " << given << " bytes";
    }
  }
}

// A writer that notes the size of every write.
int note_size(void* context, const char*, std::size_t size) {
  static_cast<std::vector<std::size_t>*>(context)->push_back(size);
  return 0;
}

TEST(RecordLoop, WholeBlockReadsWriteWholeBlocks) {
  // A regular file: full reads until the last, and a source that never waits.
  const bytes file = long_recording();
  static byte_stream in;
  static line_sink out;
  std::vector<std::size_t> writes;
  memory_range range{file.data(), file.size()};
  open_stream(in, memory_source(range));
  open_sink(out, note_size, &writes);
  EXPECT_EQ(dump_recording(in, out, "rec"), 0);
  flush_sink(out);
  ASSERT_GT(writes.size(), 2u);
  // A block goes out once a longest line might no longer fit.
  for (std::size_t i = 0; i + 1 < writes.size(); ++i)
    EXPECT_GT(writes[i], sink_block_size - line_room) << "write " << i;
}

// A writer that fails with ENOSPC on its `fail_on`-th call.
struct failing_writer {
  int fail_on;
  int calls = 0;
  std::string written;
};

int write_failing(void* context, const char* data, std::size_t size) {
  auto& w = *static_cast<failing_writer*>(context);
  if (++w.calls == w.fail_on) return ENOSPC;
  w.written.append(data, size);
  return 0;
}

TEST(RecordLoop, WriteErrorAtEveryBlockStopsTheRun) {
  bytes file{'K', 'M', '0', '1'};
  for (int i = 0; i < 100000; ++i)
    file.insert(file.end(),
                {0x61, static_cast<unsigned char>(i), static_cast<unsigned char>(i >> 8), 1});
  const std::string full = dump_bytes(file).out;
  const int blocks = static_cast<int>((full.size() + sink_block_size - 1) / sink_block_size);
  ASSERT_GT(blocks, 3);
  static byte_stream in;
  static line_sink out;
  for (int fail_on = 1; fail_on <= blocks; ++fail_on) {
    failing_writer writer{fail_on, 0, {}};
    memory_range range{file.data(), file.size()};
    open_stream(in, memory_source(range));
    open_sink(out, write_failing, &writer);
    const int status = dump_recording(in, out, "rec");
    // The last block goes out with the final flush, whose result the caller checks.
    if (fail_on < blocks) {
      EXPECT_EQ(status, -1) << "fail on write " << fail_on;
    }
    EXPECT_FALSE(flush_sink(out));
    EXPECT_EQ(out.error, ENOSPC);
    EXPECT_EQ(writer.calls, fail_on) << "no write after the failed one";
    EXPECT_EQ(full.compare(0, writer.written.size(), writer.written), 0);
    if (fail_on == 1) {
      EXPECT_FALSE(in.eof) << "reading stops at the failure";
    }
  }
}

}  // namespace
}  // namespace sampledump
