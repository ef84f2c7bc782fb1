// The clock rules: time of day, the day rule, elapsed time, steps back and gaps.
#include "time/timeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace sampledump {
namespace {

constexpr time_units at(int hour, int minute, int second, int subsecond = 0) {
  return time_of_day({static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute),
                      static_cast<std::uint8_t>(second), static_cast<std::uint32_t>(subsecond)});
}

TEST(Timeline, TimeOfDayReadsTheSubsecondDigitsAsTenThousandths) {
  EXPECT_EQ(at(0, 0, 0), 0);
  EXPECT_EQ(at(12, 5, 9, 4999), (12 * 3600 + 5 * 60 + 9) * 10000 + 4999);
  EXPECT_EQ(at(12, 0, 0, 65534), at(12, 0, 6, 5534));  // a tick past one second
  EXPECT_EQ(at(255, 255, 255, 65534), (255 * 3600 + 255 * 60 + 255) * time_units{10000} + 65534);
  EXPECT_DOUBLE_EQ(to_seconds(at(17, 20, 5, 6038)), 62405.6038);
}

TEST(Timeline, FormatsAReadingAsItsLinePrintsIt) {
  const struct {
    clock_reading reading;
    const char* text;
  } cases[] = {
      {{0, 0, 0, 0}, "00:00:00.0000"},
      {{12, 5, 9, 4999}, "12:05:09.4999"},
      {{255, 255, 255, 65534}, "255:255:255.65534"},
      {{1, 2, 3, 10000}, "01:02:03.10000"},
  };
  for (const auto& c : cases) {
    char text[longest_reading + 1];
    EXPECT_EQ(format_reading(c.reading, text), std::string(c.text).size());
    EXPECT_STREQ(text, c.text);
  }
}

// The steps of a run of timed samples, each one sample after the last unless given.
struct timed {
  time_units time;
  std::uint64_t sample = 0;  // 0: the one after the previous
};

std::vector<clock_step> steps_of(timeline& t, const std::vector<timed>& run) {
  std::vector<clock_step> steps;
  std::uint64_t sample = 0;
  for (const timed& s : run) {
    sample = s.sample ? s.sample : sample + 1;
    steps.push_back(advance_timeline(t, s.time, sample));
  }
  return steps;
}

TEST(Timeline, NothingBeforeTheFirstTimedSample) {
  timeline t;
  EXPECT_EQ(days(t), 0);
  EXPECT_EQ(elapsed(t), 0);
  const clock_step first = advance_timeline(t, at(10, 0, 0), 5);
  EXPECT_EQ(first.anomaly, clock_anomaly::none);
  EXPECT_FALSE(first.next_day);
  EXPECT_EQ(days(t), 1);
  EXPECT_EQ(elapsed(t), 0);
}

TEST(Timeline, MoreThanTwelveHoursBackIsTheNextDay) {
  timeline t;
  const auto steps = steps_of(t, {{at(23, 59, 59, 9000)},
                                  {at(0, 0, 0, 1000)},  // across midnight: 0.2 s on
                                  {at(12, 0, 0, 1000)},
                                  {at(0, 0, 0, 1000)},  // exactly 12 hours back: a step back
                                  {at(12, 0, 0, 1001)},
                                  {at(0, 0, 0, 1000)}});  // just over 12 hours back
  EXPECT_TRUE(steps[1].next_day);
  EXPECT_EQ(steps[1].step, 2000);
  EXPECT_EQ(steps[1].anomaly, clock_anomaly::none);
  EXPECT_FALSE(steps[3].next_day);
  EXPECT_EQ(steps[3].anomaly, clock_anomaly::step_back);
  EXPECT_TRUE(steps[5].next_day);
  EXPECT_EQ(steps[5].step, next_day_threshold - 1);
  EXPECT_EQ(steps[5].anomaly, clock_anomaly::gap);  // the next day can hold a gap too
  EXPECT_EQ(days(t), 3);
  EXPECT_EQ(elapsed(t), 2 * units_per_day + at(0, 0, 0, 1000) - at(23, 59, 59, 9000));
}

// The day rule's two forms agree on every step near where the next day begins, and far from it.
TEST(Timeline, TheDayRuleAsATruthAndAsAMaskAgree) {
  const time_units half = units_per_day / 2;
  for (const time_units last :
       {time_units{0}, half, units_per_day - 1, 255 * 3600 * units_per_second})
    for (const time_units step :
         {-units_per_day - 1, -half - 2, -half - 1, -half, -half + 1, time_units{-1}, time_units{0},
          time_units{1}, half, units_per_day}) {
      const bool truth = into_next_day(last, last + step);
      EXPECT_EQ(next_day_mask(step), truth ? -1 : 0) << "step " << step << " after " << last;
      EXPECT_EQ(truth, step < -half) << "step " << step << " after " << last;
    }
}

TEST(Timeline, ElapsedTimeFollowsStepsBack) {
  timeline t;
  steps_of(t, {{at(12, 0, 0)}, {at(12, 0, 1)}, {at(11, 0, 0)}});
  EXPECT_EQ(elapsed(t), -3600 * units_per_second);
  EXPECT_EQ(days(t), 1);
}

TEST(Timeline, AGapIsFarMoreThanTheUsualStepForTheSamplesBetween) {
  // Ten samples a second: 1000 units per sample.
  timeline t;
  std::vector<timed> run;
  for (int i = 0; i < 20; ++i) run.push_back({i * 1000, static_cast<std::uint64_t>(i + 1)});
  steps_of(t, run);
  EXPECT_EQ(t.usual, 1000);
  const time_units now = t.last;
  const std::uint64_t sample = t.last_sample;
  const struct {
    time_units step;
    std::uint64_t samples;
    clock_anomaly expected;
  } cases[] = {
      {8000, 1, clock_anomaly::none},    // 8 times the usual: not more
      {8001, 1, clock_anomaly::none},    // more than 8 times, but not over a second
      {10001, 1, clock_anomaly::gap},    // over a second and over 8 times
      {80000, 10, clock_anomaly::none},  // 8 times the usual for 10 samples
      {80001, 10, clock_anomaly::gap},
      {units_per_day / 2, 1u << 20, clock_anomaly::none},       // many untimed samples between
      {at(200, 0, 0), UINT64_C(1) << 62, clock_anomaly::none},  // no overflow
      {-1, 1, clock_anomaly::step_back},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_step(t, now + c.step, sample + c.samples).anomaly, c.expected)
        << c.step << " over " << c.samples;
  }
}

TEST(Timeline, OnlySteadyStepsMoveTheUsualStep) {
  timeline t;
  steps_of(t, {{at(1, 0, 0)}, {at(1, 0, 0, 100)}});  // the first step starts the average
  EXPECT_EQ(t.usual, 100);
  steps_of(t, {{at(1, 0, 10), 3}, {at(1, 0, 5), 4}});  // a gap and a step back
  EXPECT_EQ(t.usual, 100);
  advance_timeline(t, at(1, 0, 5, 1800), 6);  // 900 a sample over two samples
  EXPECT_EQ(t.usual, 100 + (900 - 100) / 8);
}

TEST(Timeline, NoGapBeforeTheFirstSteadyStep) {
  timeline t;
  const auto steps = steps_of(t, {{at(1, 0, 0)}, {at(5, 0, 0)}, {at(5, 0, 0, 100)}});
  EXPECT_EQ(steps[1].anomaly, clock_anomaly::none);
  EXPECT_EQ(steps[2].anomaly, clock_anomaly::none);
  timeline back;  // a step back first starts nothing
  const auto after = steps_of(back, {{at(1, 0, 10)}, {at(1, 0, 5)}, {at(1, 0, 10)}});
  EXPECT_EQ(after[1].anomaly, clock_anomaly::step_back);
  EXPECT_EQ(after[2].anomaly, clock_anomaly::none);
  EXPECT_EQ(back.usual, 5 * units_per_second);
}

TEST(Timeline, ACoarseClockMakesNoGaps) {
  // Whole seconds, ten samples a second: nine steps of nothing, then one of a second.
  timeline t;
  std::vector<timed> run;
  for (int i = 0; i < 100; ++i) run.push_back({at(3, 0, i / 10)});
  for (const clock_step& s : steps_of(t, run)) EXPECT_EQ(s.anomaly, clock_anomaly::none);
  EXPECT_EQ(classify_step(t, t.last + 2 * units_per_second, t.last_sample + 1).anomaly,
            clock_anomaly::gap);
}

TEST(Timeline, ATickPastOneSecondShowsAsAGapThenAStepBack) {
  timeline t;
  std::vector<timed> run;
  for (int i = 0; i < 10; ++i) run.push_back({at(8, 0, 0, i * 78)});
  run.push_back({at(8, 0, 0, 60000)});  // an A record's tick far past 65535
  run.push_back({at(8, 0, 0, 11 * 78)});
  const auto steps = steps_of(t, run);
  EXPECT_EQ(steps[10].anomaly, clock_anomaly::gap);
  EXPECT_EQ(steps[11].anomaly, clock_anomaly::step_back);
}

// Clocks of every kind, each a list of timed samples: their times and sample numbers.
std::uint64_t next_random(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

std::vector<timed_point> clock_of(const std::string& kind, std::uint64_t seed, std::size_t count) {
  std::vector<timed_point> points;
  std::uint64_t state = seed;
  time_units time = at(8, 0, 0);
  std::uint64_t sample = 0;
  timeline usual;  // the clock so far, for steps on the edge of the gap rule
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t r = next_random(state);
    sample += 1;
    if (kind == "random times of day") {
      time = static_cast<time_units>(r % units_per_day);
    } else if (kind == "random times, untimed samples between") {
      time = static_cast<time_units>(r % units_per_day);
      sample += r >> 59;
    } else if (kind == "hours past 23") {
      time = static_cast<time_units>(r % at(255, 255, 255, 65534));
    } else if (kind == "steady with jumps") {  // gaps and steps back among steady steps
      const std::uint64_t roll = r % 40;
      time += roll == 0 ? 300 * units_per_second : roll == 1 ? -2 * units_per_second : 78;
      sample += (r >> 32) % 3;
    } else if (kind == "on the edge of a gap") {
      // 2 s a sample, and now and then a step within a unit of the gap rule's limit, over
      // so many samples that the limit needs every bit of its product.
      if (i % 8 == 7 && usual.steady) {
        constexpr std::uint64_t samples = 10000;
        sample += samples - 1;
        const double limit = gap_factor * usual.usual * static_cast<double>(samples);
        time += static_cast<time_units>(std::ceil(limit)) - 1 + static_cast<time_units>(r % 3);
      } else {
        time += 20000;
      }
      advance_timeline(usual, time, sample);
    } else if (kind == "standing still") {
      // One unit a sample, then none for so long that the usual step falls below the normal
      // range of a double, then now and then a jump.
      time += i < 10 ? 1 : i < 6500 ? 0 : (r % 64 == 0 ? 3 * units_per_second : 0);
    }
    points.push_back({time, sample});
  }
  return points;
}

// Taken in stretches of every length, steady steps first and then any steps, the clock ends
// exactly as taken a sample at a time, the usual step to the last bit, with the same faults.
TEST(Timeline, TakingStepsInStretchesMatchesTakingThemOneByOne) {
  const char* const kinds[] = {"random times of day",  "random times, untimed samples between",
                               "hours past 23",        "steady with jumps",
                               "on the edge of a gap", "standing still"};
  for (const std::string kind : kinds) {
    for (std::uint64_t seed : {1, 2, 3}) {
      const std::vector<timed_point> points = clock_of(kind, seed, 8000);
      timeline one;
      std::uint64_t step_backs = 0, gaps = 0;
      std::vector<timeline> after;  // the clock after each sample
      for (const timed_point& p : points) {
        const clock_step s = advance_timeline(one, p.time, p.sample);
        step_backs += s.anomaly == clock_anomaly::step_back;
        gaps += s.anomaly == clock_anomaly::gap;
        after.push_back(one);
      }
      for (std::size_t stretch : {std::size_t{1}, std::size_t{5}, any_steps_stretch,
                                  any_steps_stretch + 1, std::size_t{700}}) {
        const std::string where =
            kind + ", seed " + std::to_string(seed) + ", stretches of " + std::to_string(stretch);
        timeline t;
        std::uint64_t backs = 0, found_gaps = 0;
        std::size_t k = 0;
        for (; k < points.size() && t.steady == 0; ++k) {
          const clock_step s = advance_timeline(t, points[k].time, points[k].sample);
          backs += s.anomaly == clock_anomaly::step_back;
          found_gaps += s.anomaly == clock_anomaly::gap;
        }
        while (k < points.size()) {
          const std::size_t count = std::min(stretch, points.size() - k);
          const std::size_t steady =
              take_steady_steps(t, count, [&](std::size_t i) { return points[k + i]; });
          const clock_faults f = take_any_steps(
              t, count - steady, [&](std::size_t i) { return points[k + steady + i]; });
          ASSERT_EQ(f.taken, count - steady) << where;
          backs += f.step_backs;
          found_gaps += f.gaps;
          k += count;
          const timeline& want = after[k - 1];
          ASSERT_EQ(t.usual, want.usual) << where << ", after " << k;
          ASSERT_EQ(t.steady, want.steady) << where << ", after " << k;
        }
        EXPECT_EQ(backs, step_backs) << where;
        EXPECT_EQ(found_gaps, gaps) << where;
        EXPECT_EQ(t.timed, one.timed) << where;
        EXPECT_EQ(t.last, one.last) << where;
        EXPECT_EQ(t.last_sample, one.last_sample) << where;
        EXPECT_EQ(t.next_days, one.next_days) << where;
      }
    }
  }
}

}  // namespace
}  // namespace sampledump
