// Fuzz target: the spectrum (spectrum/spectrum.h) against a plain model over the reference
// decoder's lines: the samples parsed back from its text, cut into stretches at the clock
// faults of the events' plain model (tests/events_model.h), each segment transformed by the
// plain sum of the discrete Fourier transform, in double precision.
//
// The input is the whole file, header included; its last three bytes also choose the segment
// (2 to 17 samples), the overlap, the window, the detrend and a count of threads (2 to 5), on
// which the spectrum is made again and must be the one thread's to the bit. Any difference
// from the model, or from one thread, prints both and aborts.
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "events_model.h"
#include "io_kit.h"
#include "spectrum/kiss_transform.h"
#include "spectrum/segment_threads.h"
#include "spectrum/spectrum.h"

namespace {

using namespace sampledump;
using sampledump::testing::bytes;

// One sample line of the decoder's text. When `timed` is false, `time` stays 0 and means nothing,
// so test `timed` before using it.
struct model_sample {
  bool timed = false;
  std::int64_t time = 0;  // ten-thousandths of a second on the time line, days counted
  double v[3] = {};
};

// The samples the reference decoder prints, with the day rule applied the plain way.
std::vector<model_sample> model_samples(const bytes& file) {
  std::vector<model_sample> out;
  std::istringstream lines(sampledump::testing::reference_bytes(file).out);
  std::string line;
  // A negative `last` means no time has been seen yet, so the first timed line can never count as
  // a new day.
  std::int64_t last = -1;
  std::int64_t days = 0;
  while (std::getline(lines, line)) {
    model_sample s;
    int h = 0, m = 0, sec = 0;
    unsigned long sub = 0;
    int v0 = 0, v1 = 0, v2 = 0;
    // A line that starts with "::" has values but no time. It is still kept, because a sample's
    // place in `out` is its sample number less one, and the fault numbers are matched against
    // that.
    if (line.rfind("::", 0) == 0) {
      if (std::sscanf(line.c_str(), "::\t%d\t%d\t%d", &v0, &v1, &v2) != 3) continue;
    } else if (std::sscanf(line.c_str(), "%d:%d:%d.%lu\t%d\t%d\t%d", &h, &m, &sec, &sub, &v0, &v1,
                           &v2) == 7) {
      const std::int64_t t = (h * 3600LL + m * 60LL + sec) * 10000 + static_cast<std::int64_t>(sub);
      // Only a step back of more than half a day counts as midnight. From 23:59:59 to 00:00:01 the
      // clock drops 86398 s, so a day is added; a step back of 10 s adds none and the time line
      // itself goes back.
      if (last >= 0 && last - t > 43200LL * 10000) days += 86400LL * 10000;
      last = t;
      s.timed = true;
      s.time = days + t;
    } else {
      continue;
    }
    s.v[0] = v0;
    s.v[1] = v1;
    s.v[2] = v2;
    out.push_back(s);
  }
  return out;
}

// What the model expects. `rate` stays 0 unless the status is ok, while `sums` is filled whenever
// there are segments.
struct model_result {
  spectrum_status status = spectrum_status::ok;
  std::uint64_t segments = 0;
  std::uint64_t longest = 0;
  double rate = 0;
  std::vector<double> sums;  // 3 rows of bins, before scaling
};

model_result model_of(const bytes& file, const welch_options& o) {
  model_result r;
  const auto samples = model_samples(file);
  const auto events = sampledump::testing::model_events_of(file, nullptr);
  // Starts are sample numbers counted from 1, closed by one past the last sample. Ten samples with
  // a fault at 4 give starts 1, 4, 11 and so the index ranges [0, 3) and [3, 10).
  std::vector<std::uint64_t> starts{1};
  for (const clock_fault& f : events.faults) starts.push_back(f.sample);
  starts.push_back(samples.size() + 1);
  const std::size_t n = o.segment;
  // The step must stay above zero, or the loop over segments below would never end.
  const std::size_t step = n - overlap_samples(o);
  const std::vector<double> w = make_window(o.window, n);
  const std::size_t bins = bin_count(n);
  r.sums.assign(3 * bins, 0);
  double total_samples = 0, total_seconds = 0, low = 0, high = 0;
  bool any_rate = false;
  for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
    const std::size_t from = starts[k] - 1, to = starts[k + 1] - 1;  // [from, to)
    // Skips an empty stretch, as when a fault falls on sample 1 or two faults share a sample,
    // before the unsigned subtraction below.
    if (to <= from) continue;
    r.longest = std::max<std::uint64_t>(r.longest, to - from);
    std::vector<std::size_t> timed;
    for (std::size_t i = from; i < to; ++i)
      if (samples[i].timed) timed.push_back(i);
    // A stretch has a rate of its own only if time moves forward between its first and last timed
    // samples. The count is of intervals, untimed samples between them included: indexes 5 and 105
    // one second apart give 100 per second.
    if (timed.size() >= 2 && samples[timed.back()].time > samples[timed.front()].time) {
      const double count = static_cast<double>(timed.back() - timed.front());
      const double seconds =
          static_cast<double>(samples[timed.back()].time - samples[timed.front()].time) / 10000;
      const double own = count / seconds;
      low = any_rate ? std::min(low, own) : own;
      high = any_rate ? std::max(high, own) : own;
      any_rate = true;
      total_samples += count;
      total_seconds += seconds;
    }
    // A segment lies wholly inside one stretch, and samples left over at the end are dropped. Ten
    // samples with n = 4 and a step of 2 give segments at 0, 2, 4 and 6.
    for (std::size_t s = from; s + n <= to; s += step) {
      ++r.segments;
      for (int c = 0; c < 3; ++c) {
        std::vector<double> x(n);
        for (std::size_t j = 0; j < n; ++j) x[j] = samples[s + j].v[c];
        double mean = 0, slope = 0;
        // Positions measured from the middle sum to zero (for n = 4: -1.5, -0.5, 0.5, 1.5), so the
        // least-squares slope can be found apart from the mean. Their squares sum to at least 0.5
        // for n of 2 or more, so the division is defined.
        const double middle = (static_cast<double>(n) - 1) / 2;
        if (o.detrend != detrend_kind::none) {
          for (const double v : x) mean += v;
          mean /= static_cast<double>(n);
        }
        if (o.detrend == detrend_kind::linear) {
          double moment = 0, spread = 0;
          for (std::size_t j = 0; j < n; ++j) {
            moment += (static_cast<double>(j) - middle) * (x[j] - mean);
            spread += (static_cast<double>(j) - middle) * (static_cast<double>(j) - middle);
          }
          slope = moment / spread;
        }
        for (std::size_t b = 0; b < bins; ++b) {
          std::complex<double> sum = 0;
          for (std::size_t j = 0; j < n; ++j) {
            const double y = (x[j] - mean - slope * (static_cast<double>(j) - middle)) * w[j];
            sum += y * std::polar(1.0, -2 * std::numbers::pi * static_cast<double>(j * b) /
                                           static_cast<double>(n));
          }
          // Adds up squared magnitudes over the segments; the average and the scale are applied by
          // the caller when it compares.
          r.sums[static_cast<std::size_t>(c) * bins + b] += std::norm(sum);
        }
      }
    }
  }
  // Too few samples is decided before the rate, so a file with neither a segment nor a rate is too
  // short.
  if (r.segments == 0) {
    r.status = spectrum_status::too_short;
  } else if (!any_rate || high > 1.01 * low) {
    // No stretch gave a rate, or the stretches' rates differ by more than 1%: 100 and 102 per
    // second end here, 100 and 100.5 do not.
    r.status = spectrum_status::needs_rate;
  } else {
    // Pooled over the stretches, so a longer one weighs more than in a mean of their rates.
    r.rate = total_samples / total_seconds;
  }
  return r;
}

// Prints the options with the message, since they come from the input's last bytes, then aborts so
// that the fuzzer records the input as a crash.
[[noreturn]] void fail(const std::string& what, const welch_options& o) {
  std::fprintf(stderr, "%s\nsegment %zu, overlap %g, window %d, detrend %d\n", what.c_str(),
               o.segment, o.overlap, static_cast<int>(o.window), static_cast<int>(o.detrend));
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bytes file(data, data + size);
  if (size < 4 || file[0] != 'K' || file[1] != 'M' || file[2] != '0' || file[3] != '1') return 0;
  // Counts back from the end: `byte(0)` is the file's last byte.
  const auto byte = [&](std::size_t back) { return size > back ? data[size - 1 - back] : 0; };
  spectrum_request rq;
  // One byte gives two options: its low four bits the segment, the next two the overlap. 0x2E
  // gives 14 + 2 = 16 samples and 2 * 0.25 = 0.5.
  rq.welch.segment = 2 + byte(0) % 16;
  rq.welch.overlap = byte(0) / 16 % 4 * 0.25;
  // The second byte is split by remainder and quotient: 7 gives window 2 and detrend 1.
  rq.welch.window = static_cast<window_kind>(byte(1) % 5);
  rq.welch.detrend = static_cast<detrend_kind>(byte(1) / 5 % 3);
  rq.make_transform = make_kiss_transform;
  const model_result want = model_of(file, rq.welch);
  sampledump::testing::memory_range range{file.data(), file.size()};
  spectrum_result got;
  const spectrum_status status = spectrum_of(sampledump::testing::memory_source(range), rq, got);
  if (status != want.status)
    fail("status " + std::to_string(static_cast<int>(status)) + ", the model's " +
             std::to_string(static_cast<int>(want.status)),
         rq.welch);
  // Checked before the status can end the run, so it is compared for files without a spectrum too.
  if (got.longest_stretch != want.longest)
    fail("longest stretch " + std::to_string(got.longest_stretch) + ", the model's " +
             std::to_string(want.longest),
         rq.welch);
  rq.threads = 2 + byte(2) % 4;
  rq.make_workers = make_segment_threads;
  // A range of its own over the same bytes, so nothing the first run did to its range carries
  // over.
  sampledump::testing::memory_range again{file.data(), file.size()};
  spectrum_result threaded;
  if (spectrum_of(sampledump::testing::memory_source(again), rq, threaded) != status ||
      threaded.segments != got.segments || threaded.psd.size() != got.psd.size() ||
      (!got.psd.empty() &&
       std::memcmp(threaded.psd.data(), got.psd.data(), got.psd.size() * sizeof(double)) != 0))
    fail("on " + std::to_string(rq.threads) + " threads, another spectrum than on one", rq.welch);
  // Past this point the model has at least one segment and a rate above zero, which the divisions
  // and the relative tolerance below rely on.
  if (status != spectrum_status::ok) return 0;
  if (got.segments != want.segments) fail("another number of segments", rq.welch);
  if (std::abs(got.rate - want.rate) > 1e-9 * want.rate) fail("another rate", rq.welch);
  const std::size_t bins = bin_count(rq.welch.segment);
  const std::vector<double> scales = bin_scales(rq.welch, got.rate);
  for (int c = 0; c < 3; ++c) {
    // The tolerance follows the channel's strongest bin, because rounding in a strong bin's terms
    // also reaches weak ones, where an error relative to the bin itself could be large. A peak sum
    // of 1000 over 10 segments at scale 1 allows 0.01; the added 1e-12 leaves room when a channel
    // is all zero.
    double peak = 0;
    for (std::size_t b = 0; b < bins; ++b)
      peak = std::max(peak, want.sums[static_cast<std::size_t>(c) * bins + b]);
    for (std::size_t b = 0; b < bins; ++b) {
      const std::size_t i = static_cast<std::size_t>(c) * bins + b;
      const double expected = want.sums[i] / static_cast<double>(want.segments) * scales[b];
      const double tolerance = 1e-4 * peak / static_cast<double>(want.segments) * scales[b] + 1e-12;
      if (std::abs(got.psd[i] - expected) > tolerance)
        fail("channel " + std::to_string(c) + " bin " + std::to_string(b) + ": " +
                 std::to_string(got.psd[i]) + ", the model's " + std::to_string(expected),
             rq.welch);
    }
  }
  return 0;
}
