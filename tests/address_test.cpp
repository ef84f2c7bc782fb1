// The address grammar and the resolver: the table of cases that every program's test reads
// (tests/data/addresses.tsv), through the overview's loop and fed line by line, a plain model of
// the rules over a generated recording that spans many of the overview's batches, and a range read
// no further than its end.
#include "time/address.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "index/locate.h"
#include "overview/range.h"
#include "test_support.h"

namespace sampledump {
namespace {

using testing::bytes;

const char* status_name(resolve_status s) {
  switch (s) {
    case resolve_status::ok: return "ok";
    case resolve_status::no_timed_sample: return "no_timed_sample";
    case resolve_status::time_past_end: return "time_past_end";
    case resolve_status::sample_past_end: return "sample_past_end";
    case resolve_status::start_after_end: return "start_after_end";
    case resolve_status::not_a_recording: return "not_a_recording";
    case resolve_status::read_error: return "read_error";
  }
  return "?";
}

struct table_case {
  std::string recording, start, end, from, to, says;
};

std::vector<table_case> read_table() {
  std::ifstream in(SAMPLEDUMP_ADDRESS_TABLE);
  std::vector<table_case> cases;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream row(line);
    for (std::string field; std::getline(row, field, '\t');) fields.push_back(field);
    if (fields.size() != 6)
      ADD_FAILURE() << "a row of six fields: " << line;
    else
      cases.push_back({fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]});
  }
  return cases;
}

bytes read_bytes(const std::string& path) {
  const std::string text = testing::read_file(path);
  return bytes(text.begin(), text.end());
}

// A resolver fed sample by sample from sampledump's lines, classifying the clock's steps
// itself, as a source other than the overview's loop feeds it.
resolve_status resolve_lines(const bytes& file, const address* start, const address* end,
                             range_result& out) {
  range_resolver r;
  start_resolving(r, start, end);
  std::istringstream lines(testing::dump_bytes(file).out);
  for (std::string line; std::getline(lines, line);) {
    int h, mi, s, f;
    if (std::sscanf(line.c_str(), "%d:%d:%d.%d", &h, &mi, &s, &f) == 4)
      resolve_timed(r, ((h * 60 + mi) * 60 + s) * units_per_second + f);
    else
      resolve_untimed(r, 1);
  }
  return finish_resolving(r, out);
}

// A recording's index over the whole of `file`, as the page builds it.
std::unique_ptr<recording_index> index_of(const bytes& file) {
  auto rec = std::make_unique<recording_index>();
  start_recording(*rec);
  for (std::size_t at = 0; at < file.size();) {
    const std::size_t n = std::min<std::size_t>(100000, file.size() - at);
    std::copy_n(file.data() + at, n, piece_room(rec->run, n));
    feed_recording(*rec, n);
    at += n;
  }
  pause_recording(*rec);
  return rec;
}

// Resolves on a recording's index as the page does, handing it the bytes it asks for, at
// least 64 KiB at a time.
resolve_status locate_on_index(const recording_index& rec, const bytes& file,
                               std::string_view start, std::string_view end, range_result& out) {
  index_locate l;
  for (bool done = start_locate(rec, l, start, end); !done;) {
    const std::uint64_t offset = locate_offset(rec, l);
    const std::uint64_t size = std::min<std::uint64_t>(
        std::max<std::uint64_t>(locate_least(rec, l), 65536), file.size() - offset);
    done = locate_feed(rec, l, file.data() + offset, static_cast<std::size_t>(size));
  }
  out = l.result;
  EXPECT_FALSE(l.malformed) << l.result.message;
  return l.result.status;
}

std::string written(const address& a) {
  std::string out;
  append_address(out, a);
  return out;
}

// What came out of a resolution, as the table writes it, and what it said.
std::string outcome(resolve_status status, const range_result& r, std::string& said) {
  if (status != resolve_status::ok) {
    said = r.message;
    return std::string("error ") + status_name(status);
  }
  said = r.note;
  return std::to_string(r.from) + " " + std::to_string(r.to);
}

// Resolves a row's addresses on its recording through the overview's loop, and checks that a
// resolver fed line by line, and one on the recording's index, give the same; what came out, as
// the table writes it.
std::string resolve_row(const table_case& c, std::string& said) {
  address start, end;
  std::string error;
  if ((c.start != "-" && !parse_address(c.start, start, error)) ||
      (c.end != "-" && !parse_address(c.end, end, error))) {
    said = error;
    return "error malformed";
  }
  const bytes file = read_bytes(std::string(SAMPLEDUMP_ADDRESS_DATA) + "/" + c.recording);
  const address* const from = c.start == "-" ? nullptr : &start;
  const address* const to = c.end == "-" ? nullptr : &end;
  testing::memory_range range{file.data(), file.size()};
  range_result r;
  const std::string loop =
      outcome(resolve_range(testing::memory_source(range), from, to, r), r, said);
  range_result by_line;
  std::string said_by_line;
  EXPECT_EQ(outcome(resolve_lines(file, from, to, by_line), by_line, said_by_line), loop);
  EXPECT_EQ(said_by_line, said);
  range_result on_index;
  std::string said_on_index;
  const auto text = [](const std::string& field) { return field == "-" ? "" : field; };
  EXPECT_EQ(outcome(locate_on_index(*index_of(file), file, text(c.start), text(c.end), on_index),
                    on_index, said_on_index),
            loop);
  EXPECT_EQ(said_on_index, said);
  return loop;
}

TEST(Addresses, TheTableOfCases) {
  const std::vector<table_case> cases = read_table();
  ASSERT_GT(cases.size(), 30u);
  for (const table_case& c : cases) {
    SCOPED_TRACE(c.recording + " from '" + c.start + "' to '" + c.end + "'");
    std::string said;
    EXPECT_EQ(resolve_row(c, said), c.from + " " + c.to);
    if (c.says == "-")
      EXPECT_EQ(said, "");
    else
      EXPECT_NE(said.find(c.says), std::string::npos) << said;
  }
}

TEST(Addresses, ParsesEachFormAndWritesItBack) {
  const struct {
    const char* text;
    address_kind kind;
    std::uint64_t sample;
    std::int64_t day;
    time_units time;
    const char* written;
  } cases[] = {
      {"5000000", address_kind::sample, 5000000, 0, 0, "5000000"},
      {"18446744073709551615", address_kind::sample, UINT64_MAX, 0, 0, "18446744073709551615"},
      {"06:20", address_kind::time_of_day, 0, 0, 6 * 36000000 + 20 * 600000, "06:20"},
      {"6:20", address_kind::time_of_day, 0, 0, 6 * 36000000 + 20 * 600000, "06:20"},
      {"2/06:20:30.5", address_kind::time_of_day, 0, 2, 228305000, "2/06:20:30.5000"},
      {"23:59:59.9999", address_kind::time_of_day, 0, 0, 863999999, "23:59:59.9999"},
      {"1/00:00:00.0001", address_kind::time_of_day, 0, 1, 1, "1/00:00:00.0001"},
      // Five digits as a line prints a tick of 65536 or more: ten-thousandths past the second.
      {"2/00:05:14.60000", address_kind::time_of_day, 0, 2, 3200000, "2/00:05:20"},
      {"23:59:59.65535", address_kind::time_of_day, 0, 0, 864055535, "23:59:59.65535"},
      {"+3600", address_kind::elapsed, 0, 0, 36000000, "+3600"},
      {"+0.25", address_kind::elapsed, 0, 0, 2500, "+0.2500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    address a;
    std::string error;
    ASSERT_TRUE(parse_address(c.text, a, error)) << error;
    EXPECT_EQ(a.kind, c.kind);
    EXPECT_EQ(a.sample, c.sample);
    EXPECT_EQ(a.day, c.day);
    EXPECT_EQ(a.time, c.time);
    std::string written;
    append_address(written, a);
    EXPECT_EQ(written, c.written);
    address back;
    ASSERT_TRUE(parse_address(written, back, error)) << error;
    EXPECT_EQ(std::tie(back.kind, back.sample, back.day, back.time),
              std::tie(a.kind, a.sample, a.day, a.time));
  }
}

TEST(Addresses, RefusesWhatIsNoAddressAndShowsTheGrammar) {
  for (const char* text : {"",          "-5",
                           "5k",        "18446744073709551616",
                           "+",         "+.5",
                           "+1.",       "+-1",
                           "06:",       "06:2",
                           "06:20:",    "06:20:3",
                           "06:20:30.", "06:20.5",
                           "2//06:20",  "/06:20",
                           "x/06:20",   "06:20:30.01234",
                           "24:00",     "23:60",
                           "23:59:60",  " 06:20",
                           "06:20 ",    "2/06:20/1"}) {
    SCOPED_TRACE(text);
    address a;
    std::string error;
    EXPECT_FALSE(parse_address(text, a, error));
    EXPECT_EQ(error.rfind(std::string("'") + text + "': ", 0), 0u) << error;
    EXPECT_NE(error.find("[D/]HH:MM[:SS[.f]]"), std::string::npos) << error;
  }
}

TEST(Addresses, PlacesAreWrittenWithTheirDay) {
  std::string out;
  append_place(out, position_of(1, (6 * 3600 + 20 * 60 + 5) * units_per_second + 66));
  EXPECT_EQ(out, "2/06:20:05.0066");
}

// The rules written out plainly over sampledump's lines: each timed sample's place from the day
// rule alone, then a scan for each end.
struct model {
  std::vector<bool> timed;            // by sample number - 1
  std::vector<time_units> positions;  // of the timed ones, else unused
  time_units first = -1;              // the first timed sample's time of day
};

model model_of(const bytes& file) {
  model m;
  std::istringstream lines(testing::dump_bytes(file).out);
  std::int64_t days = 0;
  time_units last = 0;
  for (std::string line; std::getline(lines, line);) {
    const bool timed = line.rfind("::", 0) != 0;
    time_units place = 0;
    if (timed) {
      int h, mi, s, f;
      EXPECT_EQ(std::sscanf(line.c_str(), "%d:%d:%d.%d", &h, &mi, &s, &f), 4);
      const time_units tod = ((h * 60 + mi) * 60 + s) * units_per_second + f;
      if (m.first < 0)
        m.first = tod;
      else if (tod - last < -units_per_day / 2)
        ++days;
      last = tod;
      place = days * units_per_day + tod;
    }
    m.timed.push_back(timed);
    m.positions.push_back(place);
  }
  return m;
}

// The range a model gives two places, as "from to".
std::string model_range(const model& m, time_units start, time_units end) {
  std::size_t from = 0;
  while (from < m.timed.size() && !(m.timed[from] && m.positions[from] >= start)) ++from;
  if (from == m.timed.size()) return "none";
  std::size_t after = from;
  while (after < m.timed.size() && !(m.timed[after] && m.positions[after] > end)) ++after;
  if (after == from) return "empty";
  return std::to_string(from + 1) + " " + std::to_string(after);
}

// A resolved range as model_range writes it.
std::string resolved(resolve_status status, const range_result& r) {
  if (status == resolve_status::start_after_end) return "empty";
  if (status != resolve_status::ok) return r.message;
  return std::to_string(r.from) + " " + std::to_string(r.to);
}

void resolves_as_the_model_says(const bytes& file) {
  const model m = model_of(file);
  ASSERT_GT(m.timed.size(), 250000u);
  std::vector<std::pair<time_units, time_units>> pairs;
  for (std::size_t k = 1; k < m.timed.size(); k += 9973) {
    while (k < m.timed.size() && !m.timed[k]) ++k;
    if (k == m.timed.size()) break;
    const time_units p = m.positions[k];
    if (p <= m.first + 1) continue;  // an end is no earlier than the first timed sample
    pairs.push_back({p, p});
    pairs.push_back({p - 1, p + 12345});
    pairs.push_back({p + 1, p + 3 * 60 * units_per_second});
  }
  ASSERT_GT(pairs.size(), 40u);
  // The page resolves on the recording's index, from the checkpoint before the range.
  const auto rec = index_of(file);
  ASSERT_GT(rec->checkpoints.size(), 50u);
  for (const auto& [start_at, end_at] : pairs) {
    const address start{address_kind::time_of_day, 0, start_at / units_per_day + 1,
                        start_at % units_per_day};
    const address end{address_kind::elapsed, 0, 0, end_at - m.first};
    SCOPED_TRACE(std::to_string(start_at) + " " + std::to_string(end_at));
    testing::memory_range range{file.data(), file.size()};
    const std::string expected = model_range(m, start_at, end_at);
    range_result r;
    EXPECT_EQ(resolved(resolve_range(testing::memory_source(range), &start, &end, r), r), expected);
    range_result on_index;
    EXPECT_EQ(
        resolved(locate_on_index(*rec, file, written(start), written(end), on_index), on_index),
        expected);
    range_result open_end;
    EXPECT_EQ(resolved(locate_on_index(*rec, file, written(start), "", open_end), open_end),
              model_range(m, start_at, INT64_MAX));
  }
}

TEST(Addresses, TimesResolveAsAPlainModelSaysAcrossManyBatches) {
  // About 600,000 samples over midnight, a gap of five minutes and a step back of two seconds;
  // then a clock at random times of day, into the next day at every few steps.
  for (const char* profile : {"realistic", "faulty"}) {
    SCOPED_TRACE(profile);
    resolves_as_the_model_says(testing::generate_recording(profile, 5, 3 << 20));
  }
}

TEST(Addresses, ARangeIsReadNoFurtherThanItsEnd) {
  // A source that fails after its first 300 KiB: ranges that end before it come out whole.
  const bytes file = testing::generate_recording("realistic", 5, 3 << 20);
  address first, thousand, early, open_start;
  std::string error;
  ASSERT_TRUE(parse_address("1", first, error));
  ASSERT_TRUE(parse_address("1000", thousand, error));
  ASSERT_TRUE(parse_address("+60", early, error));
  ASSERT_TRUE(parse_address("+30", open_start, error));
  const struct {
    const address* start;
    const address* end;
    resolve_status status;
  } cases[] = {
      {&first, &thousand, resolve_status::ok},
      {nullptr, &thousand, resolve_status::ok},
      {&open_start, &early, resolve_status::ok},
      {&open_start, nullptr, resolve_status::read_error},
  };
  for (const auto& c : cases) {
    testing::piece_source source{&file, 64 * 1024, 300 * 1024};
    range_result r;
    EXPECT_EQ(resolve_range(testing::pieces(source), c.start, c.end, r), c.status) << r.message;
    EXPECT_LE(source.given, 300u * 1024);
  }
}

}  // namespace
}  // namespace sampledump
