// The events over the parallel record pass against the one-thread find: every run and clock
// fault told, and the recording's first timed sample, in the same order, and the same counts,
// whatever the chunks.
#include "events/events_parallel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parallel/pass_options.h"
#include "record/format.h"
#include "test_support.h"
#include "told_events.h"

namespace sampledump {
namespace {

using testing::bytes;
using testing::generate_recording;

// The find's output on `path` with `parallel`: events told (unless only counted) and counts.
std::string find_text(const std::string& path, const run_query& query, bool clock, bool count,
                      const parallel_options& parallel, events_pass_report* report = nullptr) {
  std::string out;
  event_options options;
  options.runs = &query;
  options.clock = clock;
  options.on_run = count ? nullptr : testing::tell_run_as_text;
  options.on_clock_fault = count ? nullptr : testing::tell_fault_as_text;
  options.on_first_timed = count ? nullptr : testing::tell_first_as_text;
  options.context = &out;
  input_file file;
  EXPECT_TRUE(open_input(file, path.c_str()));
  event_counts counts;
  const events_status status = find_events_parallel(file, options, counts, parallel, report);
  close_input(file);
  return out + "status " + std::to_string(static_cast<int>(status)) + " samples " +
         std::to_string(counts.samples) + " runs " + std::to_string(counts.runs) + " back " +
         std::to_string(counts.step_backs) + " gaps " + std::to_string(counts.gaps);
}

// Queries that find many short runs, a few long ones with hysteresis, and both sides.
std::vector<run_query> queries() {
  std::vector<run_query> q(3);
  q[0].channel = 0;
  q[0].threshold = 20;
  q[1].channel = 1;
  q[1].condition = run_condition::below;
  q[1].threshold = -30;
  q[1].hysteresis = 15;
  q[1].least_samples = 3;
  q[2].channel = 2;
  q[2].condition = run_condition::outside;
  q[2].low = -40;
  q[2].high = 40;
  q[2].hysteresis = 5;
  return q;
}

// The one-thread find and the pass's at each chunk size agree, for every query (or the first
// two), with the clock's faults and without, told and counted.
void expect_same(const std::string& path, const std::vector<std::uint64_t>& sizes,
                 const std::string& what, std::size_t* chunks = nullptr, bool every = true,
                 std::size_t most_held = parallel_options{}.most_held) {
  parallel_options one;
  one.threads = 1;
  const std::vector<run_query> qs = queries();
  for (std::size_t qi = 0; qi < qs.size(); ++qi) {
    for (const bool clock : {true, false}) {
      for (const bool count : {false, true}) {
        if ((count && qi) || (!every && (qi > 1 || clock == (qi == 1) || count))) continue;
        const std::string want = find_text(path, qs[qi], clock, count, one);
        for (const std::uint64_t size : sizes) {
          parallel_options p;
          p.threads = 3;
          set_chunk_size(p, size);
          p.most_held = most_held;
          events_pass_report report;
          EXPECT_EQ(find_text(path, qs[qi], clock, count, p, &report), want)
              << what << ", query " << qi << (clock ? ", clock" : "") << (count ? ", counted" : "")
              << ", chunks of " << size;
          if (chunks) *chunks = std::max(*chunks, report.chunks);
        }
      }
    }
  }
}

std::string write_bytes(const bytes& content) { return testing::write_temp_file(content); }

TEST(ParallelFind, EveryProfileAgreesWithOneThread) {
  for (const std::string& profile : testing::generator_profiles()) {
    std::size_t chunks = 0;
    expect_same(write_bytes(generate_recording(profile, 4, 200 * 1024)), {97, 1500, 40000}, profile,
                &chunks);
    EXPECT_GT(chunks, 100u) << profile;
  }
}

TEST(ParallelFind, LargeChunksTakeTheirOffsetsFromNearTheirEnd) {
  // Chunks of more than 128 KiB look for the C record in force at the next chunk's start in
  // the last 64 KiB first: where the faulty profile changes its offsets every few KiB, and the
  // realistic one about once in 4 MiB, so that most chunks are walked whole.
  // Chunks too large to be held in memory are walked and found from the file.
  for (const std::string profile : {"faulty", "realistic"}) {
    const std::string path = write_bytes(generate_recording(profile, 8, 3 * 1024 * 1024));
    expect_same(path, {300 * 1024}, profile, nullptr, false);
    expect_same(path, {300 * 1024}, profile + ", from the file", nullptr, false, 64 * 1024);
  }
}

TEST(ParallelFind, ChunkBoundaryAtEveryByte) {
  for (const std::string profile : {"mix", "faulty", "realistic", "noisy"}) {
    const bytes file = generate_recording(profile, 6, 12 * 1024);
    std::vector<std::uint64_t> sizes;
    for (std::uint64_t s = 500; s < 540; ++s) sizes.push_back(s);
    // The first query with the clock's faults, the second with the days alone.
    expect_same(write_bytes(file), sizes, profile, nullptr, false);
    for (std::size_t cut = file.size() - longest_record; cut < file.size(); ++cut)
      expect_same(write_bytes(bytes(file.begin(), file.begin() + cut)), {300},
                  profile + " cut at " + std::to_string(cut), nullptr, false);
  }
}

TEST(ParallelFind, FixturesAndHostileFilesAgree) {
  std::vector<std::string> paths;
  for (const char* name : {"clock.km01", "untimed.km01", "untimed_start.km01"})
    paths.push_back(std::string(SAMPLEDUMP_ADDRESS_DATA) + "/" + name);
  for (const std::string pattern : {"a", "C", "aC"}) {
    bytes file(header_magic, header_magic + sizeof header_magic);
    while (file.size() < 16 * 1024) file.insert(file.end(), pattern.begin(), pattern.end());
    paths.push_back(write_bytes(file));
  }
  for (const std::string& path : paths) {
    expect_same(path, {16, 29, 200}, path);
    // A chunk that runs on through those that did not join, too large to be held.
    expect_same(path, {200}, path + ", from the file", nullptr, false, 1024);
  }
}

}  // namespace
}  // namespace sampledump
