#include "spectrum/spectrum.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "record/decoder_state.h"
#include "record/header.h"
#include "sinks/row_sink.h"
#include "time/timeline.h"

namespace sampledump {
namespace {

// Rows taken from the record loop at a time.
constexpr std::size_t rows_at_once = 4096;

// The stretch being read: its length, and its first and last timed samples' numbers and
// places on the time line.
struct open_stretch {
  std::uint64_t length = 0;
  std::uint64_t timed = 0;
  std::uint64_t first_sample = 0;
  std::uint64_t last_sample = 0;
  time_units first_place = 0;
  time_units last_place = 0;
};

void close_stretch(open_stretch& s, clock_rate& rate, spectrum_result& out) {
  if (s.length == 0) return;
  ++out.stretches;
  out.longest_stretch = std::max(out.longest_stretch, s.length);
  if (s.timed >= 2 && s.last_place > s.first_place) {
    const std::uint64_t samples = s.last_sample - s.first_sample;
    const time_units elapsed = s.last_place - s.first_place;
    const double own = static_cast<double>(samples) / to_seconds(elapsed);
    rate.lowest = rate.timed_stretches ? std::min(rate.lowest, own) : own;
    rate.highest = rate.timed_stretches ? std::max(rate.highest, own) : own;
    ++rate.timed_stretches;
    rate.samples += samples;
    rate.elapsed += elapsed;
  }
  s = {};
}

std::string hertz_text(double hz) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g Hz", hz);
  return text;
}

// What a segment's callback needs of the loop: the sample just taken, and the latest timed one.
struct segment_relay {
  const spectrum_request* request;
  const std::uint64_t* sample;
  const timed_mark* latest;
};

void relay_segment(void* context, const double* power, std::uint64_t) {
  const segment_relay& r = *static_cast<const segment_relay*>(context);
  r.request->on_segment(r.request->context, power, *r.sample, *r.latest);
}

}  // namespace

std::optional<double> rate_of(const clock_rate& r, const char* rate_option, std::string& why) {
  if (r.timed_stretches == 0) {
    why = std::string(
              "the clock gives no rate: no stretch of the range holds two timed samples "
              "apart in time; give the rate with ") +
          rate_option;
    return std::nullopt;
  }
  if (r.highest > 1.01 * r.lowest) {
    why = "the clock gives no one rate: its stretches' rates differ by more than 1%, from " +
          hertz_text(r.lowest) + " to " + hertz_text(r.highest) + "; give the rate with " +
          rate_option;
    return std::nullopt;
  }
  return static_cast<double>(r.samples) / to_seconds(r.elapsed);
}

spectrum_status spectrum_of(byte_source source, const spectrum_request& request,
                            spectrum_result& out) {
  out = {};
  const std::size_t n = request.welch.segment;
  std::unique_ptr<real_transform> transform =
      request.make_transform ? request.make_transform(n) : nullptr;
  if (!transform) return spectrum_status::no_transform;
  const int channels = request.channel < 0 ? 3 : 1;
  welch_estimate welch(request.welch, channels, std::move(transform));

  std::unique_ptr<byte_stream> in(new byte_stream);
  open_stream(*in, source);
  if (!accept_header(*in))
    return in->error ? spectrum_status::read_error : spectrum_status::not_a_recording;
  decoder_state state;
  std::vector<sample_row> rows(rows_at_once);
  const bool ranged = request.start || request.end;
  range_resolver resolver;
  if (ranged) start_resolving(resolver, request.start, request.end);

  timeline clock;  // the recording's, from its first timed sample: the one fault rule
  open_stretch stretch;
  clock_rate rate;
  std::uint64_t sample = 0;
  timed_mark latest;
  segment_relay relay{&request, &sample, &latest};
  if (request.on_segment) welch.on_segment(relay_segment, &relay);
  bool past_end = false;
  int status = 0;
  while (!past_end) {
    row_sink sink{rows.data(), rows.size(), 0};
    status = fill_rows(*in, state, sink);
    for (std::size_t i = 0; i < sink.len; ++i) {
      const sample_row& row = rows[i];
      ++sample;
      time_units time = 0;
      if (row.timed) {
        time = time_of_day({row.hour, row.minute, row.second, row.subsecond});
        if (ranged) resolve_timed(resolver, time);
      } else if (ranged) {
        resolve_untimed(resolver, 1);
      }
      if (ranged && resolver.to && sample > resolver.to) {
        past_end = true;
        break;
      }
      const bool inside = !ranged || (resolver.from && sample >= resolver.from);
      if (row.timed) {
        const clock_step step = advance_timeline(clock, time, sample);
        latest = {sample, {row.hour, row.minute, row.second, row.subsecond}, elapsed(clock)};
        if (clock.timed == 1) out.first_time = time;
        if (inside) {
          if (step.anomaly != clock_anomaly::none) {
            ++(step.anomaly == clock_anomaly::gap ? out.gaps : out.step_backs);
            if (out.faults.size() < most_faults_kept)
              out.faults.push_back(
                  {sample, step.anomaly, step.step, dated_mark(latest, out.first_time)});
            close_stretch(stretch, rate, out);
            welch.end_stretch();
          }
          const time_units place = elapsed(clock);
          if (stretch.timed++ == 0) {
            stretch.first_sample = sample;
            stretch.first_place = place;
          }
          stretch.last_sample = sample;
          stretch.last_place = place;
        }
      }
      if (!inside) continue;
      ++stretch.length;
      const double all[3] = {static_cast<double>(row.v0), static_cast<double>(row.v1),
                             static_cast<double>(row.v2)};
      welch.add(channels == 3 ? all : all + request.channel);
    }
    if (status != 0 || in->eof || sink.len < rows.size()) break;
  }
  close_stretch(stretch, rate, out);
  if (ranged) {
    if (status != 0 && !range_known(resolver)) return spectrum_status::read_error;
    if (finish_resolving(resolver, out.range) != resolve_status::ok)
      return spectrum_status::no_range;
  } else {
    if (status != 0) return spectrum_status::read_error;
    out.range.from = sample ? 1 : 0;
    out.range.to = sample;
  }
  out.channels = channels;
  out.segments = welch.segments();
  if (welch.segments() == 0) {
    out.message = "the segment of " + std::to_string(n) +
                  " samples is longer than the range's longest stretch of " +
                  std::to_string(out.longest_stretch) +
                  " samples (a gap or a step back of the clock ends a stretch)";
    return spectrum_status::too_short;
  }
  if (request.rate) {
    out.rate = *request.rate;
    out.rate_given = true;
  } else if (const auto r = rate_of(rate, request.rate_option, out.message)) {
    out.rate = *r;
  } else {
    return spectrum_status::needs_rate;
  }
  out.frequencies = bin_frequencies(n, out.rate);
  out.psd = welch.average(out.rate);
  return spectrum_status::ok;
}

}  // namespace sampledump
