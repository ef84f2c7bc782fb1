// The overview against a plain model: the file decoded byte by byte into a list of samples,
// each figure then computed the obvious way, the clock by the rules of timeline.h.
#include "overview/overview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "overview/overview_sink.h"
#include "overview/range.h"
#include "test_support.h"
#include "time/day.h"

namespace sampledump {
namespace {

using testing::bytes;
using testing::generate_recording;
using testing::memory_range;
using testing::memory_source;

// One sample as its line prints it.
struct model_sample {
  // True for a sample from an A record. The reading of an untimed sample stays at its default, so
  // it must not be taken for a time.
  bool timed = false;
  clock_reading reading;
  // Offset plus sample for each channel. Both are signed bytes, so the sum runs from -256 to 254
  // and needs more than eight bits.
  int value[3] = {};
};

// What one pass of decode_model gathers. The records array is indexed by record_kind, except that
// slot 0 counts stray bytes. A first_stray of 0 means there was none, because a real one lies past
// the four header bytes.
struct model_file {
  std::uint64_t records[8] = {};
  std::uint64_t first_stray = 0;
  bool cut = false;
  std::uint8_t cut_tag = 0;
  std::uint64_t cut_offset = 0;
  std::vector<model_sample> samples;
};

// The body length and kind of a tag, written out here rather than taken from format.h.
struct model_tag {
  // The body length leaves out the tag byte itself, so a whole A record takes 11 bytes in the
  // file.
  unsigned char tag;
  std::size_t body;
  record_kind kind;
};
constexpr model_tag model_tags[] = {
    {'A', 10, record_kind::timed_sample}, {'a', 3, record_kind::sample},
    {'C', 3, record_kind::offsets},       {'G', 22, record_kind::tenths_long},
    {'g', 10, record_kind::tenths_short}, {'R', 20, record_kind::words_long},
    {'r', 8, record_kind::words_short},
};

// Decodes a recording past its header the plain way: a record's missing one-byte fields keep
// their values; a cut tick has its present bytes high and zeros below.
model_file decode_model(const bytes& file) {
  model_file m;
  int offset[3] = {}, sample[3] = {};
  clock_reading reading;
  // Skips the header without checking it, so callers pass files that start with a valid one. A
  // file of just the header gives no samples.
  std::size_t at = 4;
  while (at < file.size()) {
    const std::size_t start = at;
    const unsigned char tag = file[at++];
    const model_tag* known = nullptr;
    for (const model_tag& t : model_tags)
      if (t.tag == tag) known = &t;
    if (!known) {
      // The old count is tested, so only the first stray byte sets the offset. A stray takes up
      // one byte, and the very next byte is tried as a tag again.
      if (m.records[0]++ == 0) m.first_stray = start;
      continue;
    }
    // Limits the body to what the file still holds. A short body moves the position to the end of
    // the file, so a cut record is necessarily the last one.
    const std::size_t have = std::min(known->body, file.size() - at);
    const unsigned char* body = file.data() + at;
    at += have;
    if (have < known->body) {
      m.cut = true;
      m.cut_tag = tag;
      m.cut_offset = start;
    }
    // A cut record counts under its kind just like a whole one, and further down a cut sample
    // still gives a sample.
    ++m.records[static_cast<std::size_t>(known->kind)];
    const auto triple = [&](std::size_t from, int(&into)[3]) {
      // The bytes are signed, so 0x80 reads as -128. An index at or past the present length is
      // skipped, which leaves that channel's earlier value standing.
      for (std::size_t i = 0; i < 3; ++i)
        if (from + i < have) into[i] = static_cast<signed char>(body[from + i]);
    };
    if (tag == 'C') triple(0, offset);
    // G, g, R and r records write the time too: a cut A record keeps what they wrote.
    const auto time = [&](std::size_t from) {
      if (have > from) reading.hour = body[from];
      if (have > from + 1) reading.minute = body[from + 1];
      if (have > from + 2) reading.second = body[from + 2];
      // Without a single sub-second byte the old value stays. With only the high byte present, say
      // 0x12, the loop below gives 0x1200.
      if (have <= from + 3) return;
      std::uint32_t raw = 0;
      for (std::size_t i = from + 3; i < from + 5; ++i)  // 16 bits
        raw = raw << 8 | (i < have ? body[i] : 0);
      reading.subsecond = raw;
    };
    // The hour follows a one-byte field and two 16-bit ones in G and g, hence 5, and three
    // one-byte fields in R and r, hence 3.
    if (tag == 'G' || tag == 'g') time(5);
    if (tag == 'R' || tag == 'r') time(3);
    if (tag == 'a' || tag == 'A') {
      if (tag == 'A') {
        if (have > 0) reading.hour = body[0];
        if (have > 1) reading.minute = body[1];
        if (have > 2) reading.second = body[2];
        // The tick starts from zero, so an A record cut before its tick gets sub-second 0 instead
        // of keeping the one before, unlike its hour, minute and second.
        std::uint32_t tick = 0;
        for (std::size_t i = 3; i < 7; ++i) tick = tick << 8 | (i < have ? body[i] : 0);
        // The product wraps at 32 bits before the division, as in unsigned 32-bit arithmetic. A
        // tick of 60000 gives 600000000 / 65537 = 9155. A tick of 400000 gives 61034, so the
        // result can go beyond four digits.
        reading.subsecond =
            static_cast<std::uint32_t>(std::uint64_t{tick} * 10000 % (1ull << 32)) / 65537;
      }
      // In an A record the three samples come after three time bytes and four tick bytes.
      triple(tag == 'A' ? 7 : 0, sample);
      model_sample s;
      s.timed = tag == 'A';
      s.reading = s.timed ? reading : clock_reading{};
      // The offsets are added when the sample is decoded, so a later C record changes only the
      // samples after it.
      for (int i = 0; i < 3; ++i) s.value[i] = offset[i] + sample[i];
      m.samples.push_back(s);
    }
  }
  return m;
}

// The overview the model gives for `options`.
overview model_overview(const bytes& file, const overview_options& options) {
  // Builds the expected overview in two passes over the decoded samples: the first for totals,
  // clock and events, the second for the columns. The second relies on the marks and anomalies
  // that the first one stores.
  const model_file m = decode_model(file);
  overview o;
  // Has to come before the figures: the envelope's range, width and column limit are read further
  // down without being set in this function.
  start_overview(o, options);
  o.bytes = file.size();
  std::copy(std::begin(m.records), std::end(m.records), o.records);
  o.first_stray = m.first_stray;
  o.cut = m.cut;
  o.cut_tag = m.cut_tag;
  o.cut_offset = m.cut_offset;
  o.samples = m.samples.size();
  // The clock, and each timed sample's mark.
  std::vector<timed_mark> marks(m.samples.size());
  // Like the marks, indexed by sample number less one. Entries of untimed samples keep their
  // defaults, so they add no fault to a column.
  std::vector<clock_anomaly> anomalies(m.samples.size(), clock_anomaly::none);
  for (std::size_t i = 0; i < m.samples.size(); ++i) {
    const model_sample& s = m.samples[i];
    for (int ch = 0; ch < 3; ++ch) {
      o.channels[ch].min = std::min(o.channels[ch].min, s.value[ch]);
      o.channels[ch].max = std::max(o.channels[ch].max, s.value[ch]);
      o.channels[ch].sum += s.value[ch];
      // The widest value is -256, whose square of 65536 still fits an int before the cast.
      o.channels[ch].squares += static_cast<std::uint64_t>(s.value[ch] * s.value[ch]);
    }
    // Untimed samples count towards the channel figures but do not move the clock.
    if (!s.timed) continue;
    // Sample numbers start at 1, hence i + 1. The clock must advance before the mark is made,
    // because the mark takes the elapsed time that includes this step.
    const clock_step step = advance_timeline(o.clock, time_of_day(s.reading), i + 1);
    marks[i] = {i + 1, s.reading, elapsed(o.clock)};
    if (o.timed++ == 0) o.first_time = marks[i];
    o.last_time = marks[i];
    if (step.anomaly == clock_anomaly::none) continue;
    anomalies[i] = step.anomaly;
    // The conditional picks which counter to increment. Nothing but a gap or a step back gets this
    // far, since steps without an anomaly have already moved on to the next sample.
    ++(step.anomaly == clock_anomaly::gap ? o.gaps : o.step_backs);
    // The limit applies to the kept events alone; the two counters above go on past it.
    if (o.events.size() < options.most_events)
      o.events.push_back({i + 1, step.anomaly, step.step, {day_of_latest(o.clock), s.reading}});
  }
  // The envelope: the smallest power-of-two width that fits, then each column directly.
  column_envelope& env = o.envelope;
  // Zero columns means no envelope was asked for. A range that starts after the last sample leaves
  // the envelope without columns, and returning here also keeps the unsigned subtraction below
  // from wrapping.
  if (options.columns == 0 || o.samples < env.from) return o;
  const std::uint64_t last = std::min<std::uint64_t>(env.to, o.samples);
  // Both ends are inclusive. Samples 12345 to 23456 are 11112; with at most 777 columns the width
  // doubles up to 16, where rounding up gives 695 columns, while 8 would still need 1389.
  const std::uint64_t count = last - env.from + 1;
  while ((count + env.width - 1) / env.width > env.most_columns) env.width *= 2;
  for (std::uint64_t n = env.from; n <= last; ++n) {
    const std::uint64_t k = (n - env.from) / env.width;
    // Sample numbers rise by one, so the column index either stays or grows by one, and a new
    // column is always the next to append. Its first sample is n.
    if (k == env.columns.size()) env.columns.push_back({n, 0, {}, {}});
    sample_column& c = env.columns[k];
    const model_sample& s = m.samples[n - 1];
    ++c.count;
    ++env.in_range;
    for (int ch = 0; ch < 3; ++ch) {
      c.channels[ch].min = std::min(c.channels[ch].min, s.value[ch]);
      c.channels[ch].max = std::max(c.channels[ch].max, s.value[ch]);
      c.channels[ch].sum += s.value[ch];
      c.channels[ch].squares += static_cast<std::uint64_t>(s.value[ch] * s.value[ch]);
    }
    if (!s.timed) continue;
    // Adds the comparison's result, 1 or 0.
    c.gaps += anomalies[n - 1] == clock_anomaly::gap;
    c.step_backs += anomalies[n - 1] == clock_anomaly::step_back;
    // Sample number 0 marks a time not yet set, which works because real numbers start at 1.
    if (c.first_time.sample == 0) c.first_time = marks[n - 1];
    if (env.timed_in_range++ == 0) env.first_time = marks[n - 1];
    env.last_time = marks[n - 1];
  }
  return o;
}

// Runs the code under test and checks its status. A wrong status is reported but does not stop the
// test, and the overview is returned as far as it was filled, so that failing sources can be
// examined too.
overview overview_of(byte_source source, const overview_options& options,
                     overview_status expected = overview_status::complete) {
  overview o;
  EXPECT_EQ(overview_file(source, o, options), expected);
  return o;
}

// Makes a fresh range for each run, because reading advances it. The range lives on the stack
// until the run is over, as the source reads through it.
overview overview_of(const bytes& file, const overview_options& options = {}) {
  memory_range range{file.data(), file.size()};
  return overview_of(memory_source(range), options);
}

std::string text(const clock_reading& r) {
  // One character more than the longest reading, for the terminating zero that the conversion to
  // std::string looks for.
  char t[longest_reading + 1];
  format_reading(r, t);
  return t;
}

// Takes the arrays by reference to keep their length of three in the type; a call with an array of
// another length does not compile.
void expect_same_stats(const channel_stats (&a)[3], const channel_stats (&b)[3],
                       const std::string& where) {
  for (int ch = 0; ch < 3; ++ch) {
    EXPECT_EQ(a[ch].min, b[ch].min) << where << ", channel " << ch;
    EXPECT_EQ(a[ch].max, b[ch].max) << where << ", channel " << ch;
    EXPECT_EQ(a[ch].sum, b[ch].sum) << where << ", channel " << ch;
    EXPECT_EQ(a[ch].squares, b[ch].squares) << where << ", channel " << ch;
  }
}

// Readings are compared as text, so a mismatch shows two legible times.
void expect_same_mark(const timed_mark& a, const timed_mark& b, const std::string& where) {
  EXPECT_EQ(a.sample, b.sample) << where;
  EXPECT_EQ(text(a.reading), text(b.reading)) << where;
  EXPECT_EQ(a.elapsed, b.elapsed) << where;
}

// Every figure of two overviews, the running clock's internals aside.
void expect_same(const overview& got, const overview& want, const std::string& where) {
  EXPECT_EQ(got.bytes, want.bytes) << where;
  // Slot 0 holds the stray bytes, so they are compared here along with the kinds.
  for (std::size_t k = 0; k < 8; ++k)
    EXPECT_EQ(got.records[k], want.records[k]) << where << ", kind " << k;
  EXPECT_EQ(got.first_stray, want.first_stray) << where;
  EXPECT_EQ(got.cut, want.cut) << where;
  EXPECT_EQ(got.cut_tag, want.cut_tag) << where;
  EXPECT_EQ(got.cut_offset, want.cut_offset) << where;
  EXPECT_EQ(got.samples, want.samples) << where;
  EXPECT_EQ(got.timed, want.timed) << where;
  expect_same_stats(got.channels, want.channels, where);
  EXPECT_EQ(days(got), days(want)) << where;
  EXPECT_EQ(elapsed(got), elapsed(want)) << where;
  expect_same_mark(got.first_time, want.first_time, where + ", first time");
  expect_same_mark(got.last_time, want.last_time, where + ", last time");
  EXPECT_EQ(got.step_backs, want.step_backs) << where;
  EXPECT_EQ(got.gaps, want.gaps) << where;
  // The lengths must agree before the loop indexes both lists. A failed ASSERT leaves this helper
  // only: the envelope checks below are skipped, while the calling test runs on.
  ASSERT_EQ(got.events.size(), want.events.size()) << where;
  for (std::size_t i = 0; i < got.events.size(); ++i) {
    EXPECT_EQ(got.events[i].sample, want.events[i].sample) << where << ", event " << i;
    EXPECT_EQ(got.events[i].kind, want.events[i].kind) << where << ", event " << i;
    EXPECT_EQ(got.events[i].step, want.events[i].step) << where << ", event " << i;
  }
  const column_envelope& g = got.envelope;
  const column_envelope& w = want.envelope;
  EXPECT_EQ(g.width, w.width) << where;
  EXPECT_EQ(g.in_range, w.in_range) << where;
  EXPECT_EQ(g.timed_in_range, w.timed_in_range) << where;
  expect_same_mark(g.first_time, w.first_time, where + ", range's first time");
  expect_same_mark(g.last_time, w.last_time, where + ", range's last time");
  ASSERT_EQ(g.columns.size(), w.columns.size()) << where;
  for (std::size_t k = 0; k < g.columns.size(); ++k) {
    const std::string column = where + ", column " + std::to_string(k);
    EXPECT_EQ(g.columns[k].first, w.columns[k].first) << column;
    EXPECT_EQ(g.columns[k].count, w.columns[k].count) << column;
    expect_same_stats(g.columns[k].channels, w.columns[k].channels, column);
    expect_same_mark(g.columns[k].first_time, w.columns[k].first_time, column);
    EXPECT_EQ(g.columns[k].gaps, w.columns[k].gaps) << column;
    EXPECT_EQ(g.columns[k].step_backs, w.columns[k].step_backs) << column;
  }
}

// Sample numbers start at 1 and both ends belong to the range. The options not set here, such as
// the number of events kept, stay at their defaults.
overview_options envelope_options(std::uint64_t from, std::uint64_t to, std::size_t columns) {
  overview_options o;
  o.from = from;
  o.to = to;
  o.columns = columns;
  return o;
}

TEST(Overview, MatchesThePlainModelOnGeneratedRecordings) {
  constexpr std::size_t size = 300 * 1024;  // several batches and input blocks
  const overview_options options[] = {
      {},
      envelope_options(1, UINT64_MAX, 1000),
      envelope_options(12345, 23456, 777),  // a range inside, not a power of two wide
      envelope_options(3, UINT64_MAX, 1),
      envelope_options(5000, 5000, 7),
      envelope_options(1, 20, 1000),  // fewer samples than columns
  };
  const std::vector<std::string> profiles = testing::generator_profiles();
  ASSERT_FALSE(profiles.empty()) << "the generator has no profiles";
  for (const std::string& profile : profiles) {
    for (int seed : {1, 2}) {
      // The seed changes the length as well, to 307195 and 307190 bytes, so the two recordings end
      // at different places. The length is checked next because an unknown profile yields an empty
      // recording, which would make the comparison pointless.
      const bytes file = generate_recording(profile, seed, size - 5 * seed);
      ASSERT_EQ(file.size(), size - 5 * seed) << "the generator has no profile " << profile;
      for (std::size_t k = 0; k < std::size(options); ++k) {
        const std::string where =
            profile + " seed " + std::to_string(seed) + ", options " + std::to_string(k);
        // One model result serves both runs below, so the run from memory and the one in pieces
        // are also held equal to each other.
        const overview want = model_overview(file, options[k]);
        expect_same(overview_of(file, options[k]), want, where);
        // Reads of any size, so that records and batches meet block ends everywhere.
        testing::piece_source source{&file, 700, SIZE_MAX, 0, static_cast<std::uint64_t>(seed)};
        // The source counts the bytes it has given out, which is why each run needs a new one. Its
        // seed is nonzero, so the calls hand out random counts from 1 to 700.
        expect_same(overview_of(testing::pieces(source), options[k]), want, where + ", pieces");
      }
    }
  }
}

TEST(Overview, MatchesThePlainModelOnFixtures) {
  const bytes a = {'a', 0x01, 0x02, 0x03};
  // Builds a whole A record with the tick's most significant byte first. Only the first channel
  // can be chosen; the other two are fixed at the ends of the signed byte, -128 and 127.
  const auto timed = [](int hour, int minute, int second, std::uint32_t tick, int v = 0) {
    return bytes{'A',
                 static_cast<unsigned char>(hour),
                 static_cast<unsigned char>(minute),
                 static_cast<unsigned char>(second),
                 static_cast<unsigned char>(tick >> 24),
                 static_cast<unsigned char>(tick >> 16),
                 static_cast<unsigned char>(tick >> 8),
                 static_cast<unsigned char>(tick),
                 static_cast<unsigned char>(v),
                 0x80,
                 0x7F};
  };
  // The checks after the loop pick fixtures by index, so a new one belongs at the end of the list.
  const struct {
    const char* name;
    bytes file;
  } fixtures[] = {
      {"header only", testing::recording({})},
      {"strays", testing::recording({{0x00, 0xFF}, a, {0x20}, a})},
      {"offsets", testing::recording({a, {'C', 0x01, 0xFE, 0x80}, a, {'C', 0x80, 0x80, 0x80}, a})},
      {"midnight", testing::recording({timed(23, 59, 59, 60000), a, timed(0, 0, 0, 3000)})},
      {"step back", testing::recording({timed(8, 0, 0, 0), timed(8, 0, 1, 0), timed(8, 0, 0, 0)})},
      {"gap", testing::recording({timed(8, 0, 0, 0), a, timed(8, 0, 0, 6554), a,
                                  timed(8, 0, 0, 13108), timed(8, 5, 0, 0)})},
      {"ticks past 65535",
       testing::recording({timed(8, 0, 0, 0), timed(8, 0, 0, 655), timed(8, 0, 0, 1310),
                           timed(8, 0, 0, 400000), timed(8, 0, 0, 1965)})},
      {"hour 255", testing::recording({timed(255, 255, 255, 0xFFFFFFFF), timed(1, 0, 0, 0)})},
  };
  for (const auto& f : fixtures) {
    // Runs each fixture without an envelope range of its own and then with samples 1 to 5 in at
    // most two columns.
    for (const overview_options& options : {overview_options{}, envelope_options(1, 5, 2)})
      expect_same(overview_of(f.file, options), model_overview(f.file, options), f.name);
  }
  // A few figures spelled out, in case the model and the overview share a mistake.
  const overview strays = overview_of(fixtures[1].file);
  EXPECT_EQ(stray_bytes(strays), 3u);
  // The header takes offsets 0 to 3, so a stray byte right behind it is at 4.
  EXPECT_EQ(strays.first_stray, 4u);
  EXPECT_EQ(record_count(strays, record_kind::sample), 2u);
  const overview offsets = overview_of(fixtures[2].file);
  EXPECT_EQ(offsets.channels[0].min, -127);  // -128 + 1
  // The first sample comes before any C record and stays 3. The two later ones are both 3 - 128 =
  // -125.
  EXPECT_EQ(offsets.channels[2].max, 3);
  // The middle sample is 2 throughout, with offsets of 0, then 0xFE = -2, then 0x80 = -128.
  EXPECT_EQ(offsets.channels[1].sum, 2 + 0 + -126);
  EXPECT_EQ(offsets.channels[1].squares, 2u * 2 + 0 * 0 + 126u * 126);
  const overview midnight = overview_of(fixtures[3].file);
  // Going from 23:59:59 to 00:00:00 counts as passing midnight into a second day, not as a step
  // back.
  EXPECT_EQ(days(midnight), 2);
  EXPECT_EQ(elapsed(midnight), 10000 - 9155 + 457);  // .9155 to the next day's .0457
  EXPECT_EQ(text(midnight.last_time.reading), "00:00:00.0457");
  // The untimed sample between the two timed ones takes number 2.
  EXPECT_EQ(midnight.last_time.sample, 3u);
  const overview back = overview_of(fixtures[4].file);
  ASSERT_EQ(back.events.size(), 1u);
  EXPECT_EQ(back.events[0].sample, 3u);
  EXPECT_EQ(back.events[0].kind, clock_anomaly::step_back);
  // From 08:00:01 back to 08:00:00 is one second, 10000 units, with a minus sign.
  EXPECT_EQ(back.events[0].step, -units_per_second);
  const overview gap = overview_of(fixtures[5].file);
  ASSERT_EQ(gap.events.size(), 1u);
  // Ticks 0, 6554 and 13108 scale to 0, 1000 and 2000, so the timed samples are a tenth of a
  // second apart until the jump to 08:05. The two untimed samples count as well, which makes the
  // jump sample 6.
  EXPECT_EQ(gap.events[0].sample, 6u);
  EXPECT_EQ(gap.events[0].kind, clock_anomaly::gap);
  const overview ticks = overview_of(fixtures[6].file);
  // The ticks scale to 0, 99, 199, 61034 and 299. The fourth sample thus jumps about six seconds
  // ahead, which is the gap, and the fifth falls back by as much.
  EXPECT_EQ(ticks.gaps, 1u);
  EXPECT_EQ(ticks.step_backs, 1u);
  EXPECT_EQ(ticks.events[0].time.reading.subsecond, 61034u);  // 400000 scaled
}

// A timed sample read field by field keeps its time in the batch as a tick that scales back to
// the same sub-second digits, for every value an A record's reader can make.
TEST(Overview, EverySubsecondHasATickInTheBatch) {
  // The range ends at 65534 because the wrapped product is a multiple of 16, as 10000 is. It can
  // be at most 2^32 - 16, whereas 65535 would need 65535 * 65537 = 2^32 - 1.
  for (std::uint32_t subsecond = 0; subsecond <= 65534; ++subsecond)
    ASSERT_EQ(scale_tick(least_tick(subsecond)), subsecond);
}

TEST(Overview, KeepsTheFirstEventsAndCountsThemAll) {
  bytes file = testing::recording({});
  for (int i = 0; i < 10; ++i) {
    // Seconds alternate 10, 5, 10, 5, so the even-numbered samples, 2 to 10, are the five steps
    // back.
    const unsigned char second = static_cast<unsigned char>(i % 2 ? 5 : 10);  // back, forth
    file.insert(file.end(), {'A', 9, 0, second, 0, 0, 0, 0, 1, 2, 3});
  }
  overview_options options;
  options.most_events = 2;
  const overview o = overview_of(file, options);
  EXPECT_EQ(o.step_backs, 5u);
  EXPECT_EQ(o.gaps, 0u);  // 5 s on after each step back: the usual step
  ASSERT_EQ(o.events.size(), 2u);
  // With room for two events, the earliest two steps back remain and the later three show in the
  // count alone.
  EXPECT_EQ(o.events[0].sample, 2u);
  EXPECT_EQ(o.events[1].sample, 4u);
}

// With a range's resolver, the clock runs over the whole recording but only the faults within
// the range count, and the first of those are kept, however many events are kept; on a clock
// that faults at most steps, by sample numbers and by time.
TEST(Overview, ARangeCountsTheClockFaultsWithinIt) {
  for (const std::string profile : {"faulty"}) {
    const bytes file = generate_recording(profile, 3, 400 * 1024);
    const model_file m = decode_model(file);
    // Each fault's sample and the time of the 20,000th timed sample, by the plain rules.
    std::vector<clock_fault> faults;
    // This clock runs over the whole recording, so the faults it collects include those outside
    // the ranges tried below.
    timeline clock;
    time_units mid_time = 0;
    for (std::size_t i = 0; i < m.samples.size(); ++i) {
      if (!m.samples[i].timed) continue;
      const clock_step step = advance_timeline(clock, time_of_day(m.samples[i].reading), i + 1);
      // Only timed samples reach this line and each raises the count by one, so the condition
      // holds exactly once.
      if (clock.timed == 20000) mid_time = elapsed(clock);
      if (step.anomaly != clock_anomaly::none)
        faults.push_back(
            {i + 1, step.anomaly, step.step, {day_of_latest(clock), m.samples[i].reading}});
    }
    // More than two faults and more than 30000 timed samples ensure that the small event limits
    // have something to cut and that the 20,000th timed sample lies well inside.
    ASSERT_GT(faults.size(), 2u) << profile;
    ASSERT_GT(clock.timed, 30000u) << profile;
    address start, end;
    std::string error;
    ASSERT_TRUE(parse_address("12345", start, error));
    // The division drops the fraction of a second, so this address lies at or shortly before the
    // 20,000th timed sample's elapsed time.
    ASSERT_TRUE(parse_address("+" + std::to_string(mid_time / units_per_second), end, error));
    // A null pointer leaves that end of the range open. The address by time serves once as a start
    // and twice as an end.
    const std::pair<const address*, const address*> ranges[] = {
        {&start, nullptr}, {nullptr, &end}, {&end, nullptr}, {&start, &end}};
    for (const auto& [from, to] : ranges) {
      // The last limit exceeds what the file can hold: a sample takes at least four bytes, so 400
      // KiB has about 100,000 at most.
      for (std::size_t most_events : {1, 3, 1000000}) {
        std::string where = profile + ", ";
        if (from) append_address(where, *from);
        where += " to ";
        if (to) append_address(where, *to);
        where += ", events " + std::to_string(most_events);
        range_resolver resolver;
        start_resolving(resolver, from, to);
        overview_options options;
        // The options hold only a pointer, so the resolver must outlive the run, and its result is
        // asked for after the run has fed it.
        options.resolver = &resolver;
        options.most_events = most_events;
        options.columns = 100;
        const overview o = overview_of(file, options);
        range_result range;
        ASSERT_EQ(finish_resolving(resolver, range), resolve_status::ok) << where;
        memory_range bytes_read{file.data(), file.size()};
        range_result alone;
        // Resolves the same two addresses in a separate pass over the file, as the expected value
        // for the range found during the overview.
        ASSERT_EQ(resolve_range(memory_source(bytes_read), from, to, alone), resolve_status::ok);
        EXPECT_EQ(range.from, alone.from) << where;
        EXPECT_EQ(range.to, alone.to) << where;
        EXPECT_EQ(range.note, alone.note) << where;  // a start in a gap, told either way
        // The step into the range's first timed sample came from before it: no fault of it.
        std::uint64_t entry = range.from;
        while (entry <= range.to && !m.samples[entry - 1].timed) ++entry;
        // It takes the first place among the events kept, then leaves it.
        std::vector<clock_fault> within;
        std::uint64_t gaps = 0;
        // How many places remain for faults that count, starting from the full limit.
        std::size_t kept = most_events;
        for (const clock_fault& e : faults) {
          if (e.sample < entry || e.sample > range.to) continue;
          if (e.sample == entry) {
            // Cannot wrap: the limit is at least 1, and a sample has at most one fault, so this
            // happens at most once. With a limit of 1 it leaves 0, and the overview must then hold
            // no events.
            --kept;
            continue;
          }
          gaps += e.kind == clock_anomaly::gap;
          within.push_back(e);
        }
        EXPECT_EQ(o.gaps, gaps) << where;
        // Whatever is within the range and is not a gap is a step back.
        EXPECT_EQ(o.step_backs, within.size() - gaps) << where;
        // Each column counts the faults at its samples, all of them.
        for (const sample_column& c : o.envelope.columns) {
          std::uint64_t in_gaps = 0, in_backs = 0;
          for (const clock_fault& e : within) {
            // A column covers the samples from first up to, but not including, first + count.
            if (e.sample < c.first || e.sample >= c.first + c.count) continue;
            ++(e.kind == clock_anomaly::gap ? in_gaps : in_backs);
          }
          EXPECT_EQ(c.gaps, in_gaps) << where << ", column from " << c.first;
          EXPECT_EQ(c.step_backs, in_backs) << where << ", column from " << c.first;
        }
        // Shortened only now, because the totals and the column counts above need the full list.
        within.resize(std::min(within.size(), kept));
        ASSERT_EQ(o.events.size(), within.size()) << where;
        for (std::size_t k = 0; k < within.size(); ++k) {
          EXPECT_EQ(o.events[k].sample, within[k].sample) << where << ", event " << k;
          EXPECT_EQ(o.events[k].step, within[k].step) << where << ", event " << k;
        }
      }
    }
  }
}

TEST(Overview, ACutRecordOfEachKind) {
  for (const model_tag& t : model_tags) {
    // Covers every possible cut, from the tag alone to a body that lacks one byte.
    for (std::size_t have = 0; have < t.body; ++have) {
      bytes file = testing::recording({{'a', 1, 2, 3}, {0x20}, {t.tag}});
      file.insert(file.end(), have, 0x11);
      const std::string where = std::string(1, static_cast<char>(t.tag)) + " with " +
                                std::to_string(have) + " body bytes";
      const overview o = overview_of(file);
      expect_same(o, model_overview(file, {}), where);
      EXPECT_TRUE(o.cut) << where;
      EXPECT_EQ(o.cut_tag, t.tag) << where;
      // The header takes four bytes, the a record four and the stray byte one, so the cut record's
      // tag is at offset 9.
      EXPECT_EQ(o.cut_offset, 9u) << where;
      EXPECT_EQ(o.bytes, 10 + have) << where;
      EXPECT_EQ(o.samples, t.tag == 'a' || t.tag == 'A' ? 2u : 1u) << where;  // still a line
    }
  }
  // The counterpart: a record that ends exactly with the file is not cut.
  const overview whole = overview_of(testing::recording({{'a', 1, 2, 3}}));
  EXPECT_FALSE(whole.cut);
}

// A record cut by the end of the file keeps the fields it lacks from the records before it:
// samples of a whole A record, the time of a G record after it.
TEST(Overview, ACutSampleKeepsTheFieldsBeforeIt) {
  // Leaves samples 7, 8, 9 from the A record and the time 21:22:23 from the G record. A cut record
  // of just the tag a must therefore give 7, 8, 9, and a lone tag A the same samples at 21:22:23
  // with sub-second 0.
  const bytes before = testing::recording({
      {'a', 4, 5, 6},
      {'A', 9, 10, 11, 0x12, 0x34, 0x56, 0x78, 7, 8, 9},
      {'G', 1, 2, 3, 4, 5, 21, 22, 23, 0x40, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      bytes(40, 0x00),  // stray bytes, so that the records above lie well inside the block
  });
  const bytes timed = {'A', 12, 13, 14, 0x9A, 0xBC, 0xDE, 0xF0, 0x81, 0x82};
  for (const bytes& last : {bytes{'a', 0x81, 0x82}, timed}) {
    // The count includes the tag, so it starts at 1. The bodies tried have 0 or 1 byte for a and 0
    // to 8 for A, all short of a whole record.
    for (std::size_t have = 1; have < last.size(); ++have) {
      bytes file = before;
      file.insert(file.end(), last.begin(), last.begin() + static_cast<std::ptrdiff_t>(have));
      const std::string where = std::string(1, static_cast<char>(last[0])) + " with " +
                                std::to_string(have - 1) + " body bytes";
      expect_same(overview_of(file), model_overview(file, {}), where);
    }
  }
}

TEST(Overview, ReportsAFileThatIsNoRecordingOrFailsToRead) {
  for (const bytes& file :
       {bytes{}, bytes{'K', 'M', '0'}, bytes{'K', 'M', '0', '2', 'a', 1, 2, 3}}) {
    // The three files are empty, shorter than a header, and of full header length with a wrong
    // last digit.
    memory_range range{file.data(), file.size()};
    const overview o = overview_of(memory_source(range), {}, overview_status::not_a_recording);
    EXPECT_EQ(o.samples, 0u);
  }
  const bytes file = generate_recording("mix", 3, 100 * 1024);
  ASSERT_EQ(file.size(), 100u * 1024) << "the generator has no mix profile";
  // The read fails inside the header, then soon after it, then one byte before the end of the
  // file.
  for (std::size_t fail_at : {std::size_t{2}, std::size_t{1001}, file.size() - 1}) {
    testing::piece_source source{&file, 4093, fail_at};
    const overview o = overview_of(testing::pieces(source), {}, overview_status::read_error);
    // Only an upper bound is checked: the overview may count fewer bytes than the source gave out
    // before failing, but not more.
    EXPECT_LE(o.bytes, fail_at);
  }
}

// A run that goes on from each checkpoint of a whole run decodes the rest exactly as the
// whole run did.
TEST(Overview, GoesOnFromACheckpoint) {
  const bytes file = generate_recording("mix", 4, 400 * 1024);
  ASSERT_EQ(file.size(), 400u * 1024) << "the generator has no mix profile";
  std::vector<checkpoint> checkpoints;
  overview_options options = envelope_options(1, UINT64_MAX, 100);
  options.checkpoint_every = 10000;
  options.checkpoint_context = &checkpoints;
  // The lambda captures nothing and reaches the vector through the context pointer. It stores a
  // copy of the checkpoint, which is used long after the run.
  options.on_checkpoint = [](void* context, const checkpoint& at) {
    static_cast<std::vector<checkpoint>*>(context)->push_back(at);
  };
  const overview whole = overview_of(file, options);
  ASSERT_GE(checkpoints.size(), 5u);
  std::uint64_t previous = 0;
  for (const checkpoint& at : checkpoints) {
    // Checkpoints may lie further apart than asked for, but not closer, and the first comes no
    // earlier than sample 10000.
    EXPECT_GE(at.samples, previous + options.checkpoint_every);
    previous = at.samples;
  }
  const model_file m = decode_model(file);
  for (const checkpoint& at : {checkpoints.front(), checkpoints[checkpoints.size() / 2]}) {
    const std::string where = "from sample " + std::to_string(at.samples);
    // Holds only the bytes from the checkpoint on, so nothing before it can be read again.
    memory_range rest{file.data() + at.offset, file.size() - at.offset};
    static byte_stream in;
    // The stream is static and serves both rounds, so it has to be opened anew. Passing the offset
    // keeps positions relative to the whole file, which is why the byte count below equals the
    // full size.
    open_stream(in, memory_source(rest), at.offset);
    // Decoding goes on from a copy, and the checkpoint stays as it was recorded.
    decoder_state state = at.state;
    overview part;
    start_overview(part, {});
    // Comes after start_overview, which sets up an empty overview. The counts and the clock then
    // carry on from the checkpoint, while channel figures and fault counts cover just the rest, as
    // the checks below show.
    resume_overview(part, at);
    ASSERT_EQ(gather_overview(in, state, part, {}), 0) << where;
    EXPECT_EQ(part.bytes, file.size()) << where;
    EXPECT_EQ(part.samples, whole.samples) << where;
    EXPECT_EQ(part.timed, whole.timed) << where;
    EXPECT_EQ(elapsed(part), elapsed(whole)) << where;
    expect_same_mark(part.last_time, whole.last_time, where);
    timeline clock;  // the faults before the checkpoint, which the part does not count
    std::uint64_t faults_before = 0;
    // The checkpoint's sample count is also the index of the first sample after it, so this loop
    // stops right before that sample and the one for the channel figures starts there.
    for (std::size_t i = 0; i < at.samples; ++i)
      if (m.samples[i].timed)
        faults_before +=
            advance_timeline(clock, time_of_day(m.samples[i].reading), i + 1).anomaly !=
            clock_anomaly::none;
    EXPECT_EQ(part.step_backs + part.gaps + faults_before, whole.step_backs + whole.gaps) << where;
    channel_stats rest_stats[3];
    for (std::size_t i = at.samples; i < m.samples.size(); ++i) {
      for (int ch = 0; ch < 3; ++ch) {
        rest_stats[ch].min = std::min(rest_stats[ch].min, m.samples[i].value[ch]);
        rest_stats[ch].max = std::max(rest_stats[ch].max, m.samples[i].value[ch]);
        rest_stats[ch].sum += m.samples[i].value[ch];
        rest_stats[ch].squares +=
            static_cast<std::uint64_t>(m.samples[i].value[ch] * m.samples[i].value[ch]);
      }
    }
    expect_same_stats(part.channels, rest_stats, where);
  }
}

}  // namespace
}  // namespace sampledump
