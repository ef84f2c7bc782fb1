#include "spectrum/welch.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace sampledump {
namespace {

constexpr std::pair<spectrum_scaling, std::string_view> scalings[] = {
    {spectrum_scaling::density, "density"}, {spectrum_scaling::spectrum, "spectrum"}};
constexpr std::pair<detrend_kind, std::string_view> detrends[] = {
    {detrend_kind::constant, "constant"},
    {detrend_kind::linear, "linear"},
    {detrend_kind::none, "none"}};

template <typename T, std::size_t n>
std::optional<T> named(const std::pair<T, std::string_view> (&table)[n], std::string_view name) {
  for (const auto& [kind, text] : table)
    if (text == name) return kind;
  return std::nullopt;
}

// Takes the least-squares line through the values, or their mean, off them.
void detrend(std::vector<double>& v, detrend_kind d) {
  if (d == detrend_kind::none) return;
  const auto n = static_cast<double>(v.size());
  double mean = 0;
  for (const double x : v) mean += x;
  mean /= n;
  if (d == detrend_kind::constant) {
    for (double& x : v) x -= mean;
    return;
  }
  const double middle = (n - 1) / 2;
  double slope = 0;
  double spread = 0;
  for (std::size_t j = 0; j < v.size(); ++j) {
    const double t = static_cast<double>(j) - middle;
    slope += t * (v[j] - mean);
    spread += t * t;
  }
  slope /= spread;
  for (std::size_t j = 0; j < v.size(); ++j)
    v[j] -= mean + slope * (static_cast<double>(j) - middle);
}

}  // namespace

std::optional<spectrum_scaling> scaling_named(std::string_view name) {
  return named(scalings, name);
}
std::optional<detrend_kind> detrend_named(std::string_view name) { return named(detrends, name); }
std::string_view scaling_name(spectrum_scaling s) { return scalings[static_cast<int>(s)].second; }
std::string_view detrend_name(detrend_kind d) { return detrends[static_cast<int>(d)].second; }

std::string check_welch_options(const welch_options& o) {
  if (o.segment < 2) return "the segment must be more than 1 sample";
  if (!(o.overlap >= 0 && o.overlap < 1)) return "the overlap must be at least 0 and less than 1";
  return "";
}

std::size_t overlap_samples(const welch_options& o) {
  return static_cast<std::size_t>(std::floor(o.overlap * static_cast<double>(o.segment)));
}

welch_estimate::welch_estimate(const welch_options& o, int channels,
                               std::unique_ptr<real_transform> transform)
    : options_(o),
      channels_(channels),
      n_(o.segment),
      step_(o.segment - std::min(overlap_samples(o), o.segment - 1)),
      transform_(std::move(transform)),
      window_(make_window(o.window, o.segment)),
      ring_(static_cast<std::size_t>(channels) * o.segment),
      due_(o.segment),
      sums_(static_cast<std::size_t>(channels) * bin_count(o.segment)),
      power_(sums_.size()),
      values_(o.segment),
      input_(o.segment),
      output_(bin_count(o.segment)) {
  for (const double w : window_) {
    window_sum_ += w;
    window_squares_ += w * w;
  }
}

void welch_estimate::take_segment() {
  const std::size_t bins = bin_count(n_);
  for (int c = 0; c < channels_; ++c) {
    const double* ring = ring_.data() + static_cast<std::size_t>(c) * n_;
    // The ring's oldest value is where the next goes.
    std::copy(ring + at_, ring + n_, values_.begin());
    std::copy(ring, ring + at_, values_.begin() + static_cast<std::ptrdiff_t>(n_ - at_));
    detrend(values_, options_.detrend);
    for (std::size_t j = 0; j < n_; ++j) input_[j] = static_cast<float>(values_[j] * window_[j]);
    transform_->forward(input_.data(), output_.data());
    double* sum = sums_.data() + static_cast<std::size_t>(c) * bins;
    double* power = power_.data() + static_cast<std::size_t>(c) * bins;
    for (std::size_t k = 0; k < bins; ++k) {
      const double re = output_[k].real();
      const double im = output_[k].imag();
      power[k] = re * re + im * im;
      sum[k] += power[k];
    }
  }
  ++segments_;
  due_ += step_;
  if (segment_fn_) segment_fn_(segment_context_, power_.data(), taken_);
}

double welch_estimate::scale_of(double rate, std::size_t bin) const {
  const double scale = options_.scaling == spectrum_scaling::density
                           ? 1 / (rate * window_squares_)
                           : 1 / (window_sum_ * window_sum_);
  const bool end_bin = bin == 0 || (n_ % 2 == 0 && bin == n_ / 2);
  return end_bin ? scale : 2 * scale;
}

std::vector<double> welch_estimate::average(double rate) const {
  std::vector<double> out(sums_.size());
  if (segments_ == 0) return out;
  const std::size_t bins = bin_count(n_);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = sums_[i] / static_cast<double>(segments_) * scale_of(rate, i % bins);
  return out;
}

std::vector<double> bin_scales(const welch_options& o, double rate) {
  double sum = 0;
  double squares = 0;
  for (const double w : make_window(o.window, o.segment)) {
    sum += w;
    squares += w * w;
  }
  const double scale =
      o.scaling == spectrum_scaling::density ? 1 / (rate * squares) : 1 / (sum * sum);
  std::vector<double> out(bin_count(o.segment), 2 * scale);
  out.front() = scale;
  if (o.segment % 2 == 0) out.back() = scale;
  return out;
}

std::vector<double> bin_frequencies(std::size_t segment, double rate) {
  std::vector<double> out(bin_count(segment));
  for (std::size_t k = 0; k < out.size(); ++k)
    out[k] = static_cast<double>(k) * rate / static_cast<double>(segment);
  return out;
}

std::vector<std::size_t> strongest_peaks(const double* power, std::size_t bins, std::size_t count) {
  std::vector<std::size_t> peaks;
  for (std::size_t k = 0; k < bins; ++k) {
    const bool above_before = k == 0 || power[k] > power[k - 1];
    const bool above_after = k + 1 == bins || power[k] >= power[k + 1];
    if (above_before && above_after && bins > 1) peaks.push_back(k);
  }
  const std::size_t kept = std::min(count, peaks.size());
  std::partial_sort(peaks.begin(), peaks.begin() + static_cast<std::ptrdiff_t>(kept), peaks.end(),
                    [&](std::size_t a, std::size_t b) {
                      return power[a] != power[b] ? power[a] > power[b] : a < b;
                    });
  peaks.resize(kept);
  return peaks;
}

}  // namespace sampledump
