// The event sink against the plain model (events_model.h): every profile under a table of
// conditions, read whole and in pieces; fixtures whose runs are spelled out.
#include "events/events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "events_model.h"
#include "overview/range.h"
#include "test_support.h"
#include "time/address.h"

namespace sampledump {
namespace {

using testing::bytes;

// What one find gives, gathered in one object: the status is the find's return value, the counts
// are filled through a reference, and the runs and faults are appended by the callbacks that
// options_for sets. Two of these, or one of them and the model's lists, can then be compared
// whole.
struct found_events {
  events_status status;
  event_counts counts;
  std::vector<run_event> runs;
  std::vector<clock_fault> faults;
};

// The options keep the address of `found` and the pointers to the query and the range, so all of
// them must stay in place until the find has finished. A null `query` asks for no runs, and a null
// `range` takes the whole file.
event_options options_for(found_events& found, const run_query* query, bool clock,
                          range_resolver* range) {
  event_options options;
  options.runs = query;
  options.clock = clock;
  options.range = range;
  options.context = &found;
  // The lambda captures nothing, so it can serve as a plain function pointer; the object to append
  // to comes back through `context`, which must therefore be the found_events set above.
  options.on_run = [](void* context, const run_event& e) {
    static_cast<found_events*>(context)->runs.push_back(e);
  };
  options.on_clock_fault = [](void* context, const clock_fault& f) {
    static_cast<found_events*>(context)->faults.push_back(f);
  };
  return options;
}

found_events find_in(byte_source source, const run_query* query, bool clock,
                     range_resolver* range = nullptr) {
  found_events found;
  // The one object is passed twice, as the callbacks' context and for its counts, so it is filled
  // from both sides while the find runs.
  found.status = find_events(source, options_for(found, query, clock, range), found.counts);
  return found;
}

// The same find fed the file in pieces of `piece` bytes, as the page feeds it.
found_events fed_in(const bytes& file, std::size_t piece, const run_query* query, bool clock,
                    range_resolver* range = nullptr) {
  found_events found;
  const event_feed_ptr feed = start_events(options_for(found, query, clock, range), found.counts);
  // `piece` must be above zero, or `at` would never advance. The last piece is what remains: 10
  // bytes in pieces of 4 go as 4, 4 and 2. An empty file feeds nothing and goes straight to
  // finish_events.
  for (std::size_t at = 0; at < file.size(); at += piece) {
    const std::size_t size = std::min(piece, file.size() - at);
    // The order matters: events_room gives the place for the next `size` bytes, the copy fills it,
    // and feed_events is then told how many bytes are there.
    std::copy_n(file.begin() + static_cast<long>(at), size, events_room(*feed, size));
    // False means that the feed wants no more, so the rest of the file is left out. It is no
    // verdict in itself: the status comes from finish_events, which is called either way.
    if (!feed_events(*feed, size)) break;
  }
  found.status = finish_events(*feed);
  return found;
}

// The shorthand for a file in memory. The clock is off unless asked for, so a test that compares
// faults must pass true.
found_events find_in(const bytes& file, const run_query* query, bool clock = false) {
  testing::memory_range range{file.data(), file.size()};
  return find_in(testing::memory_source(range), query, clock);
}

// The fields go by position: channel, condition, threshold, the band's low and high, hysteresis,
// least length. The two zeros hold the band's places, which this condition has no use for.
run_query above(int channel, int v, int hysteresis = 0, std::uint64_t least = 1) {
  return {channel, run_condition::above, v, 0, 0, hysteresis, least};
}
run_query below(int channel, int v, int hysteresis = 0, std::uint64_t least = 1) {
  return {channel, run_condition::below, v, 0, 0, hysteresis, least};
}
// Here the zero holds the threshold's place, and `low` and `high` give the band that a value must
// leave.
run_query outside(int channel, int low, int high, int hysteresis = 0, std::uint64_t least = 1) {
  return {channel, run_condition::outside, 0, low, high, hysteresis, least};
}

TEST(Events, MatchTheModelOnEveryProfile) {
  // The limits of -300 lie below any value a signed byte and its offset can add up to, which is
  // how one query takes in every sample and another none. The rest vary the channel, the
  // hysteresis and the least length.
  const run_query queries[] = {
      above(0, 20),        above(1, 20, 15),
      above(2, -300),  // every sample
      below(0, -30, 0, 3), below(1, -30, 10),
      below(2, -300),  // none
      outside(0, -40, 40), outside(1, -40, 40, 20, 5),
      outside(2, 0, 0, 5),  // a band narrowed to nothing: a run lasts to the end
  };
  const std::vector<std::string> profiles = testing::generator_profiles();
  // With no profiles the loop below would check nothing and the test would still pass.
  ASSERT_FALSE(profiles.empty());
  for (const std::string& profile : profiles) {
    const bytes file = testing::generate_recording(profile, 1, 300 * 1024);
    ASSERT_EQ(file.size(), 300u * 1024) << profile;
    for (std::size_t k = 0; k < std::size(queries); ++k) {
      const std::string where = profile + ", query " + std::to_string(k);
      const testing::model_events want = testing::model_events_of(file, &queries[k]);
      const found_events got = find_in(file, &queries[k]);
      ASSERT_EQ(got.status, events_status::complete) << where;
      EXPECT_EQ(got.counts.samples, want.samples) << where;
      EXPECT_EQ(got.counts.runs, want.runs.size()) << where;
      EXPECT_EQ(testing::compare_events(got.runs, want.runs), "") << where;
      // Reads of any size, so that records and batches meet block ends everywhere.
      testing::piece_source source{&file, 700, SIZE_MAX, 0, k + 1};
      // The even queries look for clock faults as well and the odd ones do not, so the runs are
      // shown to come out the same with the clock on or off. The faults are compared just below
      // for the even ones alone.
      const found_events pieces = find_in(testing::pieces(source), &queries[k], k % 2 == 0);
      EXPECT_EQ(testing::compare_events(pieces.runs, want.runs), "") << where << ", pieces";
      if (k % 2 == 0) {
        EXPECT_EQ(testing::compare_faults(pieces.faults, want.faults), "") << where << ", pieces";
      }
    }
  }
}

// With no query the find is for the clock's faults alone. The list must match the model's in full,
// and the two counters, step backs and gaps, must add up to its length, so that a fault listed but
// not counted, or the reverse, shows.
TEST(Events, EveryClockFaultUncapped) {
  for (const std::string profile : {"faulty", "realistic", "mix"}) {
    const bytes file = testing::generate_recording(profile, 2, 3 * 1024 * 1024);
    ASSERT_EQ(file.size(), 3u * 1024 * 1024) << profile;
    const testing::model_events want = testing::model_events_of(file, nullptr);
    const found_events got = find_in(file, nullptr, true);
    EXPECT_EQ(testing::compare_faults(got.faults, want.faults), "") << profile;
    EXPECT_EQ(got.counts.step_backs + got.counts.gaps, want.faults.size()) << profile;
    // Two empty lists would compare equal, so the recording must be shown to hold faults at all.
    EXPECT_GT(want.faults.size(), 1u) << profile << ": a clock with faults";
  }
}

// An untimed sample: the tag and one byte for each channel. A negative value goes in as its two's
// complement, so -50 is stored as 206 and read back as -50.
bytes a(int v0, int v1 = 0, int v2 = 0) {
  return {'a', static_cast<unsigned char>(v0), static_cast<unsigned char>(v1),
          static_cast<unsigned char>(v2)};
}
// A timed sample of eleven bytes: the tag, the time of day, four bytes left at zero, then the
// three values, of which the first alone can be set.
bytes timed(int hour, int minute, int second, int v0) {
  return {'A',
          static_cast<unsigned char>(hour),
          static_cast<unsigned char>(minute),
          static_cast<unsigned char>(second),
          0,
          0,
          0,
          0,
          static_cast<unsigned char>(v0),
          0,
          0};
}
// Not a sample, so it takes no sample number. The offset is added to the first channel of the
// samples after it, and a new one replaces the old: after offsets(5) a stored 20 reads 25, and
// after a further offsets(-10) a stored 25 reads 15, not 20.
bytes offsets(int o0) { return {'C', static_cast<unsigned char>(o0), 0, 0}; }

// The expected runs are written out by hand, and each result is also compared with the model's, so
// a mistake that the sink and the model share would still show here.
TEST(Events, Fixtures) {
  // Samples count from 1 and both ends belong to the run. An untimed sample has the day of the
  // last timed one before it; the day is 0 when no timed sample has come yet, as at the start of
  // "times with their days".
  struct expected_run {
    std::uint64_t from, to;
    int peak;
    std::uint64_t peak_sample;
    std::int64_t from_day, to_day;  // 0: no time
  };
  // With above(0, 10, 5) a run that began at 12 goes on at 8 and ends at 5, since it lasts while
  // the value is above 10 - 5. With a least length of 2, the lone -50 is dropped and the pair
  // after it kept. Outside -10 to 10, the values 30 and -30 are equally far, 20 past the band, so
  // the earlier one is the peak. From 12:00 to 00:00 is exactly twelve hours back, which is not
  // more than twelve, so the day stays 1.
  const struct {
    const char* name;
    bytes file;
    run_query query;
    std::vector<expected_run> runs;
  } fixtures[] = {
      {"runs at the first and the last sample",
       testing::recording({a(50), a(60), a(0), a(0), a(55)}),
       above(0, 10),
       {{1, 2, 60, 2, 0, 0}, {5, 5, 55, 5, 0, 0}}},
      {"a run across an offset change",
       testing::recording({a(25), offsets(5), a(20), a(16), offsets(-10), a(25)}),
       above(0, 20),
       {{1, 3, 25, 1, 0, 0}}},  // 25, 25, 21, then 15
      {"a run ended by an offset change",
       testing::recording({a(30), offsets(-20), a(30), a(30)}),
       above(0, 20),
       {{1, 1, 30, 1, 0, 0}}},
      {"hysteresis keeps a run going",
       testing::recording({a(12), a(8), a(5), a(12)}),
       above(0, 10, 5),
       {{1, 2, 12, 1, 0, 0}, {4, 4, 12, 4, 0, 0}}},
      {"the least length",
       testing::recording({a(-50), a(0), a(-50), a(-60), a(0)}),
       below(0, -10, 0, 2),
       {{3, 4, -60, 4, 0, 0}}},
      {"the farthest outside, the first that holds it",
       testing::recording({a(-20), a(30), a(-30), a(0)}),
       outside(0, -10, 10),
       {{1, 3, 30, 2, 0, 0}}},
      {"times with their days",
       testing::recording(
           {a(50), timed(23, 59, 0, 50), a(50), timed(0, 0, 1, 0), a(50), timed(0, 0, 2, 50)}),
       above(0, 10),
       {{1, 3, 50, 1, 0, 1}, {5, 6, 50, 5, 2, 2}}},
      {"twelve hours back is a step back, not the next day",
       testing::recording({timed(12, 0, 0, 50), timed(0, 0, 0, 0), a(50)}),
       above(0, 10),
       {{1, 1, 50, 1, 1, 1}, {3, 3, 50, 3, 1, 1}}},
      {"no samples",
       testing::recording({offsets(1), {'r', 1, 2, 3, 4, 5, 6, 7, 8}}),
       above(0, -300),
       {}},
      {"the header alone", testing::recording({}), above(0, -300), {}},
  };
  for (const auto& f : fixtures) {
    const found_events got = find_in(f.file, &f.query);
    ASSERT_EQ(got.status, events_status::complete) << f.name;
    // The sizes must agree before the loop, which indexes both lists by the expected one's length.
    ASSERT_EQ(got.runs.size(), f.runs.size()) << f.name;
    for (std::size_t i = 0; i < f.runs.size(); ++i) {
      const run_event& g = got.runs[i];
      const expected_run& w = f.runs[i];
      EXPECT_EQ(g.from_sample, w.from) << f.name << ", run " << i;
      EXPECT_EQ(g.to_sample, w.to) << f.name << ", run " << i;
      EXPECT_EQ(g.peak, w.peak) << f.name << ", run " << i;
      EXPECT_EQ(g.peak_sample, w.peak_sample) << f.name << ", run " << i;
      EXPECT_EQ(g.from_time.day, w.from_day) << f.name << ", run " << i;
      EXPECT_EQ(g.to_time.day, w.to_day) << f.name << ", run " << i;
    }
    EXPECT_EQ(testing::compare_events(got.runs, testing::model_events_of(f.file, &f.query).runs),
              "")
        << f.name;
  }
  // The times: the first run ends at 23:59:00 on day 1, the second starts after midnight, on
  // day 2.
  const found_events days = find_in(fixtures[6].file, &fixtures[6].query);
  // Fixture 6 is found by its place in the table, so a fixture added before it shifts the number.
  // Both times read below belong to untimed samples, 3 and 5, which carry the reading of the timed
  // sample before them.
  ASSERT_EQ(days.runs.size(), 2u);
  EXPECT_EQ(days.runs[0].to_time.reading.hour, 23);
  EXPECT_EQ(days.runs[1].from_time.reading.second, 1);
  EXPECT_EQ(days.counts.samples, 6u);
}

// Resolves `start` and `end` ("-": none) on `file` apart from the sink; false if it is no range.
bool resolved_range(const bytes& file, const char* start, const char* end, range_result& r) {
  address from, to;
  std::string error;
  const bool has_start = std::string(start) != "-";
  const bool has_end = std::string(end) != "-";
  // A "-" is not parsed; the address stays unused and a null pointer tells resolve_range that this
  // end is open.
  EXPECT_TRUE(!has_start || parse_address(start, from, error)) << start;
  EXPECT_TRUE(!has_end || parse_address(end, to, error)) << end;
  testing::memory_range bytes_left{file.data(), file.size()};
  return resolve_range(testing::memory_source(bytes_left), has_start ? &from : nullptr,
                       has_end ? &to : nullptr, r) == resolve_status::ok;
}

// The events of the range, found by the sink as it resolves the range; and the range it found.
found_events find_in_range(byte_source source, const run_query& query, const char* start,
                           const char* end, range_result& found_range) {
  address from, to;
  std::string error;
  const bool has_start = std::string(start) != "-";
  const bool has_end = std::string(end) != "-";
  if (has_start) parse_address(start, from, error);
  if (has_end) parse_address(end, to, error);
  range_resolver resolver;
  // The resolver must be started before the find, which drives it while reading, and finished
  // after it, when `found_range` can be filled. The file is thus read once for both the range and
  // its events.
  start_resolving(resolver, has_start ? &from : nullptr, has_end ? &to : nullptr);
  found_events found = find_in(source, &query, true, &resolver);
  finish_resolving(resolver, found_range);
  return found;
}

// Fed in pieces that cut records and batches anywhere, the find finds what it finds reading the
// file whole, the clock's faults too; within a range as well; and a file of another header or
// of fewer than four bytes is no recording.
TEST(Events, FedInPiecesAsTheyCome) {
  const run_query queries[] = {above(0, 20, 5, 2), outside(1, -40, 40, 10)};
  // One byte at a time splits every record longer than a byte, and 1 << 20 is more than the 200
  // KiB file, which then goes in as a single piece.
  const std::size_t pieces[] = {1, 7, 4093, 1 << 20};
  for (const std::string& profile : testing::generator_profiles()) {
    const bytes file = testing::generate_recording(profile, 2, 200 * 1024);
    for (const run_query& query : queries) {
      const found_events want = find_in(file, &query, true);
      for (const std::size_t piece : pieces) {
        const std::string where = profile + " in pieces of " + std::to_string(piece);
        const found_events got = fed_in(file, piece, &query, true);
        ASSERT_EQ(got.status, events_status::complete) << where;
        EXPECT_EQ(got.counts.samples, want.counts.samples) << where;
        EXPECT_EQ(testing::compare_events(got.runs, want.runs), "") << where;
        EXPECT_EQ(testing::compare_faults(got.faults, want.faults), "") << where;
      }
    }
  }
  const bytes file = testing::generate_recording("realistic", 4, 1 << 20);
  address from, to;
  std::string error;
  ASSERT_TRUE(parse_address("2000", from, error) && parse_address("+120", to, error));
  const run_query query = above(0, 20, 5, 2);
  // A resolver holds the progress of one find, so each of the two finds needs its own, started
  // from the same addresses.
  range_resolver whole, fed;
  start_resolving(whole, &from, &to);
  start_resolving(fed, &from, &to);
  testing::memory_range bytes_of_file{file.data(), file.size()};
  const found_events want = find_in(testing::memory_source(bytes_of_file), &query, true, &whole);
  const found_events got = fed_in(file, 4093, &query, true, &fed);
  // The end lies within the file, so the feed must have settled the range by the time it is
  // finished.
  EXPECT_TRUE(range_known(fed));
  EXPECT_EQ(got.counts.runs, want.counts.runs);
  EXPECT_EQ(testing::compare_events(got.runs, want.runs), "") << "within 2000 to +120";
  // Pieces of two bytes split the header itself: "KM" alone decides nothing, and the "02" after it
  // makes the file no recording.
  for (const bytes& none : {bytes{'K', 'M', '0', '2', 'a', 1, 2, 3}, bytes{'K', 'M', '0'}})
    EXPECT_EQ(fed_in(none, 2, &query, false).status, events_status::not_a_recording);
}

TEST(Events, WithinARangeAsIfItWereTheRecording) {
  // Across the batches' ends, the realistic clock's midnight, its gap (a start in it) and its
  // step back; on the faulty clock, whatever these resolve to.
  const char* const ranges[][2] = {
      {"1", "1"},
      {"2000", "2100"},
      {"4096", "-"},
      {"-", "4097"},
      {"+60", "+120"},
      {"23:59:50", "2/00:00:10"},
      {"2/00:10", "2/00:20"},
      {"2/00:20", "2/00:31"},
      {"300000", "2/00:31"},
  };
  const run_query queries[] = {above(0, 20, 5, 2), outside(1, -40, 40, 10)};
  // Counts the ranges that resolve, over all profiles, and also varies the piece source from case
  // to case.
  std::size_t checked = 0;
  for (const std::string profile : {"realistic", "faulty", "mix"}) {
    // The realistic clock's step back lies past its first 2 MiB.
    const bytes file =
        testing::generate_recording(profile, 4, (profile == "realistic" ? 3 : 1) << 20);
    for (const auto& [start, end] : ranges) {
      range_result want_range;
      // A range that a profile's clock cannot resolve is passed over here; the count at the end
      // keeps too many from being dropped this way.
      if (!resolved_range(file, start, end, want_range)) continue;
      ++checked;
      for (const run_query& query : queries) {
        const std::string where = profile + " " + start + " " + end;
        // The model is given sample numbers resolved apart from the sink, so a range that the sink
        // resolves wrongly shows in the events as well as in its bounds.
        const testing::model_events want =
            testing::model_events_of(file, &query, want_range.from, want_range.to);
        testing::piece_source source{&file, 1000, SIZE_MAX, 0, checked};
        range_result got_range;
        const found_events got =
            find_in_range(testing::pieces(source), query, start, end, got_range);
        ASSERT_EQ(got.status, events_status::complete) << where;
        EXPECT_EQ(got_range.status, resolve_status::ok) << where;
        EXPECT_EQ(got_range.from, want_range.from) << where;
        EXPECT_EQ(got_range.to, want_range.to) << where;
        EXPECT_EQ(got_range.note, want_range.note) << where;
        EXPECT_EQ(got.counts.runs, want.runs.size()) << where;
        EXPECT_EQ(testing::compare_events(got.runs, want.runs), "") << where;
        EXPECT_EQ(testing::compare_faults(got.faults, want.faults), "") << where;
      }
    }
  }
  // Nine ranges on three profiles make 27 cases, of which at least 18 must have been checked.
  EXPECT_GE(checked, 2 * std::size(ranges)) << "most ranges resolve";
}

TEST(Events, ARangeIsReadNoFurtherThanItsEnd) {
  // A source that fails after 300 KiB of 3 MiB: ranges that end before that are found whole,
  // and a refused one is known as soon as its end is.
  const bytes file = testing::generate_recording("realistic", 5, 3 << 20);
  // In the last case the range is open at its end, so the find must read on into the failure; its
  // `range` value is not compared, as the loop looks at it just for finds that complete.
  const struct {
    const char* start;
    const char* end;
    events_status status;
    resolve_status range;
  } cases[] = {
      {"-", "1000", events_status::complete, resolve_status::ok},
      {"+10", "+20", events_status::complete, resolve_status::ok},
      {"20000", "10000", events_status::complete, resolve_status::start_after_end},
      {"+10", "-", events_status::read_error, resolve_status::ok},
  };
  const run_query query = above(0, 0);
  for (const auto& c : cases) {
    testing::piece_source source{&file, 64 * 1024, 300 * 1024};
    range_result r;
    const found_events got = find_in_range(testing::pieces(source), query, c.start, c.end, r);
    EXPECT_EQ(got.status, c.status) << c.start << " " << c.end;
    if (c.status == events_status::complete) {
      EXPECT_EQ(r.status, c.range) << r.message;
    }
    // The source counts the bytes it hands out, and the limit of 300 KiB is a tenth of the file,
    // so a complete status shows that the find stopped reading at the range's end.
    EXPECT_LE(source.given, 300u * 1024);
    if (r.status != resolve_status::ok) {
      EXPECT_TRUE(got.runs.empty()) << "a refused range";
    }
  }
}

TEST(Events, ReportAFileThatIsNoRecordingOrFailsToRead) {
  const run_query query = above(0, 0);
  // An empty file, one shorter than the header, and one long enough whose header differs in its
  // last byte.
  for (const bytes& file : {bytes{}, bytes{'K', 'M', '0'}, bytes{'K', 'M', '0', '2', 'a', 1, 2, 3}})
    EXPECT_EQ(find_in(file, &query).status, events_status::not_a_recording);
  const bytes file = testing::generate_recording("mix", 3, 100 * 1024);
  // The source fails after 1001 bytes, well past the four of the header, so the file has been
  // taken for a recording and the outcome must be a read error.
  testing::piece_source source{&file, 4093, 1001};
  EXPECT_EQ(find_in(testing::pieces(source), &query, false).status, events_status::read_error);
}

}  // namespace
}  // namespace sampledump
