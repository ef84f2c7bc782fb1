// The export's tables against what they are made of: the sample number, the time and the values
// against sampledump's lines and the resolver (the table of addresses and a range on every
// generator profile), the elapsed seconds against the row clock (Python's elapsed()), the
// datetime against the calendar across midnight and a month's end, the envelope against a
// plain model, a range written in pieces against the same range in one go (the page), and the
// tables written on threads against one thread, with a write that fails at any point.
#include "export/export_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "envelope_as_text.h"
#include "export/export_envelope.h"
#include "export/export_parallel.h"
#include "overview/range.h"
#include "parallel/pass_options.h"
#include "platform/streams.h"
#include "record/header.h"
#include "sinks/row_sink.h"
#include "test_support.h"
#include "text/seconds_text.h"
#include "text/shortest.h"
#include "time/row_clock.h"

namespace sampledump {
namespace {

using testing::bytes;

using table_text = std::vector<std::vector<std::string>>;

// The rows of a CSV or TSV text, header first; every line must end as the format says.
table_text parse_table(const std::string& text, bool tabs) {
  table_text rows;
  const std::string end = tabs ? "\n" : "\r\n";
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t stop = text.find(end, at);
    if (stop == std::string::npos) {
      ADD_FAILURE() << "a line without its end at byte " << at;
      break;
    }
    std::vector<std::string> fields;
    std::stringstream line(text.substr(at, stop - at));
    for (std::string field; std::getline(line, field, tabs ? '\t' : ',');) fields.push_back(field);
    if (!text.empty() && text[stop - 1] == (tabs ? '\t' : ',')) fields.emplace_back();
    rows.push_back(fields);
    at = stop + end.size();
  }
  return rows;
}

// Every row of a recording, decoded by the row sink.
std::vector<sample_row> all_rows(const bytes& file) {
  testing::memory_range range{file.data(), file.size()};
  auto in = std::make_unique<byte_stream>();
  open_stream(*in, testing::memory_source(range));
  std::vector<sample_row> rows;
  if (!accept_header(*in)) return rows;
  decoder_state state{};
  std::vector<sample_row> block(4096);
  for (;;) {
    row_sink out{block.data(), block.size(), 0};
    fill_rows(*in, state, out);
    rows.insert(rows.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(out.len));
    if (in->eof || in->error) return rows;
  }
}

// sampledump's lines, split at the tabs: the time ("::" for none) and the three values.
std::vector<std::vector<std::string>> lines_of(const bytes& file) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream text(testing::dump_bytes(file).out);
  for (std::string line; std::getline(text, line);) {
    std::vector<std::string> fields;
    std::stringstream row(line);
    for (std::string field; std::getline(row, field, '\t');) fields.push_back(field);
    lines.push_back(fields);
  }
  return lines;
}

// The days of every timed row, by the day rule told plainly: a time of day more than 12 hours
// before the previous timed row's starts the next day; hours past 23 lie on later days.
std::vector<std::int64_t> days_of(const std::vector<sample_row>& rows) {
  std::vector<std::int64_t> days(rows.size(), 0);
  std::int64_t steps = 0;
  bool any = false;
  std::int64_t last = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].timed) continue;
    const std::int64_t t =
        ((std::int64_t{rows[i].hour} * 60 + rows[i].minute) * 60 + rows[i].second) * 10000 +
        rows[i].subsecond;
    if (any && t < last - 12 * 3600 * 10000) ++steps;
    any = true;
    last = t;
    days[i] = (steps * 86400 * 10000 + t) / (86400 * 10000) + 1;
  }
  return days;
}

struct exported {
  export_outcome outcome;
  std::string text;
  bool file_left = false;
};

exported run_export(const std::string& input, export_request rq) {
  const std::string folder = input.substr(0, input.rfind('/'));
  rq.input = input;
  rq.output = folder + "/out.table";
  rq.force = true;
  std::remove(rq.output.c_str());
  exported e;
  e.outcome = export_recording(rq);
  e.text = testing::read_file(rq.output);
  e.file_left = std::ifstream(rq.output).good();
  return e;
}

std::string column_list(const std::vector<export_column>& columns) {
  std::string s;
  for (const export_column c : columns)
    s += (s.empty() ? "" : ",") + std::string(export_column_names[static_cast<int>(c)]);
  return s;
}

// Checks an exported table against the lines, the row clock and the range from..to.
void check_table(const bytes& file, const exported& e, const export_request& rq, std::uint64_t from,
                 std::uint64_t to) {
  ASSERT_EQ(e.outcome.status, 0) << e.outcome.message;
  const std::vector<sample_row> rows = all_rows(file);
  const auto lines = lines_of(file);
  ASSERT_EQ(rows.size(), lines.size());
  const std::vector<std::int64_t> days = days_of(rows);
  std::vector<double> elapsed(to - from + 1);
  elapsed_of_rows(rows.data() + from - 1, elapsed.size(), elapsed.data());

  const bool tabs = rq.format == export_format::tsv;
  const table_text table = parse_table(e.text, tabs);
  const std::vector<export_column> columns =
      rq.columns.empty() ? default_columns(!rq.date.empty()) : rq.columns;
  ASSERT_EQ(table.size(), to - from + 2) << column_list(columns);
  std::vector<std::string> header;
  for (const export_column c : columns)
    header.emplace_back(export_column_names[static_cast<int>(c)]);
  EXPECT_EQ(table[0], header);
  for (std::uint64_t s = from; s <= to; ++s) {
    const std::vector<std::string>& got = table[s - from + 1];
    const std::vector<std::string>& line = lines[s - 1];
    const sample_row& row = rows[s - 1];
    ASSERT_EQ(got.size(), columns.size()) << "sample " << s;
    const double want_elapsed = elapsed[s - from];
    for (std::size_t k = 0; k < columns.size(); ++k) {
      const std::string& field = got[k];
      switch (columns[k]) {
        case export_column::sample: EXPECT_EQ(field, std::to_string(s)); break;
        case export_column::timed: EXPECT_EQ(field, row.timed ? "1" : "0"); break;
        case export_column::time:
          EXPECT_EQ(field, row.timed ? std::to_string(days[s - 1]) + "/" + line[0] : "")
              << "sample " << s;
          break;
        case export_column::elapsed:
          if (std::isnan(want_elapsed)) {
            EXPECT_EQ(field, "") << "sample " << s;
          } else {
            ASSERT_FALSE(field.empty()) << "sample " << s;
            EXPECT_EQ(std::strtod(field.c_str(), nullptr), want_elapsed) << "sample " << s;
          }
          break;
        case export_column::datetime:
          EXPECT_EQ(field.empty(), rq.date.empty() || std::isnan(want_elapsed)) << "sample " << s;
          break;
        case export_column::v0: EXPECT_EQ(field, line[1]); break;
        case export_column::v1: EXPECT_EQ(field, line[2]); break;
        case export_column::v2: EXPECT_EQ(field, line[3]); break;
      }
    }
  }
}

// The formats and column sets every range is written in.
std::vector<export_request> requests() {
  std::vector<export_request> out;
  export_request csv;
  out.push_back(csv);
  export_request all;
  all.format = export_format::tsv;
  all.date = "2026-02-28";
  all.columns = {export_column::sample,  export_column::timed,    export_column::time,
                 export_column::elapsed, export_column::datetime, export_column::v0,
                 export_column::v1,      export_column::v2};
  out.push_back(all);
  export_request picked;
  picked.columns = {export_column::v2, export_column::elapsed, export_column::sample};
  out.push_back(picked);
  return out;
}

address parsed(const std::string& text) {
  address a;
  std::string error;
  EXPECT_TRUE(parse_address(text, a, error)) << text << ": " << error;
  return a;
}

void set_range(export_request& rq, const std::string& start, const std::string& end) {
  rq.start_given = start != "-";
  rq.end_given = end != "-";
  if (rq.start_given) rq.start = parsed(start);
  if (rq.end_given) rq.end = parsed(end);
}

// The lines of the table of addresses, each with its fields, but for malformed addresses.
std::vector<std::pair<std::string, std::vector<std::string>>> address_cases() {
  std::ifstream in(SAMPLEDUMP_ADDRESS_TABLE);
  std::vector<std::pair<std::string, std::vector<std::string>>> cases;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream row(line);
    for (std::string field; std::getline(row, field, '\t');) f.push_back(field);
    if (f[3] != "error" || f[4] != "malformed") cases.emplace_back(line, f);
  }
  return cases;
}

TEST(Export, TheTableOfAddressesInEveryFormatAndColumnSet) {
  int cases = 0;
  for (const auto& [line, f] : address_cases()) {
    const std::string path = std::string(SAMPLEDUMP_ADDRESS_DATA) + "/" + f[0];
    const std::string text = testing::read_file(path);
    const bytes file(text.begin(), text.end());
    const std::string copy = testing::write_temp_file(file, f[0]);
    for (export_request rq : requests()) {
      SCOPED_TRACE(line + " columns " + column_list(rq.columns));
      set_range(rq, f[1], f[2]);
      const exported e = run_export(copy, rq);
      if (f[3] == "error") {
        EXPECT_EQ(e.outcome.status, 1);
        EXPECT_NE(e.outcome.message.find(f[5]), std::string::npos) << e.outcome.message;
        EXPECT_FALSE(e.file_left);
      } else {
        check_table(file, e, rq, std::stoull(f[3]), std::stoull(f[4]));
        if (f[5] != "-") {
          EXPECT_NE(e.outcome.note.find(f[5]), std::string::npos);
        }
      }
      ++cases;
    }
  }
  EXPECT_GT(cases, 60);
}

TEST(Export, RangesOnEveryProfileAsTheResolverFindsThem) {
  for (const std::string& profile : testing::generator_profiles()) {
    const bytes file = testing::generate_recording(profile, 3, 256 * 1024);
    const std::string path = testing::write_temp_file(file, profile + ".km01");
    for (const auto& [start, end] :
         std::vector<std::pair<std::string, std::string>>{{"-", "-"},
                                                          {"100", "9000"},
                                                          {"+1", "+2.5"},
                                                          {"2/00:00", "-"},
                                                          {"40000", "-"},
                                                          {"+150", "+160"}}) {
      for (export_request rq : requests()) {
        SCOPED_TRACE(profile + " " + start + " " + end + " columns " + column_list(rq.columns));
        set_range(rq, start, end);
        range_result range;
        input_file input;
        ASSERT_TRUE(open_input(input, path.c_str()));
        const resolve_status status =
            resolve_range(file_source(input), rq.start_given ? &rq.start : nullptr,
                          rq.end_given ? &rq.end : nullptr, range);
        close_input(input);
        const exported e = run_export(path, rq);
        if (status != resolve_status::ok) {
          EXPECT_EQ(e.outcome.status, 1);
          EXPECT_NE(e.outcome.message.find(range.message), std::string::npos) << e.outcome.message;
          EXPECT_FALSE(e.file_left);
          continue;
        }
        if (start == "-" && end == "-" && lines_of(file).empty()) continue;
        check_table(file, e, rq, range.from, range.to);
      }
    }
  }
}

TEST(Export, DatetimeCountsDaysFromTheDateAcrossMidnightAndAMonthsEnd) {
  const std::string text = testing::read_file(std::string(SAMPLEDUMP_ADDRESS_DATA) + "/clock.km01");
  const std::string path = testing::write_temp_file(bytes(text.begin(), text.end()), "clock.km01");
  // Day 1 of the clock fixture is 23:59:55 onwards; day 2 starts at its midnight.
  const struct {
    const char* date;
    const char* day_one;
    const char* day_two;
  } cases[] = {{"2026-02-28", "2026-02-28", "2026-03-01"},
               {"2024-02-28", "2024-02-28", "2024-02-29"},
               {"2026-12-31", "2026-12-31", "2027-01-01"},
               {"2026-04-30", "2026-04-30", "2026-05-01"}};
  for (const auto& c : cases) {
    export_request rq;
    rq.date = c.date;
    rq.columns = {export_column::time, export_column::datetime};
    const exported e = run_export(path, rq);
    ASSERT_EQ(e.outcome.status, 0) << e.outcome.message;
    int timed = 0;
    for (const auto& row : parse_table(e.text, false)) {
      if (row[0].empty() || row[0] == "time") continue;
      ++timed;
      // "D/HH:MM:SS.ffff" and "YYYY-MM-DDTHH:MM:SS.ffff": the date by the day, the same time.
      const std::string day = row[0].substr(0, row[0].find('/'));
      EXPECT_EQ(row[1].substr(0, 10), day == "1" ? c.day_one : c.day_two)
          << c.date << " " << row[0];
      // A tick past 9999 (five digits) counts in whole seconds: the clock's time, not its text.
      const std::string clock_text = row[0].substr(row[0].find('/') + 1);
      if (clock_text.size() == 13) {
        EXPECT_EQ(row[1].substr(11), clock_text) << row[0];
      }
    }
    EXPECT_GT(timed, 30);
  }
}

// The envelope as a plain model: the rows from sample `from` in groups of n, each with its
// first row's elapsed seconds by the row clock and its values' least, largest and mean.
std::vector<envelope_row> model_envelope(const std::vector<sample_row>& rows, std::uint64_t from,
                                         std::uint64_t n) {
  std::vector<double> elapsed(rows.size() - from + 1);
  elapsed_of_rows(rows.data() + from - 1, elapsed.size(), elapsed.data());
  std::vector<envelope_row> model;
  for (std::uint64_t first = from; first <= rows.size(); first += n) {
    envelope_row r{};
    r.first_sample = first;
    r.samples = std::min<std::uint64_t>(n, rows.size() - first + 1);
    r.first_elapsed = elapsed[first - from];
    for (int ch = 0; ch < 3; ++ch) {
      int lo = 1000, hi = -1000;
      long long sum = 0;
      for (std::uint64_t s = first; s < first + r.samples; ++s) {
        const int v = ch == 0 ? rows[s - 1].v0 : ch == 1 ? rows[s - 1].v1 : rows[s - 1].v2;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        sum += v;
      }
      r.channels[ch] = {static_cast<std::int16_t>(lo), static_cast<std::int16_t>(hi),
                        static_cast<double>(sum) / static_cast<double>(r.samples)};
    }
    model.push_back(r);
  }
  return model;
}

TEST(Export, TheEnvelopeAsAPlainModelGroupsTheRows) {
  const bytes file = testing::generate_recording("mix", 7, 200 * 1024);
  const std::string path = testing::write_temp_file(file, "mix.km01");
  const std::vector<sample_row> rows = all_rows(file);
  const std::uint64_t from = 100;
  for (const std::uint64_t n :
       {std::uint64_t{1}, std::uint64_t{7}, std::uint64_t{4096}, std::uint64_t{1} << 40}) {
    export_request rq;
    rq.envelope = n;
    rq.start_given = true;
    rq.start = parsed(std::to_string(from));
    const exported e = run_export(path, rq);
    ASSERT_EQ(e.outcome.status, 0) << e.outcome.message;
    const table_text table = parse_table(e.text, false);
    ASSERT_EQ(table[0].size(), 12u);
    EXPECT_EQ(table[0][0], "first_sample");
    EXPECT_EQ(table[0][11], "v2_mean");
    const std::vector<envelope_row> model = model_envelope(rows, from, n);
    ASSERT_EQ(table.size(), model.size() + 1) << "n " << n;
    for (std::size_t k = 1; k < table.size(); ++k) {
      const envelope_row& m = model[k - 1];
      EXPECT_EQ(table[k][0], std::to_string(m.first_sample));
      EXPECT_EQ(table[k][1], std::to_string(m.samples));
      if (std::isnan(m.first_elapsed)) {
        EXPECT_EQ(table[k][2], "");
      } else {
        EXPECT_EQ(std::strtod(table[k][2].c_str(), nullptr), m.first_elapsed);
      }
      for (int ch = 0; ch < 3; ++ch) {
        EXPECT_EQ(table[k][3 + 3 * ch], std::to_string(m.channels[ch].min));
        EXPECT_EQ(table[k][4 + 3 * ch], std::to_string(m.channels[ch].max));
        EXPECT_EQ(std::strtod(table[k][5 + 3 * ch].c_str(), nullptr), m.channels[ch].mean);
      }
    }
  }
}

// The whole recording's envelope on one thread and on the pass at each chunk size, against the
// plain model and the one thread's first timed sample; returns the most chunks a pass made.
std::size_t expect_envelope_as_model(const bytes& file, const std::string& what,
                                     const std::vector<std::uint64_t>& widths,
                                     const std::vector<std::uint64_t>& chunk_sizes) {
  const std::string path = testing::write_temp_file(file, "envelope.km01");
  const std::vector<sample_row> rows = all_rows(file);
  std::size_t most_chunks = 0;
  for (const std::uint64_t n : widths) {
    std::string model;
    if (!rows.empty()) {
      const std::vector<envelope_row> m = model_envelope(rows, 1, n);
      append_envelope_rows(true, m.data(), m.size(), model);
    }
    parallel_options one;
    one.threads = 1;
    const testing::envelope_text want = testing::envelope_as_text(path, n, one);
    EXPECT_EQ(want.status, 0) << what;
    EXPECT_EQ(want.samples, rows.size()) << what;
    EXPECT_EQ(want.rows, model) << what << ", one thread, n " << n;
    for (const std::uint64_t size : chunk_sizes) {
      for (const unsigned threads : {2u, 8u}) {
        parallel_options p;
        p.threads = threads;
        set_chunk_size(p, size);
        const testing::envelope_text got = testing::envelope_as_text(path, n, p);
        const std::string name = what + ", n " + std::to_string(n) + ", chunks of " +
                                 std::to_string(size) + " on " + std::to_string(threads);
        EXPECT_EQ(got.status, 0) << name;
        EXPECT_EQ(got.samples, rows.size()) << name;
        EXPECT_EQ(got.first_time, want.first_time) << name;
        EXPECT_EQ(got.rows, model) << name;
        most_chunks = std::max(most_chunks, got.chunks);
      }
    }
  }
  return most_chunks;
}

TEST(Export, TheEnvelopeOnThreadsIsTheModelOnEveryProfile) {
  for (const std::string& profile : testing::generator_profiles()) {
    const std::size_t chunks = expect_envelope_as_model(
        testing::generate_recording(profile, 5, 160 * 1024), profile, {1, 7, 4096}, {97, 4000});
    EXPECT_GT(chunks, 100u) << profile;
  }
}

TEST(Export, TheEnvelopeOnThreadsIsTheModelOnTheClockFixtures) {
  for (const char* name : {"clock.km01", "untimed.km01", "untimed_start.km01"}) {
    const std::string text = testing::read_file(std::string(SAMPLEDUMP_ADDRESS_DATA) + "/" + name);
    const bytes file(text.begin(), text.end());
    const std::size_t chunks = expect_envelope_as_model(file, name, {1, 3, 50}, {16, 29, 200});
    // A file of untimed samples alone is one repeated tag, whose walks never join.
    if (std::string(name) == "clock.km01") {
      EXPECT_GT(chunks, 10u) << name;
    }
  }
}

// Chunk boundaries at every byte about C records, long untimed stretches and a day's end, and
// files cut short in every record kind: what a chunk must take from the walk before it (the
// offsets, its first sample's number) and what the fold must put in place (the untimed rows'
// spread across a boundary, the day).
TEST(Export, TheEnvelopeOnThreadsAtEveryBoundaryByte) {
  bytes file(header_magic, header_magic + sizeof header_magic);
  const auto add = [&](std::initializer_list<int> record) {
    for (const int b : record) file.push_back(static_cast<unsigned char>(b));
  };
  for (int round = 0; round < 6; ++round) {
    add({'A', 23, 59, 50 + round, 0, 0, 0x40, 0, 1, 2, 3});  // a timed sample before midnight
    for (int i = 0; i < 9; ++i) add({'a', i, -i & 0xFF, 2 * i});
    add({'C', 10 * round, 0xF0, 5});  // offsets
    add({'a', 100, 0x9C, 7});
    add({'g', 0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    add({'A', 0, 0, round, 0, 0, 0, 0, 4, 5, 6});  // after midnight: the next day
    for (int i = 0; i < 4; ++i) add({'a', 3 * i, 1, 0x80});
    add({'x'});  // a stray byte
  }
  ASSERT_EQ(all_rows(file).size(), 6u * 16);
  std::vector<std::uint64_t> sizes;
  for (std::uint64_t s = 24; s < 60; ++s) sizes.push_back(s);
  EXPECT_GT(expect_envelope_as_model(file, "crafted", {1, 5, 16}, sizes), 10u);
  for (std::size_t cut = file.size() - longest_record; cut < file.size(); ++cut)
    expect_envelope_as_model(bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)),
                             "cut at " + std::to_string(cut), {5}, {24, 31});
}

// The elapsed column is the shortest decimal that reads back as the same double, exactly as
// std::to_chars writes it, on the boundaries of its fast path (a few decimals, fixed against
// scientific, the ends of its magnitudes) and on values with no short decimal.
TEST(Export, ElapsedIsWrittenAsToCharsWritesIt) {
  std::vector<double> values{0,      1e-3,     0.00099, 0.0001,    1e5,        100000,    120000,
                             999999, 999999.5, 1e6,     1e6 + 0.5, 1.5e6,      0.1,       0.2 + 0.1,
                             -1.5,   -0.25,    -1e-3,   -100000,   12345.6789, 0.00390625};
  for (int k = -3000; k <= 3000; ++k) {
    values.push_back(k / 256.0);
    values.push_back(k * 0.0001);
    values.push_back(k * 1000.0);
    values.push_back(k * 0.1 + 0.05);
  }
  std::mt19937_64 random(9);
  for (int i = 0; i < 20000; ++i)
    values.push_back(std::ldexp(static_cast<double>(random() >> 11), -53) *
                     std::pow(10.0, static_cast<double>(random() % 14) - 5));
  text_layout layout;
  layout.columns = {export_column::elapsed};
  layout.tabs = true;
  for (const double v : values) {
    export_row row{};  // an untimed row: its elapsed seconds may be any double
    row.elapsed = v;
    std::string got;
    append_rows(layout, &row, 1, 0, got);
    char want[40];
    const std::string expected(want, std::to_chars(want, want + sizeof want, v).ptr);
    EXPECT_EQ(got, expected + "\n");
    // The page's build, without a floating-point to_chars, writes the same text.
    char portable[shortest_room];
    EXPECT_EQ(std::string(portable, put_double_by_digits(portable, v)), expected);
  }
  for (const double v : {1e-7, 1.5e-300, 5e-324, 1.7976931348623157e308, 1e21, 123456789012345680.0,
                         -0.0, 0.3, 2.0 / 3, 1e16, 12345678901234567.0}) {
    char portable[shortest_room];
    char want[40];
    EXPECT_EQ(std::string(portable, put_double_by_digits(portable, v)),
              std::string(want, std::to_chars(want, want + sizeof want, v).ptr));
  }
}

// put_ten_thousandths and put_seconds, which write every elapsed time, against std::to_chars:
// on whole ten-thousandths (a timed row's elapsed time, a difference of clock ticks) across
// the magnitudes and where fixed gives way to scientific; on untimed rows' spreads as the row
// clock forms them; on powers of two, where the neighbour below is nearer; and on any bits.
TEST(Export, SecondsAreWrittenAsToCharsWritesThem) {
  std::vector<double> values;
  for (std::int64_t u = -1000000; u <= 1000000; ++u)
    values.push_back(static_cast<double>(u) / 10000);
  // Each power of ten to 10^18, and its neighbours.
  std::vector<std::int64_t> tens;
  for (std::int64_t ten = 1; tens.size() < 18;) tens.push_back(ten *= 10);
  for (const std::int64_t ten : tens)
    for (std::int64_t j = -30; j <= 30; ++j) {
      values.push_back(static_cast<double>(ten + j) / 10000);
      values.push_back(static_cast<double>(ten + j));
    }
  std::mt19937_64 random(11);
  for (int i = 0; i < 200000; ++i) {
    const auto last =
        static_cast<double>(static_cast<std::int64_t>(random() % 4000000000) - 1000000000) / 10000;
    const double now =
        last + static_cast<double>(static_cast<std::int64_t>(random() % 40000) - 10000) / 10000;
    const auto n = static_cast<double>(1 + random() % 300);
    const double step = (now - last) / n;
    for (int k = 1; k < n; k += 13) values.push_back(last + step * k);
  }
  for (int e = -20; e <= 60; ++e)
    for (const double p : {std::ldexp(1.0, e), std::ldexp(1.0, e) * 10000}) {
      values.push_back(p);
      values.push_back(std::nextafter(p, 0.0));
      values.push_back(std::nextafter(p, 1e300));
    }
  for (int i = 0; i < 200000; ++i) {
    const double v = std::bit_cast<double>(random());
    if (std::isfinite(v)) values.push_back(v);
    values.push_back(
        std::ldexp(static_cast<double>(random() >> 11), -static_cast<int>(random() % 90)));
  }
  int wrong = 0;
  // A timed row's, from its count of ten-thousandths.
  std::vector<std::int64_t> ticks;
  for (std::int64_t u = -1000000; u <= 1000000; ++u) ticks.push_back(u);
  for (const std::int64_t ten : tens)
    for (std::int64_t j = -30; j <= 30; ++j) ticks.insert(ticks.end(), {ten + j, -ten - j});
  for (int i = 0; i < 100000; ++i) ticks.push_back(static_cast<std::int64_t>(random() >> 14));
  for (const std::int64_t u : ticks) {
    char got[seconds_room + shortest_room];
    char want[40];
    const std::string g(got, put_ten_thousandths(got, u));
    const double v = static_cast<double>(u) / 10000;
    const std::string w(want, std::to_chars(want, want + sizeof want, v).ptr);
    if (g != w && ++wrong <= 10) ADD_FAILURE() << u << " ten-thousandths: " << g << ", not " << w;
  }
  for (const double v : values) {
    char got[seconds_room + shortest_room];
    char want[40];
    const std::string g(got, put_seconds(got, v));
    const std::string w(want, std::to_chars(want, want + sizeof want, v).ptr);
    if (g != w && ++wrong <= 10) ADD_FAILURE() << "put_seconds gives " << g << ", to_chars " << w;
  }
  EXPECT_EQ(wrong, 0);
}

// The page writes a range's text in steps of any size: the same bytes as in one go.
TEST(Export, ARangeWrittenInPiecesIsTheSameText) {
  const bytes file = testing::generate_recording("realistic", 2, 256 * 1024);
  const std::vector<sample_row> rows = all_rows(file);
  text_layout layout;
  layout.columns = default_columns(true);
  layout.dated = true;
  std::string error;
  ASSERT_TRUE(parse_date("2026-03-01", layout.date_days, error));
  const auto write = [&](const std::vector<std::size_t>& steps) {
    export_clock clock;
    start_export_clock(clock, 1, timeline{}, true);
    pass_rows(clock, rows.data(), 500);
    std::string text;
    append_header(layout, text);
    std::vector<export_row> ready;
    std::size_t at = 500;
    for (std::size_t k = 0; at < rows.size(); ++k) {
      const std::size_t n = std::min(steps[k % steps.size()], rows.size() - at);
      take_rows(clock, rows.data() + at, n, ready);
      append_rows(layout, ready.data(), ready.size(), clock.first_place, text);
      ready.clear();
      at += n;
    }
    end_rows(clock, ready);
    append_rows(layout, ready.data(), ready.size(), clock.first_place, text);
    return text;
  };
  const std::string whole = write({rows.size()});
  std::mt19937 random(5);
  std::vector<std::size_t> steps;
  for (int i = 0; i < 50; ++i) steps.push_back(1 + random() % 300);
  EXPECT_EQ(write({1}), whole);
  EXPECT_EQ(write(steps), whole);
  EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), static_cast<long>(rows.size() - 500 + 1));
}

// The tables written on threads (export_parallel.h) against one thread, byte for byte, with
// blocks small enough to put a boundary between any two rows.

// requests(), and a table without elapsed seconds, whose untimed rows never wait for a timed
// one.
std::vector<export_request> threaded_requests() {
  std::vector<export_request> out = requests();
  export_request plain;
  plain.columns = {export_column::v1, export_column::time, export_column::sample};
  out.push_back(plain);
  return out;
}

// Threads, and rows a block: a boundary after every row, every few rows, and the default.
struct threading {
  unsigned threads;
  std::size_t block_rows;
};
constexpr threading threadings[] = {{2, 1}, {3, 2}, {8, 7}, {3, 0}};

// Each table of `input` over each range, on one thread and on each threading.
void expect_same_bytes(const std::string& input,
                       const std::vector<std::pair<std::string, std::string>>& ranges) {
  for (const auto& [start, end] : ranges) {
    for (export_request rq : threaded_requests()) {
      set_range(rq, start, end);
      const exported one = run_export(input, rq);
      for (const threading t : threadings) {
        SCOPED_TRACE(input + " " + start + " " + end + " format " +
                     std::to_string(static_cast<int>(rq.format)) + " columns " +
                     std::to_string(rq.columns.size()) + " threads " + std::to_string(t.threads) +
                     " block " + std::to_string(t.block_rows));
        rq.threads = t.threads;
        rq.block_rows = t.block_rows;
        const exported many = run_export(input, rq);
        EXPECT_EQ(many.outcome.status, one.outcome.status);
        EXPECT_EQ(many.outcome.message, one.outcome.message);
        EXPECT_EQ(many.outcome.note, one.outcome.note);
        EXPECT_EQ(many.file_left, one.file_left);
        EXPECT_TRUE(many.text == one.text)
            << "a table of " << many.text.size() << " bytes, not " << one.text.size();
      }
      rq.threads = 1;
    }
  }
}

TEST(ExportThreads, EveryProfileIsTheSameBytesAsOnOneThread) {
  for (const std::string& profile : testing::generator_profiles()) {
    const std::string path =
        testing::write_temp_file(testing::generate_recording(profile, 3, 24 * 1024), "rec.km01");
    expect_same_bytes(path, {{"-", "-"},
                             {"100", "900"},
                             {"+1", "+2.5"},
                             {"2/00:00", "-"},
                             {"40000", "-"}});  // past the end: an error, nothing left
  }
}

// The clock fixtures: midnight, a gap, a step back, untimed samples first, no timed sample;
// every range of the table of addresses, errors too.
TEST(ExportThreads, TheTableOfAddressesIsTheSameBytesAsOnOneThread) {
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> inputs;
  for (const auto& [line, f] : address_cases()) {
    if (inputs.empty() || inputs.back().first != f[0]) inputs.push_back({f[0], {{"-", "-"}}});
    inputs.back().second.emplace_back(f[1], f[2]);
  }
  ASSERT_GE(inputs.size(), 3u);
  for (const auto& [name, ranges] : inputs) {
    const std::string text = testing::read_file(std::string(SAMPLEDUMP_ADDRESS_DATA) + "/" + name);
    expect_same_bytes(testing::write_temp_file(bytes(text.begin(), text.end()), name), ranges);
  }
}

// A write that fails after `good` writes: what came before them is kept.
struct failing_output {
  std::size_t good = 0;
  std::size_t calls = 0;
  std::string text;
};

int failing_write(void* context, const char* data, std::size_t size) {
  auto& out = *static_cast<failing_output*>(context);
  if (out.calls++ >= out.good) return ENOSPC;
  out.text.append(data, size);
  return 0;
}

// Writes a realistic recording's rows through parallel_text, as the export does; returns the
// outcome of finish, or of the write that failed first.
int write_on_threads(const bytes& file, failing_output& out) {
  text_layout layout;
  layout.columns = default_columns(false);
  testing::memory_range range{file.data(), file.size()};
  auto in = std::make_unique<byte_stream>();
  open_stream(*in, testing::memory_source(range));
  EXPECT_TRUE(accept_header(*in));
  decoder_state state{};
  export_clock clock;
  start_export_clock(clock, 1, timeline{}, true);
  parallel_text text(layout, clock, failing_write, &out, 3, 50);
  for (;;) {
    sample_row* const rows = text.next_rows();
    if (!rows) return text.error();
    row_sink sink{rows, text.capacity(), 0};
    fill_rows(*in, state, sink);
    if (!text.take(0, 0, sink.len)) return text.error();
    if (in->eof) break;
  }
  return text.finish();
}

// SQLite's way: a failure at every write in turn, until the whole is written.
TEST(ExportThreads, AWriteThatFailsStopsTheRestAndSaysSo) {
  const bytes file = testing::generate_recording("realistic", 4, 8 * 1024);
  failing_output whole;
  whole.good = static_cast<std::size_t>(-1);
  ASSERT_EQ(write_on_threads(file, whole), 0);
  ASSERT_GT(whole.calls, 10u);
  for (std::size_t good = 0; good < whole.calls; ++good) {
    SCOPED_TRACE("a write failing after " + std::to_string(good));
    failing_output out;
    out.good = good;
    EXPECT_EQ(write_on_threads(file, out), ENOSPC);
    EXPECT_EQ(out.calls, good + 1);  // nothing is written after the failure
    EXPECT_EQ(whole.text.compare(0, out.text.size(), out.text), 0) << "not a prefix";
  }
}

}  // namespace
}  // namespace sampledump
