// The cut over recordings in memory: every piece of small recordings, cut at every length and
// read in blocks of every size, prints exactly its lines of the whole; pieces split and joined
// again print the whole; failures stop with their status.
#include "cut/cut.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "record/record_reader.h"
#include "test_support.h"

namespace sampledump {
namespace {

using testing::bytes;
using testing::dump_bytes;
using testing::join;
using testing::piece_source;
using testing::recording;

// The lines a recording prints, each with its line end.
std::vector<std::string> lines_of(const bytes& file) {
  const std::string text = dump_bytes(file).out;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at) + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

std::string lines_between(const std::vector<std::string>& lines, std::size_t from, std::size_t to) {
  std::string text;
  for (std::size_t i = from; i <= to && i <= lines.size(); ++i) text += lines[i - 1];
  return text;
}

int append_to_bytes(void* context, const char* data, std::size_t size) {
  auto& out = *static_cast<bytes*>(context);
  out.insert(out.end(), data, data + size);
  return 0;
}

struct piece {
  bytes file;
  cut_status status;
  piece_report report;
};

// Cuts samples from..to out of `file`, handed out `chunk` bytes a read.
piece cut(const bytes& file, std::uint64_t from, std::uint64_t to, std::size_t chunk = SIZE_MAX) {
  static auto reader = std::make_unique<cut_reader>();
  piece_source source{&file, chunk};
  piece p{{}, cut_status::done, {}};
  piece_writer out;
  open_piece(out, append_to_bytes, &p.file);
  p.status = open_cut(*reader, testing::pieces(source));
  if (p.status != cut_status::done) return p;
  skip_samples(*reader, from - 1);
  p.status = copy_piece(*reader, to, out, p.report);
  return p;
}

const bytes offsets_1_m2_0{0x43, 0x01, 0xFE, 0x00};
const bytes offsets_m5_7_9{0x43, 0xFB, 0x07, 0x09};
const bytes timed_1{0x41, 0x0C, 0x05, 0x09, 0x00, 0x00, 0x80, 0x00, 0xFC, 0x02, 0x7F};
const bytes timed_2{0x41, 0x0C, 0x05, 0x0A, 0x00, 0x01, 0x7F, 0xF3, 0x80, 0x00, 0x11};
const bytes untimed_1{0x61, 0xFC, 0x02, 0x7F};
const bytes untimed_2{0x61, 0x10, 0x20, 0x30};
const bytes record_G = join({{0x47}, bytes(22, 0x33)});
const bytes record_g = join({{0x67}, bytes(10, 0x44)});
const bytes record_R = join({{0x52}, bytes(20, 0x55)});
const bytes record_r = join({{0x72}, bytes(8, 0x66)});

// Small recordings that between them hold every record kind between samples, stray bytes,
// offsets changed before and inside any range, and samples before any offsets. Each is also
// cut at every length, which ends it inside a record of every kind.
const std::vector<bytes> fixtures = {
    recording({untimed_1, timed_1, {0x20}, untimed_2, offsets_1_m2_0, timed_2, untimed_1}),
    recording({{0x00, 0xFF},
               offsets_1_m2_0,
               record_G,
               timed_1,
               record_g,
               untimed_1,
               {0x20},
               record_R,
               offsets_m5_7_9,
               untimed_2,
               record_r,
               timed_2,
               offsets_1_m2_0,
               offsets_m5_7_9,
               timed_1,
               record_G}),
    recording({offsets_m5_7_9,
               {0x41, 0x12},
               record_r,
               record_R,
               {0x41, 0x01},
               record_g,
               timed_2,
               untimed_2,
               record_r,
               untimed_1,
               timed_1,
               offsets_1_m2_0,
               record_g,
               untimed_2}),
};

TEST(Cut, EveryPieceOfEveryCutShortFixturePrintsItsLines) {
  const std::uint64_t to_end = UINT64_MAX;
  int pieces = 0;
  for (const bytes& whole : fixtures) {
    for (std::size_t length = 4; length <= whole.size(); ++length) {
      const bytes file(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
      const auto lines = lines_of(file);
      for (std::size_t chunk : {SIZE_MAX, std::size_t{1}, std::size_t{5}, std::size_t{17}}) {
        for (std::uint64_t from = 1; from <= lines.size(); ++from) {
          for (std::uint64_t to = from; to <= lines.size() + 1; ++to) {
            const std::uint64_t asked = to > lines.size() ? to_end : to;
            const piece p = cut(file, from, asked, chunk);
            const std::string expected = lines_between(lines, from, to);
            ASSERT_EQ(p.status, cut_status::done);
            ASSERT_EQ(dump_bytes(p.file).out, expected)
                << "fixture of " << whole.size() << " bytes cut to " << length << ", samples "
                << from << " to " << to << ", read " << chunk << " bytes at a time";
            ASSERT_EQ(p.report.first, from);
            ASSERT_EQ(p.report.last, std::min<std::uint64_t>(to, lines.size()));
            ++pieces;
          }
        }
      }
    }
  }
  EXPECT_GT(pieces, 10000);
}

TEST(Cut, PieceKeepsTheRecordsAsTheyAreAndAddsOnlyOffsets) {
  // Samples 2 to 3 of the second fixture: the offsets of its first C record, then the bytes
  // from the A record to the a record, the G record between them included.
  const piece p = cut(fixtures[1], 2, 3);
  EXPECT_EQ(p.file, join({{'K', 'M', '0', '1'},
                          offsets_1_m2_0,
                          untimed_1,
                          {0x20},
                          record_R,
                          offsets_m5_7_9,
                          untimed_2}));
  // From the first sample on with no C record before it: nothing added.
  EXPECT_EQ(cut(fixtures[0], 1, 2).file, recording({untimed_1, timed_1}));
}

TEST(Cut, RecordCutShortIsWrittenWholeWithTheLeastTick) {
  struct {
    const char* name;
    bytes file;
    bytes last;  // the piece's last record
  } const cases[] = {
      {"A cut inside its tick: the tick's first bytes, least tick for them",
       recording({timed_1, {0x41, 0x17, 0x3B, 0x3B, 0x00, 0x01}}),
       // subsecond of 0x00010000 is 9999; its least tick is 65531
       {0x41, 0x17, 0x3B, 0x3B, 0x00, 0x00, 0xFF, 0xFB, 0xFC, 0x02, 0x7F}},
      {"A cut after its tag keeps the last time and samples",
       recording({untimed_2, timed_2, record_G, {0x41}}),
       {0x41, 0x33, 0x33, 0x33, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x11}},
      {"a cut after one sample", recording({untimed_2, {0x61, 0x05}}), {0x61, 0x05, 0x20, 0x30}},
  };
  for (const auto& c : cases) {
    const piece p = cut(c.file, 2, UINT64_MAX);
    ASSERT_GE(p.file.size(), c.last.size()) << c.name;
    EXPECT_EQ(bytes(p.file.end() - static_cast<std::ptrdiff_t>(c.last.size()), p.file.end()),
              c.last)
        << c.name;
  }
  for (std::uint32_t subsecond : {0u, 1u, 4999u, 9999u, 10000u, 65533u, 65534u}) {
    const std::uint32_t tick = least_tick(subsecond);
    EXPECT_EQ(scale_tick(tick), subsecond);
    EXPECT_TRUE(tick == 0 || scale_tick(tick - 1) != subsecond) << subsecond;
  }
}

TEST(Cut, ReportsTheRangeTakenAndItsTimes) {
  // Times 23:00, then 01:00 on the next day, then an untimed sample.
  const bytes late{0x41, 23, 0, 0, 0, 0, 0, 0, 1, 2, 3};
  const bytes early{0x41, 1, 0, 0, 0, 0, 0x80, 0, 1, 2, 3};
  const bytes file = recording({untimed_1, late, early, untimed_2});
  const piece all = cut(file, 1, UINT64_MAX);
  EXPECT_EQ(all.report.first, 1u);
  EXPECT_EQ(all.report.last, 4u);
  ASSERT_TRUE(all.report.timed);
  EXPECT_EQ(all.report.first_time.hour, 23);
  EXPECT_EQ(all.report.first_day, 1);
  EXPECT_EQ(all.report.last_time.hour, 1);
  EXPECT_EQ(all.report.last_time.subsecond, 4999u);
  EXPECT_EQ(all.report.last_day, 2);
  const piece second_day = cut(file, 3, 4);
  EXPECT_EQ(second_day.report.first_day, 2);
  EXPECT_FALSE(cut(file, 4, 4).report.timed);
  EXPECT_FALSE(cut(file, 1, 1).report.timed);
}

TEST(Cut, RangesThatHoldNoSampleWriteNothing) {
  for (const bytes& file : {recording({}), recording({offsets_1_m2_0, record_G, {0x41}}),
                            recording({untimed_1, offsets_1_m2_0, {0x43, 0x01}})}) {
    const std::uint64_t samples = lines_of(file).size();
    const piece p = cut(file, samples + 1, UINT64_MAX);
    EXPECT_EQ(p.status, cut_status::no_sample);
    EXPECT_TRUE(p.file.empty());
  }
  EXPECT_EQ(cut(bytes{'K', 'M', '0'}, 1, 1).status, cut_status::not_a_recording);
}

// Splits a recording into pieces of `count` samples, each in a recording of its own.
std::vector<bytes> split(const bytes& file, std::uint64_t count, std::size_t chunk) {
  static auto reader = std::make_unique<cut_reader>();
  piece_source source{&file, chunk};
  EXPECT_EQ(open_cut(*reader, testing::pieces(source)), cut_status::done);
  std::vector<bytes> pieces;
  for (std::uint64_t to = count; find_piece(*reader); to += count) {
    pieces.emplace_back();
    piece_writer out;
    open_piece(out, append_to_bytes, &pieces.back());
    piece_report report;
    EXPECT_EQ(copy_piece(*reader, to, out, report), cut_status::done);
  }
  return pieces;
}

// Joins recordings into one.
bytes join_pieces(const std::vector<bytes>& files, std::size_t chunk) {
  static auto reader = std::make_unique<cut_reader>();
  bytes joined;
  piece_writer out;
  open_piece(out, append_to_bytes, &joined);
  start_piece_output(out);
  for (const bytes& file : files) {
    piece_source source{&file, chunk};
    EXPECT_EQ(open_cut(*reader, testing::pieces(source)), cut_status::done);
    piece_report report;
    const cut_status status = copy_piece(*reader, UINT64_MAX, out, report);
    EXPECT_TRUE(status == cut_status::done || status == cut_status::no_sample);
  }
  return joined;
}

std::string lines_text(const std::vector<bytes>& files) {
  std::string text;
  for (const bytes& file : files) text += dump_bytes(file).out;
  return text;
}

TEST(Cut, SplitThenJoinGivesBackTheLines) {
  for (const bytes& whole : fixtures) {
    for (std::size_t length = 4; length <= whole.size(); ++length) {
      const bytes file(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
      const std::string text = dump_bytes(file).out;
      const std::size_t samples = lines_of(file).size();
      for (std::size_t chunk : {SIZE_MAX, std::size_t{3}}) {
        for (std::uint64_t count = 1; count <= samples + 1; ++count) {
          const auto pieces = split(file, count, chunk);
          ASSERT_EQ(pieces.size(), (samples + count - 1) / count);
          ASSERT_EQ(lines_text(pieces), text) << length << " bytes in pieces of " << count;
          ASSERT_EQ(dump_bytes(join_pieces(pieces, chunk)).out, text);
        }
      }
    }
  }
  // Inputs joined as they are, each ending in a record cut short, and one with no sample.
  const std::vector<bytes> inputs = {
      recording({offsets_1_m2_0, untimed_1, {0x41, 0x01}}),
      recording({record_G, {0x43, 0x07}}),
      recording({untimed_2, offsets_m5_7_9, {0x61}}),
      recording({timed_1, {0x47, 0x00}}),
  };
  EXPECT_EQ(dump_bytes(join_pieces(inputs, SIZE_MAX)).out, lines_text(inputs));
}

TEST(Cut, SplitAndJoinEveryGeneratorProfile) {
  for (const std::string& profile : testing::generator_profiles()) {
    const bytes file = testing::generate_recording(profile, 7, 600 * 1024);
    const std::string text = dump_bytes(file).out;
    const std::uint64_t samples = lines_of(file).size();
    const auto pieces = split(file, samples / 7 + 1, SIZE_MAX);
    ASSERT_EQ(pieces.size(), 7u) << profile;
    EXPECT_EQ(lines_text(pieces), text) << profile;
    EXPECT_EQ(dump_bytes(join_pieces(pieces, 4093)).out, text) << profile;
  }
}

// Splits a recording into pieces by time, boundaries every `every` units from the first timed
// sample, read `chunk` bytes at a time.
std::vector<bytes> split_by_time(const bytes& file, time_units every, std::size_t chunk,
                                 std::vector<piece_report>* reports = nullptr) {
  static auto reader = std::make_unique<cut_reader>();
  piece_source source{&file, chunk};
  EXPECT_EQ(open_cut(*reader, testing::pieces(source)), cut_status::done);
  cut_by_time(*reader, every);
  std::vector<bytes> pieces;
  while (find_piece(*reader)) {
    pieces.emplace_back();
    piece_writer out;
    open_piece(out, append_to_bytes, &pieces.back());
    piece_report report;
    EXPECT_EQ(copy_piece(*reader, UINT64_MAX, out, report), cut_status::done);
    if (reports) reports->push_back(report);
  }
  return pieces;
}

// The samples, from 1, where pieces by time start, worked out from the printed lines: sample 1,
// then each timed sample whose place on the time line (days counted by the day rule) is at or
// after the next boundary, every `every` from the first timed sample's place.
std::vector<std::uint64_t> starts_by_time(const std::vector<std::string>& lines, time_units every) {
  std::vector<std::uint64_t> starts{1};
  bool timed = false;
  time_units last = 0, first = 0, boundary = 0, day_start = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    unsigned h = 0, m = 0, sec = 0, sub = 0;
    if (std::sscanf(lines[i].c_str(), "%u:%u:%u.%u\t", &h, &m, &sec, &sub) != 4) continue;
    const time_units time = ((time_units{h} * 60 + m) * 60 + sec) * units_per_second + sub;
    if (timed && last - time > units_per_day / 2) day_start += units_per_day;
    const time_units place = day_start + time;
    if (!timed) {
      first = place;
      boundary = first + every;
    } else if (place >= boundary) {
      starts.push_back(i + 1);
      boundary = first + ((place - first) / every + 1) * every;
    }
    timed = true;
    last = time;
  }
  return starts;
}

bytes read_recording(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(Cut, SplitByTimeStartsEachPieceAtTheFirstTimedSampleOfItsBoundary) {
  struct input {
    std::string name;
    bytes file;
    std::vector<time_units> every;
  };
  std::vector<input> inputs;
  // The clock across midnight with a gap and a step back, cut at every length.
  const bytes clock = read_recording(std::string(SAMPLEDUMP_ADDRESS_DATA) + "/clock.km01");
  for (std::size_t length = 4; length <= clock.size(); length += 7)
    inputs.push_back({"clock cut to " + std::to_string(length),
                      bytes(clock.begin(), clock.begin() + static_cast<std::ptrdiff_t>(length)),
                      {1, units_per_second, 60 * units_per_second}});
  // The small fixtures at every length: pieces end before a record cut short of every kind.
  for (const bytes& whole : fixtures)
    for (std::size_t length = 4; length <= whole.size(); ++length)
      inputs.push_back({"fixture cut to " + std::to_string(length),
                        bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)),
                        {1, 5000}});
  for (const std::string& profile : testing::generator_profiles())
    inputs.push_back({profile,
                      testing::generate_recording(profile, 7, 600 * 1024),
                      {30 * units_per_second, 3600 * units_per_second}});
  for (const input& in : inputs) {
    const auto lines = lines_of(in.file);
    const std::string text = dump_bytes(in.file).out;
    for (const time_units every : in.every) {
      for (std::size_t chunk : {SIZE_MAX, std::size_t{7}}) {
        std::vector<piece_report> reports;
        const auto pieces = split_by_time(in.file, every, chunk, &reports);
        const std::string what =
            in.name + " every " + std::to_string(every) + " read by " + std::to_string(chunk);
        ASSERT_EQ(lines_text(pieces), text) << what;
        std::vector<std::uint64_t> starts;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
          starts.push_back(reports[i].first);
          ASSERT_EQ(reports[i].last - reports[i].first + 1, lines_of(pieces[i]).size()) << what;
        }
        if (lines.empty()) continue;
        ASSERT_EQ(starts, starts_by_time(lines, every)) << what;
      }
    }
  }
}

// A writer that fails once `room` bytes are out.
struct failing_writer {
  std::size_t room;
  bytes out;
};
int write_until_full(void* context, const char* data, std::size_t size) {
  auto& w = *static_cast<failing_writer*>(context);
  if (size > w.room) return 28;  // ENOSPC
  w.room -= size;
  w.out.insert(w.out.end(), data, data + size);
  return 0;
}

TEST(Cut, ReadAndWriteFailuresEndTheCut) {
  const bytes file = testing::generate_recording("mix", 3, 300 * 1024);
  static auto reader = std::make_unique<cut_reader>();
  for (std::size_t fail_at : {std::size_t{2}, std::size_t{100}, std::size_t{200000}}) {
    piece_source source{&file, 65536, fail_at};
    bytes out_bytes;
    piece_writer out;
    open_piece(out, append_to_bytes, &out_bytes);
    const cut_status opened = open_cut(*reader, testing::pieces(source));
    piece_report report;
    const cut_status status =
        opened == cut_status::done ? copy_piece(*reader, UINT64_MAX, out, report) : opened;
    EXPECT_EQ(status, cut_status::read_error) << fail_at;
  }
  for (std::size_t room : {std::size_t{0}, std::size_t{3}, std::size_t{70000}}) {
    piece_source source{&file, SIZE_MAX};
    failing_writer w{room, {}};
    piece_writer out;
    open_piece(out, write_until_full, &w);
    ASSERT_EQ(open_cut(*reader, testing::pieces(source)), cut_status::done);
    piece_report report;
    EXPECT_EQ(copy_piece(*reader, UINT64_MAX, out, report), cut_status::write_error) << room;
    EXPECT_EQ(out.error, 28);
    // Reading stops with the output: the input is not read to its end.
    EXPECT_LT(source.given, file.size()) << room;
  }
}

}  // namespace
}  // namespace sampledump
