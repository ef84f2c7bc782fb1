/*
 * Cuts samples into overlapping segments and sums their periodograms. Values go from add() to a
 * small stage, from there to one ring per channel, and make_or_wait has take_segment transform a
 * segment when its last value is in. That happens at once on the calling thread or later on
 * workers, and both ways end in take_back, which adds to the sums in segment order. Ring space is
 * guarded by counts of samples taken, which, unlike positions, do not wrap round. Scaling waits
 * for average(), so with workers finish() has to run before it.
 */
#include "spectrum/welch.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace sampledump {
namespace {

// Both tables are searched by name and also indexed by the enumerator's value, so their entries
// must stay in the order of the enums.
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

// Adds `n` values to four sums, value j to sum (lane + j) % 4: four sums that the compiler may
// keep in one vector register.
void add_lanes(double (&sums)[4], const ring_value* v, std::size_t n, std::size_t lane) {
  std::size_t j = 0;
  // Goes singly until lane + j is a multiple of 4, after which value k of each block belongs to
  // sum k. With lane 6, two values go to sums 2 and 3 first.
  for (; j < n && (lane + j) % 4 != 0; ++j) sums[(lane + j) % 4] += v[j];
  for (; j + 4 <= n; j += 4)
    for (std::size_t k = 0; k < 4; ++k) sums[k] += v[j + k];
  for (; j < n; ++j) sums[(lane + j) % 4] += v[j];
}

// The trend a detrend takes off value j of a segment: its mean, or the least-squares line
// through it, trend(j) = mean + slope * (j - (n - 1) / 2).
struct trend {
  double mean = 0;
  double slope = 0;
  double middle = 0;
};

// The trend of a segment of `n` values whose first `first` lie at `a` and the others at `b`
// (a ring's two parts, oldest first). Each value j goes to the same sum wherever the parts
// split, so the trend is the same to the bit for the same values.
trend trend_of(const ring_value* a, std::size_t first, const ring_value* b, std::size_t n,
               detrend_kind d) {
  trend t;
  if (d == detrend_kind::none) return t;
  double sums[4] = {};
  add_lanes(sums, a, first, 0);
  // The second part starts at lane `first`, carrying on the numbering of the first part.
  add_lanes(sums, b, n - first, first);
  t.mean = (sums[0] + sums[1] + sums[2] + sums[3]) / static_cast<double>(n);
  if (d == detrend_kind::constant) return t;
  t.middle = (static_cast<double>(n) - 1) / 2;
  double moment = 0;
  double spread = 0;
  // The distances x from the middle add up to 0, so the slope is the moment over the spread. For n
  // = 4 they are -1.5, -0.5, 0.5 and 1.5, with a spread of 5. A segment of at least 2 values keeps
  // the spread above 0.
  for (std::size_t j = 0; j < n; ++j) {
    const double x = static_cast<double>(j) - t.middle;
    moment += x * ((j < first ? a[j] : b[j - first]) - t.mean);
    spread += x * x;
  }
  t.slope = moment / spread;
  return t;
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
  // Written as a negated test so that a NaN, which fails every comparison, is refused too.
  if (!(o.overlap >= 0 && o.overlap < 1)) return "the overlap must be at least 0 and less than 1";
  return "";
}

std::size_t overlap_samples(const welch_options& o) {
  return static_cast<std::size_t>(std::floor(o.overlap * static_cast<double>(o.segment)));
}

// The overlap is capped at one less than the segment, so the step is at least 1 and the next
// segment's end always moves on. Members are initialised in the order the class declares them:
// stage_ needs stage_size_, and power_ takes its size from sums_.
welch_estimate::welch_estimate(const welch_options& o, int channels,
                               std::unique_ptr<real_transform> transform)
    : options_(o),
      channels_(channels),
      n_(o.segment),
      step_(o.segment - std::min(overlap_samples(o), o.segment - 1)),
      transform_(std::move(transform)),
      window_(make_window(o.window, o.segment)),
      ring_size_(o.segment),
      ring_(static_cast<std::size_t>(channels) * o.segment),
      stage_size_(std::min<std::size_t>(o.segment, 256)),
      stage_(static_cast<std::size_t>(channels) * stage_size_),
      due_(o.segment),
      sums_(static_cast<std::size_t>(channels) * bin_count(o.segment)),
      power_(sums_.size()),
      input_(o.segment),
      output_(bin_count(o.segment)) {
  // Kept for scale_of, which divides by one of the two sums according to the scaling.
  for (const double w : window_) {
    window_sum_ += w;
    window_squares_ += w * w;
  }
}

welch_estimate::~welch_estimate() = default;

void welch_estimate::run_on(std::unique_ptr<segment_workers> workers) {
  const std::size_t window = workers->window();
  // The segments in flight span n_ + (window - 1) * step_ values, and one more step_ leaves room
  // for the samples that come meanwhile. With 4096 values, a step of 2048 and a window of 4, a
  // ring holds 12288.
  ring_size_ = n_ + window * step_;
  ring_.assign(static_cast<std::size_t>(channels_) * ring_size_, 0);
  ends_.assign(window, 0);
  workers_ = std::move(workers);
}

void welch_estimate::transform_segment(std::size_t at, real_transform& transform, float* input,
                                       std::complex<float>* output, double* power) const {
  const std::size_t bins = bin_count(n_);
  // A segment may wrap round the ring: one that begins at 10240 of 12288 has 2048 values there and
  // its other 2048 at the ring's start.
  const std::size_t first = std::min(n_, ring_size_ - at);  // values from `at` to the ring's end
  const double* w = window_.data();
  for (int c = 0; c < channels_; ++c) {
    const ring_value* ring = ring_.data() + static_cast<std::size_t>(c) * ring_size_;
    const ring_value* a = ring + at;
    const trend t = trend_of(a, first, ring, n_, options_.detrend);
    // Detrended and windowed in one pass, the ring's two parts oldest first. Speed: the
    // constant detrend, the default, has no line to follow.
    if (t.slope == 0) {
      // No detrend comes this way too, with a mean of 0 that takes nothing off, and so does a line
      // whose slope is exactly 0.
      for (std::size_t j = 0; j < first; ++j) input[j] = static_cast<float>((a[j] - t.mean) * w[j]);
      for (std::size_t j = first; j < n_; ++j)
        input[j] = static_cast<float>((ring[j - first] - t.mean) * w[j]);
    } else {
      for (std::size_t j = 0; j < n_; ++j) {
        const double x = j < first ? a[j] : ring[j - first];
        const double line = t.mean + t.slope * (static_cast<double>(j) - t.middle);
        input[j] = static_cast<float>((x - line) * w[j]);
      }
    }
    transform.forward(input, output);
    double* p = power + static_cast<std::size_t>(c) * bins;
    for (std::size_t k = 0; k < bins; ++k) {
      const double re = output[k].real();
      const double im = output[k].imag();
      // The squared magnitude, left unscaled: an output of 3 + 4i gives 25.
      p[k] = re * re + im * im;
    }
  }
}

// The stage is emptied first because segments are read from the rings alone. add() calls this at a
// segment's end even when the stage is not full, so no value of the segment is still missing.
void welch_estimate::make_or_wait() {
  flush_stage();
  if (in_stretch_ == due_) take_segment();
}

void welch_estimate::flush_stage() {
  // The staged values are of the counts taken_ - staged_ to taken_ - 1: none may overwrite a
  // segment in flight.
  while (taken_ > guard_) take_back_oldest();
  // The stage is no longer than a segment, and so no longer than a ring, which means the copy
  // wraps at most once. With 100 staged values and 60 places left, 60 go to the end, 40 to the
  // start, and at_ becomes 40.
  const std::size_t first = std::min(staged_, ring_size_ - at_);
  for (int c = 0; c < channels_; ++c) {
    const ring_value* from = stage_.data() + static_cast<std::size_t>(c) * stage_size_;
    ring_value* ring = ring_.data() + static_cast<std::size_t>(c) * ring_size_;
    std::copy(from, from + first, ring + at_);
    std::copy(from + first, from + staged_, ring);
  }
  at_ = first < staged_ ? staged_ - first : at_ + first;
  if (at_ == ring_size_) at_ = 0;
  staged_ = 0;
}

void welch_estimate::take_segment() {
  // at_ is one past the segment's newest value, so its oldest lies n_ places back round the ring:
  // from 0 in a ring of 12288, a segment of 4096 begins at 8192.
  const std::size_t at = at_ >= n_ ? at_ - n_ : at_ + ring_size_ - n_;  // the segment's oldest
  // Counted within the stretch: segments of 4096 with a step of 2048 end at 4096, 6144, 8192 and
  // so on.
  due_ += step_;
  if (!workers_) {
    transform_segment(at, *transform_, input_.data(), output_.data(), power_.data());
    ++segments_;
    take_back(power_.data(), taken_);
    return;
  }
  const std::size_t window = workers_->window();
  // At a full window the oldest segment shares its slot of ends_ with the new one, so it is taken
  // back before the slot is written.
  if (segments_ - taken_back_ == window) take_back_oldest();
  ends_[segments_ % window] = taken_;
  workers_->start(segments_, at);
  // Only a segment with no other in flight sets the guard; otherwise the guard belongs to an older
  // one. A segment over counts 0 to 4095 in rings of 12288 gives 12288, the first count that would
  // land on its oldest value.
  if (taken_back_ == segments_) guard_ = taken_ - n_ + ring_size_;
  ++segments_;
}

// A segment's periodograms into the sums, in the order the segments came: each sum takes the
// same values in the same order on any count of threads.
void welch_estimate::take_back(const double* power, std::uint64_t end) {
  for (std::size_t i = 0; i < sums_.size(); ++i) sums_[i] += power[i];
  if (segment_fn_) segment_fn_(segment_context_, power, end);
}

// Waits for the oldest segment, adds it to the sums, then moves the guard to the next in flight.
// With none left the guard is UINT64_MAX, which holds back no write.
void welch_estimate::take_back_oldest() {
  const std::size_t window = workers_->window();
  take_back(workers_->wait(taken_back_), ends_[taken_back_ % window]);
  ++taken_back_;
  guard_ = taken_back_ < segments_ ? ends_[taken_back_ % window] - n_ + ring_size_ : UINT64_MAX;
}

// Without workers there is nothing to do, as each segment was added when it was made. A second
// call finds none in flight and changes nothing.
void welch_estimate::finish() {
  while (workers_ && taken_back_ < segments_) take_back_oldest();
}

double welch_estimate::scale_of(double rate, std::size_t bin) const {
  const double scale = options_.scaling == spectrum_scaling::density
                           ? 1 / (rate * window_squares_)
                           : 1 / (window_sum_ * window_sum_);
  // Bin 0, and for an even length bin n / 2, have no mirrored bin whose power the one-sided
  // estimate must add. For n = 8, bins 0 and 4 stay single and 1 to 3 are doubled; for n = 7, only
  // bin 0 stays single.
  const bool end_bin = bin == 0 || (n_ % 2 == 0 && bin == n_ / 2);
  return end_bin ? scale : 2 * scale;
}

std::vector<double> welch_estimate::average(double rate) const {
  std::vector<double> out(sums_.size());
  // Returns the zeros as they are, since the mean below would divide by 0.
  if (segments_ == 0) return out;
  const std::size_t bins = bin_count(n_);
  // The channels' rows lie end to end, so i % bins is the bin within its row.
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = sums_[i] / static_cast<double>(segments_) * scale_of(rate, i % bins);
  return out;
}

// Gives scale_of's factors without needing an estimate, so the two must change together. An odd
// segment's last bin stays doubled.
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
    // Strict on the side before and loose on the side after, so a level top counts once, at its
    // first bin: powers 1, 3, 3, 2 give bin 1. A lone bin has no neighbour and gives no peak.
    const bool above_before = k == 0 || power[k] > power[k - 1];
    const bool above_after = k + 1 == bins || power[k] >= power[k + 1];
    if (above_before && above_after && bins > 1) peaks.push_back(k);
  }
  const std::size_t kept = std::min(count, peaks.size());
  // Only the kept peaks are put in order. Equal powers go by the lower bin, so the result does not
  // depend on how the sort treats ties.
  std::partial_sort(peaks.begin(), peaks.begin() + static_cast<std::ptrdiff_t>(kept), peaks.end(),
                    [&](std::size_t a, std::size_t b) {
                      return power[a] != power[b] ? power[a] > power[b] : a < b;
                    });
  peaks.resize(kept);
  return peaks;
}

}  // namespace sampledump
