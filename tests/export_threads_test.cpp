// CSV and TSV written on threads (export/export_parallel.h) against one thread, byte for byte:
// every generator profile and the clock fixtures, ranges, column sets and both formats, with
// blocks small enough to put a boundary between any two rows; and a write that fails at any
// point stops the rest and says so.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "export/export_file.h"
#include "export/export_parallel.h"
#include "record/header.h"
#include "sinks/row_sink.h"
#include "test_support.h"

namespace sampledump {
namespace {

using testing::bytes;

struct written {
  export_outcome outcome;
  std::string text;
  bool file_left = false;
};

written export_to_file(const std::string& input, export_request rq) {
  rq.input = input;
  rq.output = input.substr(0, input.rfind('/')) + "/out.table";
  rq.force = true;
  std::remove(rq.output.c_str());
  written w;
  w.outcome = export_recording(rq);
  w.text = testing::read_file(rq.output);
  w.file_left = std::ifstream(rq.output).good();
  return w;
}

// The formats and column sets: the default CSV; TSV with every column and a date; a few
// columns without elapsed seconds, whose untimed rows never wait for a timed one.
std::vector<export_request> tables() {
  export_request csv;
  export_request all;
  all.format = export_format::tsv;
  all.date = "2026-02-28";
  all.columns = {export_column::sample,  export_column::timed,    export_column::time,
                 export_column::elapsed, export_column::datetime, export_column::v0,
                 export_column::v1,      export_column::v2};
  export_request plain;
  plain.columns = {export_column::v1, export_column::time, export_column::sample};
  return {csv, all, plain};
}

void set_range(export_request& rq, const std::string& start, const std::string& end) {
  std::string error;
  rq.start_given = start != "-";
  rq.end_given = end != "-";
  if (rq.start_given) {
    ASSERT_TRUE(parse_address(start, rq.start, error)) << error;
  }
  if (rq.end_given) {
    ASSERT_TRUE(parse_address(end, rq.end, error)) << error;
  }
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
    for (export_request rq : tables()) {
      set_range(rq, start, end);
      const written one = export_to_file(input, rq);
      for (const threading t : threadings) {
        SCOPED_TRACE(input + " " + start + " " + end + " format " +
                     std::to_string(static_cast<int>(rq.format)) + " columns " +
                     std::to_string(rq.columns.size()) + " threads " + std::to_string(t.threads) +
                     " block " + std::to_string(t.block_rows));
        rq.threads = t.threads;
        rq.block_rows = t.block_rows;
        const written many = export_to_file(input, rq);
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
  std::ifstream table(SAMPLEDUMP_ADDRESS_TABLE);
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> inputs;
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream row(line);
    for (std::string field; std::getline(row, field, '\t');) f.push_back(field);
    if (f[3] == "error" && f[4] == "malformed") continue;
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
