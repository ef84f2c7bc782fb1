// Fuzz target: the parallel record pass against the one-thread loop. Each input is a whole
// recording, header included; its last two bytes choose the chunk size (1 to 512 bytes), the
// threads (1 to 4), how far the walks may run before they must join, how many bytes of a
// chunk's clock the fold checks and, now and then, the largest chunk held in memory; its third
// byte from the end a run query, its fourth and fifth a piece to cut, its sixth and seventh a
// range by sample number or by time, and its eighth the export envelope's width. The
// overview's every figure, every event the find tells, in order, with its counts, the cut's
// piece and report, a range's resolution, figures and events, the envelope's rows, and the
// rows with their elapsed seconds decoded block by block (src/parallel/blocks.h, blocks of the
// chunk size) must be the same; any difference prints both and aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cut_as_text.h"
#include "envelope_as_text.h"
#include "events/events_parallel.h"
#include "overview/overview_json.h"
#include "overview/overview_parallel.h"
#include "parallel/blocks.h"
#include "platform/streams.h"
#include "record/byte_stream.h"
#include "sinks/row_sink.h"
#include "told_events.h"

namespace {

using namespace sampledump;

// The figures, the JSON's and the clock's, as text.
std::string figures(const overview& o, overview_status status) {
  std::string s = std::to_string(static_cast<int>(status)) + ' ';
  append_overview_json(s, "f", o);
  s += ' ' + std::to_string(o.clock.steady) + ' ' + std::to_string(o.clock.usual) + ' ' +
       std::to_string(o.first_stray) + ' ' + std::to_string(o.last_time.elapsed);
  for (const channel_stats& c : o.channels) s += ' ' + std::to_string(c.squares);
  return s;
}

std::string pass(const std::string& path, const parallel_options& parallel) {
  input_file file;
  if (!open_input(file, path.c_str())) std::abort();
  overview o;
  overview_options options;
  options.most_events = 7;
  const overview_status status = overview_file_parallel(file, o, options, parallel);
  close_input(file);
  return figures(o, status);
}

// Every event the find tells, and its counts.
std::string find(const std::string& path, const run_query& query, const parallel_options& p) {
  std::string told;
  event_options options;
  options.runs = &query;
  options.clock = true;
  options.on_run = testing::tell_run_as_text;
  options.on_clock_fault = testing::tell_fault_as_text;
  options.context = &told;
  input_file file;
  if (!open_input(file, path.c_str())) std::abort();
  event_counts counts;
  const events_status status = find_events_parallel(file, options, counts, p);
  close_input(file);
  return told + std::to_string(static_cast<int>(status)) + ' ' + std::to_string(counts.samples) +
         ' ' + std::to_string(counts.runs) + ' ' + std::to_string(counts.step_backs) + ' ' +
         std::to_string(counts.gaps);
}

// Appends the rows that the records from `from` to `to` make, read with the offsets `offset`.
void decode_rows(const input_file& file, std::uint64_t from, std::uint64_t to,
                 const std::int8_t (&offset)[3], std::vector<sample_row>& rows) {
  input_range range{&file, from, to};
  byte_stream in;
  open_stream(in, range_source(range), from);
  decoder_state state;
  std::memcpy(state.offset, offset, sizeof offset);
  sample_row block[256];
  for (;;) {
    row_sink out{block, 256, 0};
    if (fill_rows(in, state, out)) std::abort();
    rows.insert(rows.end(), block, block + out.len);
    if (out.len < out.capacity) return;
  }
}

// The rows of the records past the first four bytes and their elapsed seconds, as text: from
// one loop over them all, or block by block from the blocks' plans, their joins' walks bounded by
// `bound`.
std::string rows_as_text(const std::string& path, std::uint64_t block_size, std::size_t bound) {
  input_file file;
  if (!open_input(file, path.c_str())) std::abort();
  const auto size = static_cast<std::uint64_t>(input_size(file));
  std::vector<sample_row> rows;
  std::vector<double> elapsed;
  if (block_size == 0) {
    if (size > 4) decode_rows(file, 4, size, {0, 0, 0}, rows);
    elapsed.resize(rows.size());
    elapsed_of_rows(rows.data(), rows.size(), elapsed.data());
  } else {
    std::vector<block_summary> summaries;
    for (std::uint64_t k = 0; k < block_count(size, block_size); ++k)
      summaries.push_back(summarize_block(file, size, 4, block_size, k, bound));
    for (const block_plan& p : plan_blocks(summaries)) {
      if (!p.live) continue;
      const std::size_t first = rows.size();
      decode_rows(file, p.start, p.end, p.offset, rows);
      if (rows.size() - first != p.rows || first != p.first_row) return "rows miscounted";
      elapsed.resize(rows.size());
      elapsed_of_stretch(rows.data() + first, p.rows, p.clock, elapsed.data() + first);
    }
  }
  close_input(file);
  std::string text;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const sample_row& r = rows[i];
    std::uint64_t bits;
    std::memcpy(&bits, &elapsed[i], sizeof bits);
    text += std::to_string(r.timed) + ' ' + std::to_string(r.hour) + ':' +
            std::to_string(r.minute) + ':' + std::to_string(r.second) + '.' +
            std::to_string(r.subsecond) + ' ' + std::to_string(r.v0) + ' ' + std::to_string(r.v1) +
            ' ' + std::to_string(r.v2) + ' ' + std::to_string(bits) + '\n';
  }
  return text;
}

// What sampledump-info and sampledump-find find of the range `start` to `end`: the range or why
// there is none, the range's figures and the events in it.
std::string in_range(const std::string& path, const address& start, const address* end,
                     const run_query& query, const parallel_options& p) {
  std::string s;
  for (const bool events : {false, true}) {
    range_resolver resolver;
    start_resolving(resolver, &start, end);
    input_file file;
    if (!open_input(file, path.c_str())) std::abort();
    overview o;
    overview_options options;
    options.resolver = &resolver;
    options.columns = 1;
    event_options find_options;
    find_options.runs = &query;
    find_options.clock = true;
    find_options.on_run = testing::tell_run_as_text;
    find_options.on_clock_fault = testing::tell_fault_as_text;
    find_options.context = &s;
    find_options.range = &resolver;
    event_counts counts;
    const int status = events
                           ? static_cast<int>(find_events_parallel(file, find_options, counts, p))
                           : static_cast<int>(overview_file_parallel(file, o, options, p));
    close_input(file);
    range_result range;
    s += " status " + std::to_string(status);
    if (status != 0 && !range_known(resolver)) continue;
    s += ' ' + std::to_string(static_cast<int>(finish_resolving(resolver, range))) + ' ' +
         std::to_string(range.from) + ' ' + std::to_string(range.to) + ' ' + range.message + ' ' +
         range.note + ' ';
    if (events)
      s += std::to_string(counts.runs) + ' ' + std::to_string(counts.step_backs) + ' ' +
           std::to_string(counts.gaps);
    else if (range.status == resolve_status::ok)
      append_range_json(s, "f", o, range.from, range.to);
  }
  return s;
}

const std::string& scratch_path() {
  static const std::string path = [] {
    std::random_device random;
    return (std::filesystem::temp_directory_path() /
            ("sampledump_parallel_fuzz_" + std::to_string(random())))
        .string();
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = scratch_path();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const auto byte = [&](std::size_t back) { return size > back ? data[size - 1 - back] : 0; };
  parallel_options one;
  one.threads = 1;
  parallel_options many;
  many.threads = 1 + byte(0) % 4;
  many.chunk_size = 1 + (byte(1) | (byte(0) & 0x80) << 1);
  many.join_bound = 23 + byte(0) / 4 % 32 * 8;
  many.settle_bytes = byte(1) % 64;
  // Now and then chunks too large to hold, walked and decoded from the file.
  if (byte(1) % 8 == 0) many.most_held = byte(0) % 64;
  const std::string want = pass(path, one);
  const std::string got = pass(path, many);
  if (got != want) {
    std::fprintf(stderr, "one thread:\n%s\nchunks of %llu on %u threads:\n%s\n", want.c_str(),
                 static_cast<unsigned long long>(many.chunk_size), many.threads, got.c_str());
    std::abort();
  }
  run_query query;
  query.channel = byte(2) % 3;
  query.condition = static_cast<run_condition>(byte(2) / 3 % 3);
  query.threshold = static_cast<std::int8_t>(byte(2)) / 2;
  query.low = -query.threshold;
  query.high = query.low + byte(2) % 64;
  query.hysteresis = byte(2) / 64 * 5;
  const std::string want_events = find(path, query, one);
  const std::string got_events = find(path, query, many);
  if (got_events != want_events) {
    std::fprintf(stderr, "one thread's find:\n%s\nchunks of %llu on %u threads:\n%s\n",
                 want_events.c_str(), static_cast<unsigned long long>(many.chunk_size),
                 many.threads, got_events.c_str());
    std::abort();
  }
  const std::uint64_t from = 1 + byte(3) % 32;
  const std::uint64_t to = byte(4) ? from + byte(4) % 128 : UINT64_MAX;
  if (many.threads == 1) many.threads = 2;  // the cut takes the pass on two threads or more
  const std::string want_piece = testing::cut_as_text(path, from, to, one);
  const std::string got_piece = testing::cut_as_text(path, from, to, many);
  if (got_piece != want_piece) {
    std::fprintf(stderr,
                 "one thread's cut of %llu to %llu:\n%s\nchunks of %llu on %u threads:\n%s\n",
                 static_cast<unsigned long long>(from), static_cast<unsigned long long>(to),
                 want_piece.c_str(), static_cast<unsigned long long>(many.chunk_size), many.threads,
                 got_piece.c_str());
    std::abort();
  }
  const std::uint64_t width = 1 + byte(7) % 64;
  const testing::envelope_text want_rows = testing::envelope_as_text(path, width, one);
  const testing::envelope_text got_rows = testing::envelope_as_text(path, width, many);
  if (got_rows.rows != want_rows.rows || got_rows.status != want_rows.status ||
      got_rows.samples != want_rows.samples || got_rows.first_time != want_rows.first_time) {
    std::fprintf(stderr,
                 "one thread's envelope of %llu (status %d, %llu samples, first %s):\n%s\n"
                 "chunks of %llu on %u threads (status %d, %llu samples, first %s):\n%s\n",
                 static_cast<unsigned long long>(width), want_rows.status,
                 static_cast<unsigned long long>(want_rows.samples), want_rows.first_time.c_str(),
                 want_rows.rows.c_str(), static_cast<unsigned long long>(many.chunk_size),
                 many.threads, got_rows.status, static_cast<unsigned long long>(got_rows.samples),
                 got_rows.first_time.c_str(), got_rows.rows.c_str());
    std::abort();
  }
  const std::string want_blocks = rows_as_text(path, 0, 0);
  const std::string got_blocks = rows_as_text(path, many.chunk_size, many.join_bound);
  if (got_blocks != want_blocks) {
    std::fprintf(stderr, "one loop's rows:\n%s\nblocks of %llu:\n%s\n", want_blocks.c_str(),
                 static_cast<unsigned long long>(many.chunk_size), got_blocks.c_str());
    std::abort();
  }
  // A start by sample number, or seconds after the first timed sample, and an end of either
  // kind or none.
  const auto address_of = [](std::uint8_t kind, std::uint8_t value) {
    address a;
    if (kind % 2 == 0) {
      a.sample = 1 + value;
    } else {
      a.kind = address_kind::elapsed;
      a.time = time_units{value} * units_per_second / 16;
    }
    return a;
  };
  const address start = address_of(byte(6), byte(5));
  const address end = address_of(byte(6) / 2, static_cast<std::uint8_t>(byte(5) + byte(6) / 8));
  const address* const end_given = byte(6) % 8 < 4 ? &end : nullptr;
  const std::string want_range = in_range(path, start, end_given, query, one);
  const std::string got_range = in_range(path, start, end_given, query, many);
  if (got_range != want_range) {
    std::fprintf(stderr, "one thread's range:\n%s\nchunks of %llu on %u threads:\n%s\n",
                 want_range.c_str(), static_cast<unsigned long long>(many.chunk_size), many.threads,
                 got_range.c_str());
    std::abort();
  }
  std::filesystem::remove(path);
  return 0;
}
