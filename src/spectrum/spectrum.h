// The spectrum of a recording, or of a range of it, in one pass of the record loop (the row
// sink's): Welch's estimate (welch.h) over the range's stretches, at the clock's rate.
//
// A stretch is a run of samples with no fault of the clock (timeline.h: a gap or a step back,
// at a timed sample, starts another stretch); the range's start starts one too. The rate is the
// samples between the first and last timed sample of each stretch, summed over the stretches,
// over the sum of their elapsed times. A stretch with fewer than two timed samples adds
// nothing to it. A range with no such stretch, or whose stretches' rates differ by more than 1%,
// needs the rate given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "record/byte_stream.h"
#include "sinks/sample_row.h"
#include "spectrum/transform.h"
#include "spectrum/welch.h"
#include "time/address.h"
#include "time/marks.h"
#include "time/resolve.h"
#include "time/timeline.h"

namespace sampledump {

// A segment's periodograms before scaling (welch.h: segment_fn), with the number of its last
// sample and the latest timed sample at or before it (sample 0 for none).
using spectrum_segment_fn = void (*)(void* context, const double* power, std::uint64_t last,
                                     const timed_mark& latest);

struct spectrum_request {
  welch_options welch;
  int channel = -1;            // 0 to 2, or -1 for all three
  std::optional<double> rate;  // samples a second; none: the clock's
  const address* start = nullptr;
  const address* end = nullptr;
  transform_maker make_transform = nullptr;
  // The segments transformed on this many threads in all by make_workers's workers
  // (segment_threads.h), where both are given: the same estimate to the bit as on one.
  unsigned threads = 1;
  segment_workers_maker make_workers = nullptr;
  // How the caller names the rate's option in the message that asks for it: "--rate HZ".
  const char* rate_option = "--rate HZ";
  // Each segment as it is made, for a spectrogram.
  spectrum_segment_fn on_segment = nullptr;
  void* context = nullptr;
};

inline constexpr std::size_t most_faults_kept = 50;

enum class spectrum_status {
  ok,
  not_a_recording,
  read_error,
  no_range,      // the range does not resolve: range.message says why
  too_short,     // the segment is longer than the range's longest stretch
  needs_rate,    // the clock gives no rate: message says why
  no_transform,  // the transform could not be made for the segment
};

// Where a stretch lies: its first and last sample.
struct stretch_span {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
};

struct spectrum_result {
  range_result range;  // the samples read, from..to
  double rate = 0;     // the rate used
  bool rate_given = false;
  std::uint64_t segments = 0;
  std::uint64_t stretches = 0;
  std::uint64_t longest_stretch = 0;  // samples
  std::vector<double> frequencies;
  std::vector<double> psd;  // one row of frequencies.size() per channel
  int channels = 0;
  // The clock's faults in the range, the first most_faults_kept of them, and their counts; the
  // time of day of the recording's first timed sample (time/day.h): for a time axis.
  std::vector<clock_fault> faults;
  std::uint64_t gaps = 0;
  std::uint64_t step_backs = 0;
  time_units first_time = 0;
  std::string message;  // why, for too_short and needs_rate, without the file's name
};

// The rate the clock gives, from the stretches' timed samples (above).
struct clock_rate {
  std::uint64_t samples = 0;  // between first and last timed samples, over every stretch
  std::int64_t elapsed = 0;   // in time units (timeline.h)
  double lowest = 0;          // the stretches' own rates
  double highest = 0;
  std::uint64_t timed_stretches = 0;  // stretches with two timed samples or more
};

// The sample rate `r` gives, and when it gives none, the message saying why (which names the
// option `rate_option`).
std::optional<double> rate_of(const clock_rate& r, const char* rate_option, std::string& why);

spectrum_status spectrum_of(byte_source source, const spectrum_request& request,
                            spectrum_result& out);

// The loop of spectrum_of over rows its caller reads itself, a block at a time between other
// work, from a point of an index (the page): the estimate, the clock and the stretches.
struct spectrum_pass {
  spectrum_request request;
  std::unique_ptr<welch_estimate> welch;
  timeline clock;            // the recording's, from its first timed sample
  std::uint64_t sample = 0;  // the number of the last row taken
  timed_mark latest;         // the latest timed sample
  clock_rate rate;           // of the stretches closed
  std::uint64_t length = 0;  // the open stretch's samples, its timed samples, and its first
  std::uint64_t timed = 0;   // and last timed samples' numbers and places on the time line
  std::uint64_t first_sample = 0;
  std::uint64_t last_sample = 0;
  time_units first_place = 0;
  time_units last_place = 0;
  spectrum_result out;  // the faults, stretches and first time so far; the range is the caller's
  // For the segment callback, the number and latest timed sample of each segment's last
  // sample, from its end to its callback: on workers the callback comes later.
  std::deque<std::pair<std::uint64_t, timed_mark>> marks;
};

// Readies `p` to take the rows after the first `before` samples, whose clock was `clock` (a
// fresh one for the recording's start); false when the transform could not be made. `p` stays
// where it is until the pass ends: the estimate's callback holds its address.
bool start_spectrum_pass(spectrum_pass& p, const spectrum_request& request, const timeline& clock,
                         std::uint64_t before);

// The next row, `inside` when it lies in the range whose spectrum is wanted.
void take_spectrum_row(spectrum_pass& p, const sample_row& row, bool inside);

// Ends the pass: the estimate, its rate and its frequencies in p.out, or too_short or needs_rate
// with p.out.message saying why.
spectrum_status finish_spectrum_pass(spectrum_pass& p);

}  // namespace sampledump
