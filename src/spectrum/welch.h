// Welch's estimate of the power spectral density, as the scientific Python stack's welch()
// defines it: the samples are cut into segments of `segment` values that overlap by
// floor(overlap * segment), each segment is detrended, multiplied by the window and
// transformed, and the one-sided periodograms are averaged. Segments come from stretches of
// samples one after the other; none straddles the end of a stretch, and the average is over
// every segment of every stretch, as if welch() ran on each stretch and its results were
// averaged weighted by their segment counts.
//
// The estimate takes samples one at a time and keeps a ring of one segment per channel (and of
// the segments in flight, on workers), so its memory does not grow with the samples. It does no I/O
// and takes its transform as a seam (transform.h): every tool, the Python module and the page call
// it. Its segments may be transformed on other threads (segment_workers, segment_threads.h): each
// segment's periodograms are made by the same code from the same values, and added to the sums in
// the order the segments came, so the estimate is the same to the bit on any count of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spectrum/transform.h"
#include "spectrum/window.h"

namespace sampledump {

enum class spectrum_scaling { density, spectrum };
enum class detrend_kind { constant, linear, none };

std::optional<spectrum_scaling> scaling_named(std::string_view name);
std::optional<detrend_kind> detrend_named(std::string_view name);
std::string_view scaling_name(spectrum_scaling s);
std::string_view detrend_name(detrend_kind d);

struct welch_options {
  std::size_t segment = 4096;  // nperseg
  double overlap = 0.5;        // of a segment, from 0 to less than 1
  window_kind window = window_kind::hann;
  spectrum_scaling scaling = spectrum_scaling::density;
  detrend_kind detrend = detrend_kind::constant;
};

// What is wrong with the options, in a message's words ("the segment must be ..."); empty when
// they are right.
std::string check_welch_options(const welch_options& o);

// The values two segments share: floor(overlap * segment).
std::size_t overlap_samples(const welch_options& o);

// The frequency bins of a one-sided estimate of segments of `segment` samples.
constexpr std::size_t bin_count(std::size_t segment) { return segment / 2 + 1; }

// Called with each segment's periodograms as it is made, before scaling (times scale_of),
// `channels` rows of bin_count values; `end` is the number of samples taken before the
// segment's end, counted over every stretch.
using segment_fn = void (*)(void* context, const double* power, std::uint64_t end);

class welch_estimate;

// Where a welch_estimate's segments are transformed when not on the calling thread as they
// come: segments are numbered from 0 in the order they come, and at most window() of them are
// in flight, those from the oldest not yet taken back on.
class segment_workers {
 public:
  virtual ~segment_workers() = default;
  // Segments in flight at most.
  virtual std::size_t window() const = 0;
  // Starts segment `index`, whose values begin at position `at` of the estimate's rings (its
  // transform_segment); returns at once.
  virtual void start(std::uint64_t index, std::size_t at) = 0;
  // The periodograms of segment `index`, the oldest not yet taken back, once they are made
  // (the calling thread may make them, or others, meanwhile): valid until segment
  // `index + window()` starts.
  virtual const double* wait(std::uint64_t index) = 0;
};

// Makes the workers of an estimate's segments on `threads` threads in all, each with a transform
// of `make`'s; null when a transform cannot be made (segment_threads.h).
using segment_workers_maker = std::unique_ptr<segment_workers> (*)(const welch_estimate& estimate,
                                                                   unsigned threads,
                                                                   transform_maker make);

// A value as the rings hold it: a float holds a recording's values (small integers) exactly,
// in half the bytes of a double that the calling thread writes and workers read.
using ring_value = float;

class welch_estimate {
 public:
  // The options must be right (check_welch_options); `transform` is for segments of their
  // length.
  welch_estimate(const welch_options& o, int channels, std::unique_ptr<real_transform> transform);

  ~welch_estimate();
  welch_estimate(const welch_estimate&) = delete;
  welch_estimate& operator=(const welch_estimate&) = delete;

  // Hands the segments to `workers` from now on (before the first sample): the rings grow to
  // hold the segments in flight.
  void run_on(std::unique_ptr<segment_workers> workers);

  // The next sample of the current stretch, one value per channel.
  void add(const double* values) {
    for (int c = 0; c < channels_; ++c)
      stage_[c * stage_size_ + staged_] = static_cast<ring_value>(values[c]);
    ++taken_;
    ++in_stretch_;
    if (++staged_ == stage_size_ || in_stretch_ == due_) make_or_wait();
  }
  // Ends the current stretch: the next sample starts another.
  void end_stretch() {
    in_stretch_ = 0;
    due_ = n_;
  }
  // Whether the next sample ends a segment.
  bool next_ends_segment() const { return in_stretch_ + 1 == due_; }
  // Takes back every segment in flight: their sums, and the segment callback of each, in
  // order. Due before average().
  void finish();

  // The periodograms of the segment of each channel whose values, oldest first, begin at
  // position `at` of the rings, into `power` (channels() rows of bins()): detrended, windowed
  // and transformed by `transform`, with `input` (segment values) and `output` (bins()) to
  // work in. Called from any thread while the values stay.
  void transform_segment(std::size_t at, real_transform& transform, float* input,
                         std::complex<float>* output, double* power) const;

  std::size_t segment() const { return n_; }
  std::size_t step() const { return step_; }
  std::uint64_t segments() const { return segments_; }
  std::size_t bins() const { return bin_count(n_); }
  int channels() const { return channels_; }
  // What a periodogram of the sums is multiplied by, at `rate` samples a second: 1 / (rate *
  // sum of w^2) for a density, 1 / (sum of w)^2 for a spectrum, doubled off the ends.
  double scale_of(double rate, std::size_t bin) const;
  // The averaged estimate, `channels` rows of bins(), once finished; zeros while there is no
  // segment.
  std::vector<double> average(double rate) const;
  void on_segment(segment_fn fn, void* context) {
    segment_fn_ = fn;
    segment_context_ = context;
  }

 private:
  void make_or_wait();
  void flush_stage();
  void take_segment();
  void take_back(const double* power, std::uint64_t end);
  void take_back_oldest();

  welch_options options_;
  int channels_;
  std::size_t n_;
  std::size_t step_;
  std::unique_ptr<real_transform> transform_;
  std::vector<double> window_;
  double window_sum_ = 0;
  double window_squares_ = 0;
  std::size_t ring_size_;         // n_ values, or more for the segments in flight
  std::vector<ring_value> ring_;  // channels_ rings of ring_size_ values
  // Speed: what follows, the calling thread alone reads and writes, at every sample; on cache
  // lines apart from what workers read above, which would otherwise move between cores.
  alignas(64) std::size_t at_ = 0;  // where the next value goes in each ring
  // The latest values, on their way to the rings. Speed: the rings' lines, which workers read,
  // are written a block at a time (a store per sample to a line another core read waits).
  std::size_t stage_size_;
  std::size_t staged_ = 0;
  std::vector<ring_value> stage_;  // channels_ rows of stage_size_ values
  std::uint64_t in_stretch_ = 0;
  std::uint64_t due_;  // the stretch's count at which the next segment ends
  std::uint64_t taken_ = 0;
  std::uint64_t segments_ = 0;  // made, or started on the workers
  // On workers: the segments taken back, and each in-flight segment's count of samples taken
  // at its end (by index modulo the window); guard_ is its oldest's first value plus the
  // rings' length.
  std::unique_ptr<segment_workers> workers_;
  std::uint64_t taken_back_ = 0;
  std::vector<std::uint64_t> ends_;
  std::uint64_t guard_ = UINT64_MAX;  // the first count of samples that may not be written
  std::vector<double> sums_;          // the periodograms' sums, channels_ rows of bins()
  std::vector<double> power_;         // the last segment's
  std::vector<float> input_;
  std::vector<std::complex<float>> output_;
  segment_fn segment_fn_ = nullptr;
  void* segment_context_ = nullptr;
};

// What each bin of a periodogram's sums is multiplied by, at `rate` samples a second
// (welch_estimate::scale_of).
std::vector<double> bin_scales(const welch_options& o, double rate);

// The frequencies of the bins, at `rate` samples a second: k * rate / segment.
std::vector<double> bin_frequencies(std::size_t segment, double rate);

// The `count` strongest local maxima of one channel's estimate, strongest first: bins larger
// than the one before and at least the one after (an end bin against its one neighbour).
std::vector<std::size_t> strongest_peaks(const double* power, std::size_t bins, std::size_t count);

}  // namespace sampledump
