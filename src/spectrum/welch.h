// Welch's estimate of the power spectral density, as the scientific Python stack's welch()
// defines it: the samples are cut into segments of `segment` values that overlap by
// floor(overlap * segment), each segment is detrended, multiplied by the window and
// transformed, and the one-sided periodograms are averaged. Segments come from stretches of
// samples one after the other; none straddles the end of a stretch, and the average is over
// every segment of every stretch, as if welch() ran on each stretch and its results were
// averaged weighted by their segment counts.
//
// The estimate takes samples one at a time and keeps a ring of one segment per channel, so its
// memory does not grow with the samples. It does no I/O and takes its transform as a seam
// (transform.h): every tool, the Python module and the page call it.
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

class welch_estimate {
 public:
  // The options must be right (check_welch_options); `transform` is for segments of their
  // length.
  welch_estimate(const welch_options& o, int channels, std::unique_ptr<real_transform> transform);

  // The next sample of the current stretch, one value per channel.
  void add(const double* values) {
    for (int c = 0; c < channels_; ++c) ring_[c * n_ + at_] = values[c];
    if (++at_ == n_) at_ = 0;
    ++taken_;
    if (++in_stretch_ == due_) take_segment();
  }
  // Ends the current stretch: the next sample starts another.
  void end_stretch() {
    in_stretch_ = 0;
    due_ = n_;
    at_ = 0;
  }

  std::uint64_t segments() const { return segments_; }
  std::size_t bins() const { return bin_count(n_); }
  int channels() const { return channels_; }
  // What a periodogram of the sums is multiplied by, at `rate` samples a second: 1 / (rate *
  // sum of w^2) for a density, 1 / (sum of w)^2 for a spectrum, doubled off the ends.
  double scale_of(double rate, std::size_t bin) const;
  // The averaged estimate, `channels` rows of bins(); zeros while there is no segment.
  std::vector<double> average(double rate) const;
  void on_segment(segment_fn fn, void* context) {
    segment_fn_ = fn;
    segment_context_ = context;
  }

 private:
  void take_segment();

  welch_options options_;
  int channels_;
  std::size_t n_;
  std::size_t step_;
  std::unique_ptr<real_transform> transform_;
  std::vector<double> window_;
  double window_sum_ = 0;
  double window_squares_ = 0;
  std::vector<double> ring_;  // channels_ rings of n_ values
  std::size_t at_ = 0;        // where the next value goes in each ring
  std::uint64_t in_stretch_ = 0;
  std::uint64_t due_;  // the stretch's count at which the next segment ends
  std::uint64_t taken_ = 0;
  std::uint64_t segments_ = 0;
  std::vector<double> sums_;   // the periodograms' sums, channels_ rows of bins()
  std::vector<double> power_;  // the last segment's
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
