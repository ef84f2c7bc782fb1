// Ranges on the parallel record pass against the one-thread loop: the overview of a range (what
// sampledump-info prints of it), the events of a range and a range's resolution, with the same
// statuses, messages and notes, for addresses of every form, whatever the chunks.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "events/events_parallel.h"
#include "overview/overview_json.h"
#include "overview/overview_parallel.h"
#include "overview/range.h"
#include "parallel/pass_options.h"
#include "record/format.h"
#include "test_support.h"
#include "told_events.h"

namespace sampledump {
namespace {

using testing::bytes;
using testing::generate_recording;

// A range as the command line gives it: an empty end is none.
struct range_text {
  std::string from, to;
};

std::string shown(const range_text& r) { return "--from '" + r.from + "' --to '" + r.to + "'"; }

struct parsed_range {
  std::optional<address> from, to;
  const address* start() const { return from ? &*from : nullptr; }
  const address* end() const { return to ? &*to : nullptr; }
};

// The addresses, or none when one is no address.
std::optional<parsed_range> parse_or_none(const range_text& r) {
  parsed_range p;
  std::string error;
  for (auto [text, into] : {std::pair{&r.from, &p.from}, std::pair{&r.to, &p.to}}) {
    if (text->empty()) continue;
    address a;
    if (!parse_address(*text, a, error)) return std::nullopt;
    *into = a;
  }
  return p;
}

parsed_range parse(const range_text& r) {
  const std::optional<parsed_range> p = parse_or_none(r);
  EXPECT_TRUE(p) << shown(r);
  return p.value_or(parsed_range{});
}

std::string result_text(resolve_status status, const range_result& r) {
  return "resolved " + std::to_string(static_cast<int>(status)) + ' ' + std::to_string(r.from) +
         ' ' + std::to_string(r.to) + " '" + r.message + "' '" + r.note + "'";
}

// What sampledump-info finds of a range: its status, the range or why there is none, and the
// range's figures as JSON with its clock's faults.
std::string info_text(const std::string& path, const range_text& text,
                      const parallel_options& parallel) {
  const parsed_range p = parse(text);
  input_file file;
  EXPECT_TRUE(open_input(file, path.c_str()));
  range_resolver resolver;
  start_resolving(resolver, p.start(), p.end());
  overview_options options;
  options.resolver = &resolver;
  options.columns = 1;
  overview o;
  const overview_status status = overview_file_parallel(file, o, options, parallel);
  close_input(file);
  std::string s = "status " + std::to_string(static_cast<int>(status));
  if (status == overview_status::read_error && !range_known(resolver)) return s;
  range_result range;
  s += ' ' + result_text(finish_resolving(resolver, range), range) + ' ';
  if (range.status != resolve_status::ok) return s;
  append_range_json(s, "r", o, range.from, range.to);
  s += " faults " + std::to_string(o.step_backs) + ' ' + std::to_string(o.gaps);
  for (const clock_fault& e : o.events)
    s += " at " + std::to_string(e.sample) + ' ' + std::to_string(e.step) + ' ' +
         std::to_string(e.time.day);
  return s;
}

// What sampledump-find finds in a range: every event told, in order, and the counts.
std::string find_text(const std::string& path, const range_text& text, bool clock,
                      const parallel_options& parallel) {
  const parsed_range p = parse(text);
  run_query query;
  query.channel = 1;
  query.threshold = 10;
  query.hysteresis = 4;
  std::string out;
  event_options options;
  options.runs = &query;
  options.clock = clock;
  options.on_run = testing::tell_run_as_text;
  options.on_clock_fault = testing::tell_fault_as_text;
  options.on_first_timed = testing::tell_first_as_text;
  options.context = &out;
  range_resolver resolver;
  start_resolving(resolver, p.start(), p.end());
  options.range = &resolver;
  input_file file;
  EXPECT_TRUE(open_input(file, path.c_str()));
  event_counts counts;
  const events_status status = find_events_parallel(file, options, counts, parallel);
  close_input(file);
  range_result range;
  if (status == events_status::complete || range_known(resolver))
    out += result_text(finish_resolving(resolver, range), range);
  return out + " status " + std::to_string(static_cast<int>(status)) + " runs " +
         std::to_string(counts.runs) + " back " + std::to_string(counts.step_backs) + " gaps " +
         std::to_string(counts.gaps);
}

std::string resolve_text(const std::string& path, const range_text& text,
                         const parallel_options& parallel) {
  const parsed_range p = parse(text);
  input_file file;
  EXPECT_TRUE(open_input(file, path.c_str()));
  range_result range;
  const resolve_status status = resolve_range_parallel(file, p.start(), p.end(), parallel, range);
  close_input(file);
  return result_text(status, range);
}

parallel_options one_thread() {
  parallel_options p;
  p.threads = 1;
  return p;
}

parallel_options chunks_of(std::uint64_t size) {
  parallel_options p;
  p.threads = 3;
  set_chunk_size(p, size);
  return p;
}

// Each range on one thread and on the pass at each chunk size: the same text from each reader.
void expect_same(const std::string& path, const std::vector<range_text>& ranges,
                 const std::vector<std::uint64_t>& sizes, const std::string& what) {
  for (const range_text& r : ranges) {
    const std::string info = info_text(path, r, one_thread());
    const std::string find = find_text(path, r, true, one_thread());
    const std::string days_only = find_text(path, r, false, one_thread());
    const std::string resolved = resolve_text(path, r, one_thread());
    for (const std::uint64_t size : sizes) {
      const parallel_options p = chunks_of(size);
      const std::string where = what + ", " + shown(r) + ", chunks of " + std::to_string(size);
      EXPECT_EQ(info_text(path, r, p), info) << where;
      EXPECT_EQ(find_text(path, r, true, p), find) << where;
      EXPECT_EQ(find_text(path, r, false, p), days_only) << where << ", the days alone";
      EXPECT_EQ(resolve_text(path, r, p), resolved) << where;
    }
  }
}

std::string place_text(time_units position) {
  std::string out;
  append_place(out, position);
  return out;
}

// Ranges of every form over a recording: sample numbers, elapsed seconds, times of day with and
// without their day, starts in the clock's gaps and just after its steps back, ends past the
// last sample and before the start.
std::vector<range_text> ranges_of(const std::string& path) {
  input_file file;
  EXPECT_TRUE(open_input(file, path.c_str()));
  overview o;
  overview_options options;
  options.most_events = 20;
  overview_file(file_source(file), o, options);
  close_input(file);
  const std::uint64_t n = o.samples;
  const auto number = [](std::uint64_t k) { return std::to_string(k); };
  std::vector<range_text> r = {
      {number(n / 3), ""}, {number(n / 2), number(n / 2 + 150)}, {number(n - 3), number(n)},
      {number(n + 1), ""}, {number(n / 2), number(n / 3)},       {"", number(n / 4)}};
  if (o.clock.timed == 0) return r;
  const time_units first = o.clock.first;
  const time_units span = elapsed(o);
  const auto at = [&](double share) {
    return first + static_cast<time_units>(std::llround(share * static_cast<double>(span)));
  };
  const auto seconds = [&](double share) {
    const time_units t = at(share) - first;
    std::string fraction = std::to_string(t % units_per_second);
    return "+" + std::to_string(t / units_per_second) + "." +
           std::string(4 - fraction.size(), '0') + fraction;
  };
  r.insert(r.end(), {{seconds(0.6), ""},
                     {seconds(0.45), seconds(0.47)},
                     {place_text(at(0.8)), place_text(at(0.81))},
                     {place_text(at(0.3)), number(n - 2)},
                     {place_text(at(0.7)).substr(place_text(at(0.7)).find('/') + 1), ""},
                     {seconds(1.5), ""},
                     {place_text(at(0.9)), place_text(at(0.2))}});
  for (const clock_fault& e : o.events) {
    const time_units after = place_of(e.time);
    // Inside a gap, which the range starts after; or between a step back's two times.
    const time_units inside = after - e.step / 2;
    r.push_back({place_text(inside), place_text(after + std::abs(e.step))});
  }
  return r;
}

std::string write_bytes(const bytes& content) { return testing::write_temp_file(content); }

TEST(ParallelRange, EveryProfileAgreesWithOneThread) {
  for (const std::string& profile : testing::generator_profiles()) {
    const std::string path = write_bytes(generate_recording(profile, 9, 160 * 1024));
    expect_same(path, ranges_of(path), {1500, 40000}, profile);
  }
}

TEST(ParallelRange, ChunkBoundaryAtEveryByteNearTheStart) {
  // Boundaries a byte apart, on the records about a range's start and its clock.
  for (const std::string profile : {"mix", "realistic"}) {
    const std::string path = write_bytes(generate_recording(profile, 4, 12 * 1024));
    const std::vector<range_text> all = ranges_of(path);
    std::vector<std::uint64_t> sizes;
    for (std::uint64_t s = 400; s < 430; ++s) sizes.push_back(s);
    expect_same(path, {all[1], all[7], all[8]}, sizes, profile);
  }
}

TEST(ParallelRange, AddressTableAgreesWithOneThread) {
  // The fixtures' table of addresses, on chunks of a few records each.
  std::ifstream table(SAMPLEDUMP_ADDRESS_TABLE);
  std::string line;
  std::vector<std::pair<std::string, range_text>> rows;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string recording, from, to;
    std::getline(fields, recording, '\t');
    std::getline(fields, from, '\t');
    std::getline(fields, to, '\t');
    const range_text range{from == "-" ? "" : from, to == "-" ? "" : to};
    if (parse_or_none(range)) rows.push_back({recording, range});
  }
  ASSERT_GT(rows.size(), 20u);
  for (const auto& [recording, range] : rows) {
    const std::string path = std::string(SAMPLEDUMP_ADDRESS_DATA) + "/" + recording;
    expect_same(path, {range}, {8, 13, 40}, recording);
  }
}

TEST(ParallelRange, LateStartSkipsTheChunksBeforeIt) {
  const std::string path = write_bytes(generate_recording("realistic", 3, 400 * 1024));
  input_file file;
  ASSERT_TRUE(open_input(file, path.c_str()));
  for (const range_text& r : {range_text{"90000", ""}, range_text{"+1300", "+1302"}}) {
    const parsed_range p = parse(r);
    range_resolver resolver;
    start_resolving(resolver, p.start(), p.end());
    range_entry entry;
    ASSERT_TRUE(locate_range_start(file, resolver, chunks_of(4096), entry)) << shown(r);
    EXPECT_GT(entry.at.offset, 200 * 1024u) << shown(r);
    EXPECT_GT(entry.at.samples, 0u) << shown(r);
  }
  close_input(file);
}

TEST(ParallelRange, HostileFilesKeepTheOneThreadLoop) {
  for (const std::string pattern : {"a", "aC"}) {
    bytes file(header_magic, header_magic + sizeof header_magic);
    while (file.size() < 32 * 1024) file.insert(file.end(), pattern.begin(), pattern.end());
    const std::string path = write_bytes(file);
    expect_same(path, {{"100", "200"}, {"3000", ""}, {"+1", ""}}, {97, 4096}, pattern);
  }
}

}  // namespace
}  // namespace sampledump
