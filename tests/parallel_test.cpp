// The parallel record pass against the one-thread loop: every figure of the overview the same,
// bit for bit, whatever the chunks, on every profile, the fixtures, files cut short and files
// built so that no two walks join.
#include "overview/overview_parallel.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "overview/overview_json.h"
#include "parallel/pass_options.h"
#include "record/format.h"
#include "test_support.h"

namespace sampledump {
namespace {

using testing::bytes;
using testing::generate_recording;

// Every figure of an overview as text: its JSON, and what the JSON leaves out.
std::string figures(const overview& o) {
  std::string s;
  append_overview_json(s, "r", o);
  const timeline& c = o.clock;
  s += " clock " + std::to_string(c.timed) + ' ' + std::to_string(c.last_sample) + ' ' +
       std::to_string(c.first) + ' ' + std::to_string(c.last) + ' ' + std::to_string(c.next_days) +
       ' ' + std::to_string(c.steady) + ' ' + std::to_string(std::bit_cast<std::uint64_t>(c.usual));
  for (const timed_mark& m : {o.first_time, o.last_time})
    s += " mark " + std::to_string(m.sample) + ' ' + std::to_string(time_of_day(m.reading)) + ' ' +
         std::to_string(m.elapsed);
  for (const clock_fault& e : o.events)
    s += " event " + std::to_string(e.sample) + ' ' + std::to_string(int(e.kind)) + ' ' +
         std::to_string(e.step) + ' ' + std::to_string(e.time.day) + ' ' +
         std::to_string(time_of_day(e.time.reading));
  s += " stray " + std::to_string(o.first_stray) + " bytes " + std::to_string(o.bytes);
  for (const channel_stats& ch : o.channels) s += " squares " + std::to_string(ch.squares);
  return s;
}

struct pass_result {
  std::string figures;
  overview_status status;
  pass_report report;
};

pass_result run_pass(const std::string& path, const parallel_options& parallel,
                     std::size_t most_events = 100) {
  input_file file;
  EXPECT_TRUE(open_input(file, path.c_str())) << path;
  overview o;
  overview_options options;
  options.most_events = most_events;
  pass_result r;
  r.status = overview_file_parallel(file, o, options, parallel, &r.report);
  close_input(file);
  r.figures = figures(o);
  return r;
}

// Chunks of `bytes`; a chunk's clock checked over `settle` bytes, or a quarter of a chunk.
parallel_options chunks_of(std::uint64_t bytes, std::optional<std::uint64_t> settle = {}) {
  parallel_options p;
  p.threads = 3;
  set_chunk_size(p, bytes);
  if (settle) p.settle_bytes = *settle;
  return p;
}

// The one-thread figures of `path`, and the pass's with each of `sizes` as its chunk size,
// compared; returns the reports.
std::vector<pass_report> expect_same(const std::string& path,
                                     const std::vector<std::uint64_t>& sizes,
                                     const std::string& what, std::size_t most_events = 100,
                                     std::optional<std::uint64_t> settle = {}) {
  parallel_options one;
  one.threads = 1;
  const pass_result want = run_pass(path, one, most_events);
  EXPECT_EQ(want.report.chunks, 1u);
  std::vector<pass_report> reports;
  for (const std::uint64_t size : sizes) {
    const pass_result got = run_pass(path, chunks_of(size, settle), most_events);
    EXPECT_EQ(got.status, want.status) << what << ", chunks of " << size;
    EXPECT_EQ(got.figures, want.figures) << what << ", chunks of " << size;
    reports.push_back(got.report);
  }
  return reports;
}

std::string write_bytes(const bytes& content, const std::string& name = "rec.km01") {
  return testing::write_temp_file(content, name);
}

TEST(ParallelPass, EveryProfileAgreesWithOneThread) {
  for (const std::string& profile : testing::generator_profiles()) {
    const std::string path = write_bytes(generate_recording(profile, 7, 300 * 1024));
    const auto reports = expect_same(path, {250, 4099, 65536}, profile);
    // Chunks of 4 KiB and more join on every profile: the pass really splits.
    EXPECT_GT(reports[1].chunks, 50u) << profile;
    EXPECT_GT(reports[2].chunks, 2u) << profile;
    // With few events kept, the counting path of the clock takes the rest.
    expect_same(path, {4099}, profile + ", 3 events kept", 3);
  }
}

TEST(ParallelPass, ChunkBoundaryAtEveryByte) {
  // Chunk sizes a byte apart move the k-th boundary k bytes: over 70 sizes, boundaries fall on
  // every byte of many records of every kind, C records and clock faults among them.
  for (const std::string profile : {"mix", "faulty", "realistic"}) {
    const bytes file = generate_recording(profile, 3, 24 * 1024);
    const std::string path = write_bytes(file);
    std::vector<std::uint64_t> sizes;
    for (std::uint64_t s = 700; s < 770; ++s) sizes.push_back(s);
    expect_same(path, sizes, profile);
    // Cut at every byte near the end, which a chunk's records then run into.
    for (std::size_t cut = file.size() - 2 * longest_record; cut < file.size(); ++cut)
      expect_same(write_bytes(bytes(file.begin(), file.begin() + cut)), {700, 733},
                  profile + " cut at " + std::to_string(cut));
  }
}

TEST(ParallelPass, RecordCutByTheEndReadsTheStateBeforeIt) {
  // Untimed samples, so that the clocks of every chunk agree at once and a chunk's figures are
  // taken without a stretch gathered again; the last record, cut short, keeps two samples of
  // the one before, which a chunk gathered from a state of its own does not know.
  for (const auto& [cut_tag, cut_body] :
       {std::pair{'a', 1}, std::pair{'A', 5}, std::pair{'G', 9}}) {
    bytes file(header_magic, header_magic + sizeof header_magic);
    file.insert(file.end(), {'C', 1, 2, 3});
    for (int i = 0; i < 200; ++i)
      file.insert(file.end(),
                  {'a', static_cast<unsigned char>(i), 7, static_cast<unsigned char>(-i)});
    file.push_back(static_cast<unsigned char>(cut_tag));
    file.insert(file.end(), static_cast<std::size_t>(cut_body), 9);
    std::vector<std::uint64_t> sizes;
    for (std::uint64_t s = 40; s < 60; ++s) sizes.push_back(s);
    expect_same(write_bytes(file), sizes, std::string("cut ") + cut_tag, 100, 0);
  }
}

// The record starts of a file, by the one walk from the header.
std::vector<std::uint64_t> record_starts(const bytes& file) {
  std::vector<std::uint64_t> starts;
  for (std::uint64_t at = sizeof header_magic; at < file.size(); at += 1 + body_lengths[file[at]])
    starts.push_back(at);
  return starts;
}

TEST(ParallelPass, JoinsLandOnTheRecordChain) {
  const bytes file = generate_recording("mix", 5, 16 * 1024);
  const std::string path = write_bytes(file);
  const std::vector<std::uint64_t> starts = record_starts(file);
  const std::set<std::uint64_t> chain(starts.begin(), starts.end());
  input_file in;
  ASSERT_TRUE(open_input(in, path.c_str()));
  std::set<record_kind> kinds_joined;
  for (std::uint64_t from = sizeof header_magic; from < file.size(); ++from) {
    const auto join = find_join(in, from, file.size(), 4096);
    if (!join) {
      EXPECT_GT(from + 4096, file.size()) << "no join from " << from;
      continue;
    }
    EXPECT_GE(*join, from);
    EXPECT_TRUE(chain.count(*join)) << "the join from " << from << " is no record start";
    kinds_joined.insert(record_kinds[file[*join]]);
  }
  close_input(in);
  // Every kind of record has been a join, C records among them.
  EXPECT_EQ(kinds_joined.size(), 8u);
}

TEST(ParallelPass, FixturesAgreeWithOneThread) {
  std::vector<std::string> paths = {std::string(SAMPLEDUMP_DATA) + "/control_bytes.km01"};
  for (const auto& entry : std::filesystem::directory_iterator(SAMPLEDUMP_ADDRESS_DATA))
    if (entry.path().extension() == ".km01") paths.push_back(entry.path().string());
  for (const std::string& path : paths) {
    std::vector<std::uint64_t> sizes;
    for (std::uint64_t s = 8; s < 72; ++s) sizes.push_back(s);
    expect_same(path, sizes, path);
  }
}

// Files on which walks at different phases never meet, one repeated byte, or records of one
// length whatever byte they start at: the pass finds no join and reads the file as one chunk.
TEST(ParallelPass, HostileFilesFallBackToOneChunk) {
  const std::vector<std::string> patterns = {"a", "A", "C", "G", "r", "aC", "Caaa", "aCCa"};
  for (const std::string& pattern : patterns) {
    bytes file(header_magic, header_magic + sizeof header_magic);
    while (file.size() < 64 * 1024) file.insert(file.end(), pattern.begin(), pattern.end());
    const std::string path = write_bytes(file);
    for (const pass_report& r : expect_same(path, {97, 4096}, "pattern " + pattern)) {
      EXPECT_EQ(r.chunks, 1u) << pattern;
      EXPECT_GT(r.unjoined, 0u) << pattern;
    }
  }
}

TEST(ParallelPass, ClockThatHasNotSettledIsGatheredAgain) {
  // Stretches of a few bytes: the clock of a faulty recording cannot meet the true one there.
  const std::string path = write_bytes(generate_recording("faulty", 2, 64 * 1024));
  parallel_options one;
  one.threads = 1;
  const pass_result want = run_pass(path, one);
  parallel_options p = chunks_of(2000);
  p.settle_bytes = 12;
  const pass_result got = run_pass(path, p);
  EXPECT_EQ(got.figures, want.figures);
  EXPECT_GT(got.report.unsettled, 0u);
  EXPECT_GT(got.report.decoded_again, 0u);
}

TEST(ParallelPass, StandardInputKeepsTheOneThreadLoop) {
  const std::string path = write_bytes(generate_recording("mix", 1, 64 * 1024));
  input_file file;
  ASSERT_TRUE(open_input(file, path.c_str()));
  file.standard_input = true;
  overview o;
  pass_report report;
  EXPECT_EQ(overview_file_parallel(file, o, {}, chunks_of(1000), &report),
            overview_status::complete);
  close_input(file);
  EXPECT_EQ(report.chunks, 1u);
}

}  // namespace
}  // namespace sampledump
