/*
 * Feeds a recording's samples to Welch's estimate while following the clock that gives their rate.
 * spectrum_of reads blocks of rows and resolves the range, take_spectrum_row moves the clock on
 * and passes the samples inside the range to the estimate, and close_stretch adds each ended
 * stretch to the rate's totals. finish_spectrum_pass then settles the rate and scales the result.
 * A caller with its own rows starts the pass, takes the rows in order and finishes it once.
 */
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

// Adds the open stretch to the result and the rate's totals, then clears it. An empty stretch is
// skipped, so a second call in a row counts nothing twice.
void close_stretch(spectrum_pass& p) {
  if (p.length == 0) return;
  spectrum_result& out = p.out;
  clock_rate& rate = p.rate;
  ++out.stretches;
  out.longest_stretch = std::max(out.longest_stretch, p.length);
  if (p.timed >= 2 && p.last_place > p.first_place) {
    // A difference of sample numbers counts the intervals, not the samples: timed samples 1001 and
    // 5001 that lie 4 seconds apart give 4000 / 4 = 1000 Hz.
    const std::uint64_t samples = p.last_sample - p.first_sample;
    const time_units elapsed = p.last_place - p.first_place;
    const double own = static_cast<double>(samples) / to_seconds(elapsed);
    // The first timed stretch sets both bounds; compared with the initial 0, the lowest would stay
    // 0.
    rate.lowest = rate.timed_stretches ? std::min(rate.lowest, own) : own;
    rate.highest = rate.timed_stretches ? std::max(rate.highest, own) : own;
    ++rate.timed_stretches;
    rate.samples += samples;
    rate.elapsed += elapsed;
  }
  p.length = p.timed = p.first_sample = p.last_sample = 0;
  p.first_place = p.last_place = 0;
}

std::string hertz_text(double hz) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g Hz", hz);
  return text;
}

// A segment's callback gets the number of its last sample and the latest timed one then.
void relay_segment(void* context, const double* power, std::uint64_t) {
  // Callbacks come in the order the segments were made, so the front mark is this segment's. The
  // estimate's own count is left unused: it covers only the samples handed to it, while the mark
  // holds the sample's number in the recording.
  spectrum_pass& p = *static_cast<spectrum_pass*>(context);
  p.request.on_segment(p.request.context, power, p.marks.front().first, p.marks.front().second);
  p.marks.pop_front();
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
  // With a lowest rate of 1000 Hz, a highest of 1009 Hz passes and 1011 Hz does not.
  if (r.highest > 1.01 * r.lowest) {
    why = "the clock gives no one rate: its stretches' rates differ by more than 1%, from " +
          hertz_text(r.lowest) + " to " + hertz_text(r.highest) + "; give the rate with " +
          rate_option;
    return std::nullopt;
  }
  // Dividing the totals lets a long stretch weigh more than a short one, which a mean of the
  // stretches' rates would not.
  return static_cast<double>(r.samples) / to_seconds(r.elapsed);
}

bool start_spectrum_pass(spectrum_pass& p, const spectrum_request& request, const timeline& clock,
                         std::uint64_t before) {
  // Clears whatever an earlier pass left, so a pass object can be used again.
  p = spectrum_pass();
  p.request = request;
  std::unique_ptr<real_transform> transform =
      request.make_transform ? request.make_transform(request.welch.segment) : nullptr;
  if (!transform) return false;
  p.welch = std::make_unique<welch_estimate>(request.welch, request.channel < 0 ? 3 : 1,
                                             std::move(transform));
  if (request.on_segment) p.welch->on_segment(relay_segment, &p);
  if (request.threads > 1 && request.make_workers) {
    std::unique_ptr<segment_workers> workers =
        request.make_workers(*p.welch, request.threads, request.make_transform);
    if (!workers) return false;
    // Done before any row is taken, because run_on clears and resizes the rings.
    p.welch->run_on(std::move(workers));
  }
  p.clock = clock;
  p.sample = before;
  // A clock that has already seen a timed sample brings the first time with it; take_spectrum_row
  // sets it only when the clock's timed count reaches 1.
  if (clock.timed) p.out.first_time = clock.first;
  return true;
}

// The clock and the latest mark follow each row, inside the range or not, so that the first
// segment already has a time if an earlier row was timed.
void take_spectrum_row(spectrum_pass& p, const sample_row& row, bool inside) {
  ++p.sample;
  if (row.timed) {
    const time_units time = time_of_day({row.hour, row.minute, row.second, row.subsecond});
    const clock_step step = advance_timeline(p.clock, time, p.sample);
    p.latest = {p.sample, {row.hour, row.minute, row.second, row.subsecond}, elapsed(p.clock)};
    if (p.clock.timed == 1) p.out.first_time = time;
    if (inside) {
      // The step into the range's first sample came from before it, and is not its own.
      if (step.anomaly != clock_anomaly::none && p.length > 0) {
        // The counts go on after the kept list is full, so they may exceed its length.
        ++(step.anomaly == clock_anomaly::gap ? p.out.gaps : p.out.step_backs);
        if (p.out.faults.size() < most_faults_kept)
          p.out.faults.push_back(
              {p.sample, step.anomaly, step.step, dated_mark(p.latest, p.out.first_time)});
        // Closed before this sample is counted, so the sample becomes the first of the next
        // stretch. The estimate is told as well, or a segment would run across the fault.
        close_stretch(p);
        p.welch->end_stretch();
      }
      const time_units place = elapsed(p.clock);
      if (p.timed++ == 0) {
        p.first_sample = p.sample;
        p.first_place = place;
      }
      p.last_sample = p.sample;
      p.last_place = place;
    }
  }
  if (!inside) return;
  ++p.length;
  // Queued before add(), since without workers the callback runs inside that call and takes the
  // mark from the front.
  if (p.request.on_segment && p.welch->next_ends_segment())
    p.marks.emplace_back(p.sample, p.latest);
  const double all[3] = {static_cast<double>(row.v0), static_cast<double>(row.v1),
                         static_cast<double>(row.v2)};
  // For a single channel the pointer is moved to its value, and the estimate, made with one
  // channel, reads just that one.
  p.welch->add(p.request.channel < 0 ? all : all + p.request.channel);
}

spectrum_status finish_spectrum_pass(spectrum_pass& p) {
  p.welch->finish();
  // No fault ends the last stretch, so it is closed here, before its length and its rate are
  // needed below.
  close_stretch(p);
  spectrum_result& out = p.out;
  const std::size_t n = p.request.welch.segment;
  out.channels = p.welch->channels();
  out.segments = p.welch->segments();
  if (out.segments == 0) {
    out.message = "the segment of " + std::to_string(n) +
                  " samples is longer than the range's longest stretch of " +
                  std::to_string(out.longest_stretch) +
                  " samples (a gap or a step back of the clock ends a stretch)";
    return spectrum_status::too_short;
  }
  if (p.request.rate) {
    out.rate = *p.request.rate;
    out.rate_given = true;
  } else if (const auto r = rate_of(p.rate, p.request.rate_option, out.message)) {
    out.rate = *r;
  } else {
    return spectrum_status::needs_rate;
  }
  out.frequencies = bin_frequencies(n, out.rate);
  out.psd = p.welch->average(out.rate);
  return spectrum_status::ok;
}

spectrum_status spectrum_of(byte_source source, const spectrum_request& request,
                            spectrum_result& out) {
  // Cleared first, so that a return before the pass's result is moved out leaves an empty result
  // and not an old one.
  out = {};
  // Large (its estimate's rings and the stream's block): kept off the stack.
  const std::unique_ptr<spectrum_pass> pass = std::make_unique<spectrum_pass>();
  spectrum_pass& p = *pass;
  if (!start_spectrum_pass(p, request, timeline{}, 0)) return spectrum_status::no_transform;

  std::unique_ptr<byte_stream> in(new byte_stream);
  open_stream(*in, source);
  if (!accept_header(*in))
    return in->error ? spectrum_status::read_error : spectrum_status::not_a_recording;
  decoder_state state;
  std::vector<sample_row> rows(rows_at_once);
  const bool ranged = request.start || request.end;
  range_resolver resolver;
  if (ranged) start_resolving(resolver, request.start, request.end);

  bool past_end = false;
  int status = 0;
  while (!past_end) {
    row_sink sink{rows.data(), rows.size(), 0};
    status = fill_rows(*in, state, sink);
    for (std::size_t i = 0; i < sink.len; ++i) {
      const sample_row& row = rows[i];
      // The number this row is about to get: p.sample goes up only inside take_spectrum_row.
      const std::uint64_t sample = p.sample + 1;
      if (ranged) {
        if (row.timed)
          resolve_timed(resolver, time_of_day({row.hour, row.minute, row.second, row.subsecond}));
        else
          resolve_untimed(resolver, 1);
        // The end applies only once `to` is nonzero. The row past it is not taken, so p.sample
        // stays at the last sample wanted.
        if (resolver.to && sample > resolver.to) {
          past_end = true;
          break;
        }
      }
      // Rows before the start are passed on too, marked as outside, to keep the clock going.
      take_spectrum_row(p, row, !ranged || (resolver.from && sample >= resolver.from));
    }
    // A block that comes back short ends the loop, as an error or the end of the input does.
    if (status != 0 || in->eof || sink.len < rows.size()) break;
  }
  // Every segment made is handed on, whatever comes of the range.
  p.welch->finish();
  if (ranged) {
    // A read error matters only while the range is still unknown; once it is known, the rows taken
    // are used.
    if (status != 0 && !range_known(resolver)) return spectrum_status::read_error;
    if (finish_resolving(resolver, p.out.range) != resolve_status::ok) {
      out = std::move(p.out);
      return spectrum_status::no_range;
    }
  } else {
    if (status != 0) return spectrum_status::read_error;
    // Samples are numbered from 1: 500 rows give 1 to 500, and an empty recording gives 0 to 0.
    p.out.range.from = p.sample ? 1 : 0;
    p.out.range.to = p.sample;
  }
  const spectrum_status done = finish_spectrum_pass(p);
  out = std::move(p.out);
  return done;
}

}  // namespace sampledump
