// The spectrum with its segments transformed on threads against one thread: every figure of
// the result and every segment handed to a spectrogram the same, bit for bit, on every profile
// and the clock fixture, whole and in ranges, with segments short enough that many are in
// flight and the rings wrap while the clock's faults end stretches between them.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "spectrum/kiss_transform.h"
#include "spectrum/segment_threads.h"
#include "spectrum/spectrum.h"
#include "test_support.h"

namespace sampledump {
namespace {

using testing::bytes;

void put_bits(std::string& s, double v) {
  s += std::to_string(std::bit_cast<std::uint64_t>(v));
  s += ' ';
}

// Each segment as the spectrogram takes it: its last sample, the latest timed sample then,
// and its periodograms' bits.
void record_segment(void* context, const double* power, std::uint64_t last,
                    const timed_mark& latest) {
  auto& s = *static_cast<std::pair<std::string, std::size_t>*>(context);
  s.first += "segment " + std::to_string(last) + ' ' + std::to_string(latest.sample) + ' ' +
             std::to_string(time_of_day(latest.reading)) + ' ' + std::to_string(latest.elapsed) +
             ' ';
  for (std::size_t i = 0; i < s.second; ++i) put_bits(s.first, power[i]);
}

struct request_case {
  const char* name;
  std::size_t segment;
  double overlap;
  window_kind window;
  detrend_kind detrend;
  int channel;
  const char* from;  // addresses, or null
  const char* to;
};

constexpr request_case requests[] = {
    {"short", 16, 0.5, window_kind::hann, detrend_kind::constant, -1, nullptr, nullptr},
    {"tiny", 4, 0.25, window_kind::hamming, detrend_kind::constant, 2, nullptr, nullptr},
    {"odd linear", 37, 0.75, window_kind::flattop, detrend_kind::linear, 1, nullptr, nullptr},
    {"range", 64, 0.0, window_kind::boxcar, detrend_kind::none, -1, "300", "25000"},
};

// Every figure of the spectrum, and every segment, as text.
std::string spectrum_text(const bytes& file, const request_case& c, unsigned threads,
                          bool rate_given) {
  spectrum_request rq;
  rq.welch.segment = c.segment;
  rq.welch.overlap = c.overlap;
  rq.welch.window = c.window;
  rq.welch.detrend = c.detrend;
  rq.channel = c.channel;
  if (rate_given) rq.rate = 1;
  address from;
  address to;
  std::string error;
  if (c.from) {
    EXPECT_TRUE(parse_address(c.from, from, error) && parse_address(c.to, to, error)) << error;
  }
  rq.start = c.from ? &from : nullptr;
  rq.end = c.to ? &to : nullptr;
  rq.make_transform = make_kiss_transform;
  rq.threads = threads;
  rq.make_workers = make_segment_threads;
  std::pair<std::string, std::size_t> segments{"", (c.channel < 0 ? 3 : 1) * bin_count(c.segment)};
  rq.on_segment = record_segment;
  rq.context = &segments;
  testing::memory_range range{file.data(), file.size()};
  spectrum_result r;
  const spectrum_status status = spectrum_of(testing::memory_source(range), rq, r);
  std::string s = "status " + std::to_string(static_cast<int>(status)) + ' ' + r.message + ' ' +
                  r.range.message + " range " + std::to_string(r.range.from) + ' ' +
                  std::to_string(r.range.to) + " segments " + std::to_string(r.segments) + ' ' +
                  std::to_string(r.stretches) + ' ' + std::to_string(r.longest_stretch) + ' ' +
                  std::to_string(r.gaps) + ' ' + std::to_string(r.step_backs) + " rate ";
  put_bits(s, r.rate);
  for (const double f : r.frequencies) put_bits(s, f);
  for (const double p : r.psd) put_bits(s, p);
  for (const clock_fault& f : r.faults) s += "fault " + std::to_string(f.sample) + ' ';
  return s + segments.first;
}

void expect_same_on_threads(const bytes& file, const std::string& what) {
  for (const request_case& c : requests)
    for (const bool rate_given : {false, true}) {
      const std::string one = spectrum_text(file, c, 1, rate_given);
      for (const unsigned threads : {2u, 8u})
        EXPECT_EQ(spectrum_text(file, c, threads, rate_given), one)
            << what << ", " << c.name << (rate_given ? ", rate given" : "") << ", " << threads
            << " threads";
    }
}

TEST(SpectrumThreads, EveryProfileAsOnOneThread) {
  for (const std::string& profile : testing::generator_profiles()) {
    const bytes file = testing::generate_recording(profile, 3, 300 * 1024);
    expect_same_on_threads(file, profile);
  }
}

TEST(SpectrumThreads, ClockFixtureAsOnOneThread) {
  const std::string text = testing::read_file(SAMPLEDUMP_DATA "/addresses/clock.km01");
  ASSERT_FALSE(text.empty());
  const bytes file(text.begin(), text.end());
  // Segments of 2 to 5 samples: the fixture's stretches hold a few each.
  for (const std::size_t segment : {2, 3, 5}) {
    const request_case c{"fixture", segment, 0.5,    window_kind::hann, detrend_kind::constant,
                         -1,        nullptr, nullptr};
    const std::string one = spectrum_text(file, c, 1, false);
    EXPECT_NE(one.find("status 0"), std::string::npos) << one;
    EXPECT_EQ(spectrum_text(file, c, 8, false), one) << "segment " << segment;
  }
}

}  // namespace
}  // namespace sampledump
