// Each chunk but the first is gathered in stretches (stretch_ends), each an overview of its
// own that goes on from the clock and the sample count of the one before, with offsets of 0 at
// its start and the samples before its first C record summed apart. The fold gathers a chunk's
// stretches again in order, with the true overview and state, until at a stretch's end the
// two clocks agree in everything a step is judged by (same_course); the clock's usual step is
// a running average, so a clock started anywhere drifts towards the true one and on realistic
// data meets it exactly within a few records. The later stretches are then taken as they are,
// their days, sample numbers and offsets shifted. A chunk whose clock has not met the true one
// is gathered again in order to its end, which is never wrong, only slower; so is a stretch
// that a record cut by the end of the file ends.
#include "overview/overview_parallel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "overview/range.h"
#include "parallel/carry.h"
#include "record/format.h"
#include "record/header.h"
#include "text/failure_text.h"

namespace sampledump {

bool parallel_overview_fits(const overview_options& options) {
  return !options.resolver && options.columns == 0 && !options.on_checkpoint &&
         !options.keep_first_stretch;
}

namespace {

// Adds the records `from` to `to` of the file to a started overview, the decoder's state
// being `state` at `from`.
int gather_range(const input_file& file, std::uint64_t from, std::uint64_t to, decoder_state& state,
                 overview& out, const overview_options& options) {
  input_range range{&file, from, to};
  // Speed: one input block a thread, kept for its next stretch: a fresh block of 128 KiB costs
  // its pages each time, and a chunk has a few stretches.
  thread_local const std::unique_ptr<byte_stream> in(new byte_stream);
  open_stream(*in, range_source(range), from);
  return gather_overview(*in, state, out, options);
}

overview_status gather_whole(const input_file& file, std::uint64_t size, overview& out,
                             const overview_options& options) {
  input_range range{&file, 0, size};
  return overview_file(range_source(range), out, options);
}

// A chunk's figures, in stretches that grow fourfold from settle_bytes: each gathered from the
// clock at the end of the one before, with offsets of 0 at its start.
struct stretch {
  std::uint64_t end = 0;
  overview figures;
  decoder_state state;  // at its end
};
struct chunk_part {
  int status = 0;
  std::vector<stretch> stretches;
};

// The figures of samples summed with offsets of 0, as with `offset`.
channel_stats shifted(channel_stats c, std::int64_t offset, std::uint64_t count) {
  if (count == 0) return c;
  const auto n = static_cast<std::int64_t>(count);
  c.min += static_cast<std::int32_t>(offset);
  c.max += static_cast<std::int32_t>(offset);
  c.squares += static_cast<std::uint64_t>(2 * offset * c.sum + n * offset * offset);
  c.sum += n * offset;
  return c;
}

// Takes a stretch `rest` into `r`, the true overview up to the stretch's start, whose decoder
// state there is `d`; `settle` is the stretch before it, whose clock met the true one
// (same_course).
void fold_rest(overview& r, decoder_state& d, const overview& settle, const stretch& next,
               std::size_t most_events) {
  const overview& rest = next.figures;
  const std::uint64_t shift = r.samples - settle.samples;
  const std::int64_t day_shift = r.clock.next_days - settle.clock.next_days;
  if (stray_bytes(r) == 0) r.first_stray = rest.first_stray;
  for (std::size_t kind = 0; kind < 8; ++kind) r.records[kind] += rest.records[kind];
  if (rest.cut) {
    r.cut = true;
    r.cut_tag = rest.cut_tag;
    r.cut_offset = rest.cut_offset;
  }
  r.bytes = rest.bytes;
  for (int ch = 0; ch < 3; ++ch) {
    merge_stats(r.channels[ch],
                shifted(rest.first_stretch[ch], d.offset[ch], rest.first_stretch_samples));
    merge_stats(r.channels[ch], rest.channels[ch]);
  }
  for (clock_fault e : rest.events) {
    if (r.events.size() >= most_events) break;
    e.sample += shift;
    e.time.day += day_shift;
    r.events.push_back(e);
  }
  r.step_backs += rest.step_backs;
  r.gaps += rest.gaps;
  const std::uint64_t new_timed = rest.timed - settle.timed;
  if (r.timed == 0 && new_timed) {
    r.first_time = rest.first_time;
    r.first_time.sample += shift;
  }
  timeline c = rest.clock;
  c.timed = r.clock.timed + new_timed;
  c.last_sample = rest.clock.timed ? rest.clock.last_sample + shift : r.clock.last_sample;
  if (r.clock.timed) c.first = r.clock.first;
  c.next_days = rest.clock.next_days + day_shift;
  c.steady = r.clock.steady + (rest.clock.steady - settle.clock.steady);
  r.clock = c;
  if (new_timed) r.last_time = {c.last_sample, rest.last_time.reading, elapsed(c)};
  r.samples += rest.samples - settle.samples;
  r.timed += new_timed;
  carry_state(d, next.state, rest.records);
}

// The header's magic at the file's start, read at an offset.
bool has_header(const input_file& file) {
  unsigned char header[sizeof header_magic] = {};
  std::size_t got = 0;
  while (got < sizeof header) {
    const std::ptrdiff_t n = read_input_at(file, got, header + got, sizeof header - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got == sizeof header && std::memcmp(header, header_magic, sizeof header) == 0;
}

// The pass over the plan's chunks, folded in order into `out` and `state`. A worker calls
// `also(k, from, to, part)` on each chunk's part too; after each chunk is folded, `folded(k)` says
// whether to go on, and the pass stops with false. Returns 0, or not 0 when a read failed or the
// file changed.
template <typename Also, typename Folded>
int fold_chunks(const input_file& file, std::uint64_t bytes, const chunk_plan& plan,
                const overview_options& options, const parallel_options& parallel, overview& out,
                decoder_state& state, pass_report* report, Also also, Folded folded,
                std::size_t window = 0) {
  overview_options rest_options = options;
  rest_options.keep_first_stretch = true;
  const auto gather_chunk = [&](std::size_t k, std::uint64_t from, std::uint64_t to) {
    chunk_part part;
    if (k == 0) {
      // The first chunk from the header on, as a whole run.
      stretch& whole = part.stretches.emplace_back();
      whole.end = to;
      start_overview(whole.figures, options);
      input_range range{&file, 0, to};
      auto in = std::make_unique<byte_stream>();
      open_stream(*in, range_source(range));
      part.status =
          accept_header(*in) ? gather_overview(*in, whole.state, whole.figures, options) : -1;
      return part;
    }
    const std::vector<std::uint64_t> ends = stretch_ends(file, from, to, bytes, parallel);
    for (std::uint64_t at = from; const std::uint64_t end : ends) {
      stretch next;
      next.end = end;
      if (part.stretches.empty()) {
        start_overview(next.figures, options);
      } else {
        const overview& before = part.stretches.back().figures;
        start_overview(next.figures, rest_options);
        resume_overview(next.figures, {at, before.samples, {}, before.clock});
      }
      part.status = gather_range(file, at, next.end, next.state, next.figures,
                                 part.stretches.empty() ? options : rest_options);
      at = next.end;
      part.stretches.push_back(std::move(next));
      if (part.status) break;
    }
    return part;
  };
  const auto run = [&](std::size_t k, std::uint64_t from, std::uint64_t to) {
    chunk_part part = gather_chunk(k, from, to);
    also(k, from, to, std::as_const(part));
    return part;
  };
  int status = 0;
  std::size_t unsettled = 0;
  std::uint64_t again = 0;
  const auto fold = [&](std::size_t k, chunk_part&& part) {
    status |= part.status;
    if (status) return false;
    if (k == 0) {
      out = std::move(part.stretches[0].figures);
      state = part.stretches[0].state;
      return folded(k);
    }
    // Stretches are gathered again in order until the clocks meet; the rest are folded.
    std::uint64_t at = plan.starts[k];
    bool met = false;
    for (std::size_t i = 0; i < part.stretches.size() && status == 0; ++i) {
      const stretch& s = part.stretches[i];
      if (met && !s.figures.cut) {
        fold_rest(out, state, part.stretches[i - 1].figures, s, options.most_events);
      } else {
        status |= gather_range(file, at, s.end, state, out, options);
        again += s.end - at;
        met = same_course(out.clock, s.figures.clock);
        if (!met && i == 0) ++unsettled;
      }
      at = s.end;
    }
    return status == 0 && folded(k);
  };
  run_chunks<chunk_part>(plan, thread_count(parallel), run, fold, window);
  if (report) {
    report->unsettled = unsettled;
    report->decoded_again = again;
  }
  return status;
}

// The timed samples of a chunk: from its own figures where they tell its latest place, with no
// step into the next day (which lowers the place after a time of day past 24 hours) and every
// fault of its clock kept, since the places rise but at a step back; else from a walk of its A
// records.
timed_extent extent_of(const input_file& file, std::uint64_t from, std::uint64_t to,
                       const chunk_part& part) {
  if (part.status || part.stretches.empty()) return {false};
  timed_extent e;
  const overview& end = part.stretches.back().figures;
  bool told = !end.cut && end.clock.next_days == 0;
  for (const stretch& s : part.stretches) {
    const overview& o = s.figures;
    told = told && o.events.size() == o.step_backs + o.gaps;
    if (!e.timed && o.timed) {
      e.timed = true;
      e.first = time_of_day(o.first_time.reading);
    }
    for (const clock_fault& f : o.events)
      if (f.kind == clock_anomaly::step_back)
        e.latest = std::max(e.latest, place_of(f.time) - f.step);
  }
  if (!told) return timed_extent_of(file, from, to);
  e.latest = std::max(e.latest, end.clock.last);
  return e;
}

}  // namespace

overview_status overview_file_parallel(input_file& file, overview& out,
                                       const overview_options& options,
                                       const parallel_options& parallel, pass_report* report) {
  if (report) *report = {};
  const long long size = input_size(file);
  const unsigned threads = thread_count(parallel);
  if (size < 0 || file.standard_input) return overview_file(file_source(file), out, options);
  // A regular file is read from its start, wherever its own position is.
  const auto bytes = static_cast<std::uint64_t>(size);
  if (options.resolver && options.columns <= 1 && !options.on_checkpoint &&
      !options.keep_first_stretch) {
    range_entry entry;
    if (locate_range_start(file, *options.resolver, parallel, entry))
      return overview_from(file, bytes, entry, out, options);
  }
  if (!parallel_overview_fits(options) || (threads < 2 && !parallel.chunk_size))
    return gather_whole(file, bytes, out, options);
  if (!has_header(file)) return gather_whole(file, bytes, out, options);
  const chunk_plan plan = plan_chunks(file, sizeof header_magic, bytes, parallel);
  if (report) {
    report->chunks = plan.chunks();
    report->unjoined = plan.unjoined;
    report->join_distances = plan.join_distances;
  }
  if (plan.chunks() < 2) return gather_whole(file, bytes, out, options);
  decoder_state state;
  const int status = fold_chunks(
      file, bytes, plan, options, parallel, out, state, report,
      [](std::size_t, std::uint64_t, std::uint64_t, const chunk_part&) {},
      [](std::size_t) { return true; });
  // A read that failed, or a file that changed, leaves the figures to the one-thread loop,
  // which says where the read failed.
  if (status) return gather_whole(file, bytes, out, options);
  return overview_status::complete;
}

bool locate_range_start(const input_file& file, const range_resolver& range,
                        const parallel_options& parallel, range_entry& entry) {
  const address& start = range.start;
  if (!range.has_start || (start.kind == address_kind::sample && start.sample <= 1)) return false;
  const long long size = input_size(file);
  if (size < 0 || file.standard_input) return false;
  const auto bytes = static_cast<std::uint64_t>(size);
  const unsigned threads = thread_count(parallel);
  if ((threads < 2 && !parallel.chunk_size) || !has_header(file)) return false;
  // Chunks of a few MiB: the pass stops at the chunk where the range may start, and the one
  // thread that reads the range from there reads little before it.
  parallel_options chunked = parallel;
  if (!chunked.chunk_size && bytes >= 2 * least_chunk)
    chunked.chunk_size = std::clamp<std::uint64_t>(bytes / (4 * std::uint64_t{threads}),
                                                   1024 * 1024, 4 * 1024 * 1024);
  const chunk_plan plan = plan_chunks(file, sizeof header_magic, bytes, chunked);
  if (plan.chunks() < 2) return false;
  // A chunk's clock faults tell its latest place (extent_of) where they are all kept.
  overview_options options;
  options.most_events = 1024;
  auto out = std::make_unique<overview>();
  decoder_state state;
  // The state before the chunk being folded, and whether the range may start in it: by time,
  // where its latest timed sample stands at or after the start's place, which the chunk's
  // walk tells once the days before it are known.
  checkpoint before{plan.starts[0], 0, {}, {}};
  timed_mark first_time, last_time;
  const bool by_time = start.kind != address_kind::sample;
  std::vector<timed_extent> extents(by_time ? plan.chunks() : 0);
  const auto also = [&](std::size_t k, std::uint64_t from, std::uint64_t to,
                        const chunk_part& part) {
    if (by_time) extents[k] = extent_of(file, from, to, part);
  };
  const auto folded = [&](std::size_t k) {
    const overview& o = *out;
    bool reached = k + 1 == plan.chunks();
    if (!by_time) {
      reached = reached || o.samples >= start.sample;
    } else if (const timed_extent& e = extents[k]; !e.known) {
      reached = true;
    } else if (e.timed) {
      const timeline& c = before.clock;
      const std::int64_t days = c.timed ? c.next_days + into_next_day(c.last, e.first) : 0;
      reached = reached || days * units_per_day + e.latest >= address_place(start, o.clock.first);
    }
    if (reached) return false;
    before = {plan.starts[k + 1], o.samples, state, o.clock};
    first_time = o.first_time;
    last_time = o.last_time;
    return true;
  };
  const int status = fold_chunks(file, bytes, plan, options, chunked, *out, state, nullptr, also,
                                 folded, 2 * std::size_t{threads});
  if (status) return false;
  entry.at = before;
  entry.first_time = first_time;
  entry.last_time = last_time;
  return true;
}

overview_status overview_from(const input_file& file, std::uint64_t size, const range_entry& entry,
                              overview& out, const overview_options& options) {
  start_overview(out, options);
  resume_overview(out, entry.at);
  if (entry.at.clock.timed) {
    out.first_time = entry.first_time;
    out.last_time = entry.last_time;
  }
  if (options.resolver) resume_resolving(*options.resolver, entry.at.samples, entry.at.clock);
  decoder_state state = entry.at.state;
  const int status = gather_range(file, entry.at.offset, size, state, out, options);
  return status ? overview_status::read_error : overview_status::complete;
}

resolve_status resolve_range_parallel(input_file& file, const address* start, const address* end,
                                      const parallel_options& parallel, range_result& out) {
  range_resolver resolver;
  start_resolving(resolver, start, end);
  range_entry entry;
  if (!locate_range_start(file, resolver, parallel, entry))
    return resolve_range(file_source(file), start, end, out);
  overview_options options;
  options.resolver = &resolver;
  options.most_events = 0;
  auto o = std::make_unique<overview>();
  errno = 0;
  const long long size = input_size(file);
  if (overview_from(file, static_cast<std::uint64_t>(size), entry, *o, options) !=
          overview_status::complete &&
      !range_known(resolver)) {
    const int error = errno;
    return refuse_range(out, resolve_status::read_error,
                        failure_text(failure_kind::read_error, error));
  }
  return finish_resolving(resolver, out);
}

}  // namespace sampledump
