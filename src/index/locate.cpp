#include "index/locate.h"

#include <memory>

#include "index/memory_source.h"
#include "overview/overview.h"

namespace sampledump {

namespace {

bool by_time(const range_resolver& r) {
  return (r.has_start && r.start.kind != address_kind::sample) ||
         (r.has_end && r.end.kind != address_kind::sample);
}

std::uint64_t data_end(const recording_index& rec) { return rec.paused.bytes; }

// The samples before the clock's first step back, as far as the index knows its faults.
std::uint64_t before_first_step_back(const recording_index& rec) {
  const overview& o = rec.paused;
  for (const clock_fault& e : o.events)
    if (e.kind == clock_anomaly::step_back) return e.sample;
  const bool all_kept = o.events.size() == o.gaps + o.step_backs;
  return all_kept || o.events.empty() ? UINT64_MAX : o.events.back().sample;
}

// The last checkpoint that no end of the range can lie before (locate.h).
std::size_t first_checkpoint(const recording_index& rec, const range_resolver& r) {
  const std::vector<checkpoint>& checkpoints = rec.checkpoints;
  if (!r.has_start) return 0;
  std::size_t best = 0;
  if (r.start.kind == address_kind::sample) {
    while (best + 1 < checkpoints.size() && checkpoints[best + 1].samples < r.start.sample) ++best;
    return best;
  }
  // The start's place, as the resolver works it out from the first timed sample.
  range_resolver probe = r;
  resume_resolving(probe, rec.paused.samples, rec.paused.clock);
  const std::uint64_t limit = before_first_step_back(rec);
  for (std::size_t i = 1; i < checkpoints.size() && checkpoints[i].samples < limit; ++i) {
    const timeline& clock = checkpoints[i].clock;
    if (clock.timed && position_of(clock.next_days, clock.last) >= probe.start_at) break;
    best = i;
  }
  return best;
}

bool finish(index_locate& l) {
  finish_resolving(l.resolver, l.result);
  l.done = true;
  return true;
}

// True, with the result, once nothing after the samples so far can change the range: both
// ends are known, or the start is and there is no end, which is the last sample.
bool settled(const recording_index& rec, index_locate& l) {
  range_resolver& r = l.resolver;
  if (!range_known(r) && !(r.from && !r.has_end)) return false;
  if (!r.has_end) resolve_untimed(r, sample_count(rec) - r.samples);
  return finish(l);
}

}  // namespace

bool start_locate(const recording_index& rec, index_locate& l, std::string_view start,
                  std::string_view end) {
  l = {};
  address a, b;
  std::string error;
  if ((!start.empty() && !parse_address(start, a, error)) ||
      (!end.empty() && !parse_address(end, b, error))) {
    l.malformed = l.done = true;
    l.result.message = error;
    return true;
  }
  range_resolver& r = l.resolver;
  start_resolving(r, start.empty() ? nullptr : &a, end.empty() ? nullptr : &b);
  if (!by_time(r) || rec.paused.clock.timed == 0) {
    resume_resolving(r, sample_count(rec), rec.paused.clock);
    return finish(l);
  }
  l.next = first_checkpoint(rec, r);
  const checkpoint& from = rec.checkpoints[l.next];
  resume_resolving(r, from.samples, from.clock);
  return settled(rec, l);
}

std::uint64_t locate_offset(const recording_index& rec, const index_locate& l) {
  return rec.checkpoints[l.next].offset;
}

std::uint64_t locate_least(const recording_index& rec, const index_locate& l) {
  const std::uint64_t end =
      l.next + 1 < rec.checkpoints.size() ? rec.checkpoints[l.next + 1].offset : data_end(rec);
  return end - locate_offset(rec, l);
}

bool locate_feed(const recording_index& rec, index_locate& l, const unsigned char* bytes,
                 std::size_t size) {
  if (l.done) return true;
  const std::vector<checkpoint>& checkpoints = rec.checkpoints;
  const checkpoint& from = checkpoints[l.next];
  const std::uint64_t end = from.offset + size;
  std::size_t last = l.next;
  while (last + 1 < checkpoints.size() && checkpoints[last + 1].offset <= end) ++last;
  const bool to_data_end = last + 1 == checkpoints.size() && end >= data_end(rec);
  const std::uint64_t stop = to_data_end ? data_end(rec) : checkpoints[last].offset;
  if (stop <= from.offset && !to_data_end) return false;  // not one piece whole

  overview_options options;
  options.resolver = &l.resolver;
  options.most_events = 0;
  auto decoded = std::make_unique<overview>();
  start_overview(*decoded, options);
  resume_overview(*decoded, from);
  memory_source memory;
  byte_stream& stream =
      open_memory(memory, bytes, static_cast<std::size_t>(stop - from.offset), from.offset);
  decoder_state state = from.state;
  gather_overview(stream, state, *decoded, options);  // memory cannot fail to read
  l.next = last;
  if (settled(rec, l)) return true;
  return to_data_end ? finish(l) : false;
}

}  // namespace sampledump
