// Each chunk but the first is gathered with a find of its own, from offsets of 0, no run open
// and a clock of its own, in stretches (stretch_ends) whose events, counts and state at the
// end are kept. The fold gathers a chunk's stretches again in order, with the true find and
// its state, until at a stretch's end the two agree in everything that decides a later event:
// the offsets, the run open, the clock's course and the latest time. From there the chunk's
// own events are told as they are, their sample numbers and days shifted, and the true find
// goes on from the state its stretches ended with.
#include "events/events_parallel.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

#include "overview/overview_parallel.h"
#include "parallel/carry.h"
#include "parallel/chain_walk.h"
#include "record/format.h"
#include "record/header.h"

namespace sampledump {
namespace {

using told = std::variant<run_event, clock_fault, first_timed>;

struct event_stretch {
  std::uint64_t end = 0;
  std::size_t events_end = 0;  // the part's events up to this stretch's end
  event_counts counts;         // from the chunk's start
  event_carry carry;           // at the stretch's end
  decoder_state state;
};

struct event_part {
  int status = 0;
  gatherer_ptr whole;  // the first chunk's find, the true one
  decoder_state state;
  std::vector<event_stretch> stretches;
  std::vector<told> events;  // those of every stretch, in order
};

// A thread's input stream, kept for its next stretch: a chunk has a few stretches and a
// recording hundreds of chunks, and a fresh block of 128 KiB costs its pages each time.
byte_stream& thread_stream() {
  thread_local const std::unique_ptr<byte_stream> in(new byte_stream);
  return *in;
}

// Gathers the records `from` to `to` into `g`, the decoder state being `state` at `from`.
int gather_range(const input_file& file, std::uint64_t from, std::uint64_t to, event_gatherer& g,
                 decoder_state& state) {
  input_range range{&file, from, to};
  byte_stream& in = thread_stream();
  open_stream(in, range_source(range), from);
  return gather_events(g, in, state);
}

// The same from the `count` bytes at `bytes`, the file's from `offset` on.
int gather_held(const unsigned char* bytes, std::size_t count, std::uint64_t offset,
                event_gatherer& g, decoder_state& state) {
  memory_bytes held{bytes, count};
  byte_stream& in = thread_stream();
  open_stream(in, memory_bytes_source(held), offset);
  return gather_events(g, in, state);
}

// How a chunk's own numbers stand to the true ones, from where the two finds met.
struct shift {
  std::uint64_t samples = 0;
  std::int64_t days = 0;
  std::uint64_t timed = 0;
  std::uint64_t steady = 0;
  bool first_known = false;  // the true clock had its first time before the meeting
  time_units first = 0;
};

dated_reading shifted(dated_reading t, const shift& by) {
  if (t.day != 0) t.day += by.days;
  return t;
}

run_event shifted(run_event e, const shift& by) {
  e.from_sample += by.samples;
  e.to_sample += by.samples;
  e.peak_sample += by.samples;
  e.from_time = shifted(e.from_time, by);
  e.to_time = shifted(e.to_time, by);
  return e;
}

event_carry shifted(event_carry c, const shift& by) {
  timeline& t = c.clock;
  if (t.timed) t.last_sample += by.samples;
  if (by.first_known) t.first = by.first;
  t.timed += by.timed;
  t.next_days += by.days;
  t.steady += by.steady;
  if (c.run_open) c.run = shifted(c.run, by);
  c.latest = shifted(c.latest, by);
  return c;
}

// The shift at which a chunk's find, at the end of a stretch, stands to the true one, and
// whether the two agree there in everything that decides a later event.
bool finds_met(const event_carry& truth, const decoder_state& true_state,
               std::uint64_t true_samples, const event_stretch& own, shift& by) {
  const event_carry& c = own.carry;
  by.samples = true_samples - own.counts.samples;
  by.days = truth.clock.next_days - c.clock.next_days;
  by.timed = truth.clock.timed - c.clock.timed;
  by.steady = truth.clock.steady - c.clock.steady;
  by.first_known = truth.clock.timed != 0;
  by.first = truth.clock.first;
  if (std::memcmp(true_state.offset, own.state.offset, sizeof true_state.offset) != 0) return false;
  if (!same_course(truth.clock, c.clock) || truth.run_open != c.run_open) return false;
  const dated_reading latest = shifted(c.latest, by);
  if (latest.day != truth.latest.day ||
      time_of_day(latest.reading) != time_of_day(truth.latest.reading))
    return false;
  if (!truth.run_open) return true;
  const run_event run = shifted(c.run, by);
  return run.from_sample == truth.run.from_sample && run.peak == truth.run.peak &&
         run.peak_sample == truth.run.peak_sample && c.extremity == truth.extremity &&
         run.from_time.day == truth.run.from_time.day &&
         time_of_day(run.from_time.reading) == time_of_day(truth.run.from_time.reading);
}

void tell(const event_options& options, const told& e, const shift& by) {
  if (const auto* run = std::get_if<run_event>(&e)) {
    if (options.on_run) options.on_run(options.context, shifted(*run, by));
    return;
  }
  // A chunk's own first timed sample is the recording's when the true find had none before.
  if (const auto* first = std::get_if<first_timed>(&e)) {
    if (options.on_first_timed && !by.first_known)
      options.on_first_timed(options.context,
                             {first->sample + by.samples, shifted(first->time, by)});
    return;
  }
  clock_fault f = std::get<clock_fault>(e);
  f.sample += by.samples;
  f.time = shifted(f.time, by);
  if (options.on_clock_fault) options.on_clock_fault(options.context, f);
}

// The records of each kind between two carries.
void records_between(const event_carry& before, const event_carry& after,
                     std::uint64_t (&into)[8]) {
  for (std::size_t k = 0; k < 8; ++k) into[k] = after.records[k] - before.records[k];
}

void keep_run(void* into, const run_event& e) {
  static_cast<std::vector<told>*>(into)->push_back(e);
}
void keep_fault(void* into, const clock_fault& f) {
  static_cast<std::vector<told>*>(into)->push_back(f);
}
void keep_first(void* into, const first_timed& f) {
  static_cast<std::vector<told>*>(into)->push_back(f);
}

events_status find_whole(const input_file& file, std::uint64_t size, const event_options& options,
                         event_counts& counts) {
  input_range range{&file, 0, size};
  return find_events(range_source(range), options, counts);
}

// Lists of events that the fold has told, handed back for the workers' next chunks: a list
// that grew to thousands of events keeps its memory, where a fresh one would fault its pages in
// again at every chunk. There are at most as many as the chunks waiting for the fold.
struct event_lists {
  std::mutex lock;
  std::vector<std::vector<told>> spare;
  std::vector<told> take() {
    const std::scoped_lock hold(lock);
    if (spare.empty()) {
      // Room enough that a list seldom grows: growing moves it to fresh memory.
      std::vector<told> list;
      list.reserve(4096);
      return list;
    }
    std::vector<told> list = std::move(spare.back());
    spare.pop_back();
    return list;
  }
  void give(std::vector<told>&& list) {
    list.clear();
    const std::scoped_lock hold(lock);
    spare.push_back(std::move(list));
  }
};

// The offsets of a chunk's last C record, from its bytes in memory. Speed: where C records are
// frequent, the last few KiB hold one, from where walks there join; only a chunk with none
// there is walked whole.
bool chunk_last_offsets(const unsigned char* bytes, std::size_t count, chunk_offsets& into) {
  constexpr std::size_t window = 16 * 1024;
  if (count > 4 * window)
    if (const auto near = join_in(bytes + (count - window), window, 4096))
      if (last_offsets_in(bytes + (count - window + *near), window - *near, into)) return true;
  return last_offsets_in(bytes, count, into);
}

}  // namespace

events_status find_events_parallel(input_file& file, const event_options& options,
                                   event_counts& counts, const parallel_options& parallel,
                                   events_pass_report* report) {
  if (report) *report = {};
  const long long size = input_size(file);
  if (size < 0 || file.standard_input) return find_events(file_source(file), options, counts);
  const auto bytes = static_cast<std::uint64_t>(size);
  const unsigned threads = thread_count(parallel);
  if (options.range) {
    // A range's start found on the pass, the range read on one thread from there.
    range_entry entry;
    if (!locate_range_start(file, *options.range, parallel, entry))
      return find_whole(file, bytes, options, counts);
    if (report) report->chunks = 0;
    const checkpoint& at = entry.at;
    resume_resolving(*options.range, at.samples, at.clock);
    input_range range{&file, at.offset, bytes};
    return find_events_from(range_source(range),
                            {at.offset, at.samples, at.state, at.clock, entry.last_time.reading},
                            options, counts);
  }
  if (threads < 2 && !parallel.chunk_size) return find_whole(file, bytes, options, counts);
  unsigned char header[sizeof header_magic] = {};
  if (read_input_at(file, 0, header, sizeof header) != sizeof header ||
      std::memcmp(header, header_magic, sizeof header) != 0)
    return find_whole(file, bytes, options, counts);
  parallel_options chunked = parallel;
  if (!chunked.chunk_size && bytes >= 2 * least_chunk) {
    chunked.chunk_size = std::min(most_events_chunk, (bytes + threads - 1) / threads);
    // The fold decodes each chunk's first stretch again: 4 KiB of a 512 KiB chunk. The
    // walks join within a hundred bytes on every profile; on a file where they never do, a
    // shorter search costs less at each of the many chunks.
    chunked.settle_bytes = std::min(chunked.settle_bytes, chunked.chunk_size / 128);
    chunked.join_bound = std::min<std::size_t>(chunked.join_bound, 4096);
  }
  const chunk_plan plan = plan_chunks(file, sizeof header_magic, bytes, chunked);
  if (report) report->chunks = plan.chunks();
  if (plan.chunks() < 2) return find_whole(file, bytes, options, counts);
  // Each worker reads its chunk once, walks it for its last C record and publishes the
  // offsets in force at its end: that record's, else those the chunk before it published. A
  // chunk's find starts from the offsets the chunk before it published, which a worker waits
  // for (the walks run side by side, so the wait is short); the fold checks them anyway.
  const std::size_t chunks = plan.chunks();
  std::vector<chunk_offsets> end_offsets(chunks);
  const std::unique_ptr<std::atomic<bool>[]> published(new std::atomic<bool>[chunks]);
  for (std::size_t k = 0; k < chunks; ++k) published[k].store(false);
  const auto publish = [&](std::size_t k, const chunk_offsets& o) {
    end_offsets[k] = o;
    published[k].store(true, std::memory_order_release);
  };
  const auto offsets_before = [&](std::size_t k) {
    while (!published[k - 1].load(std::memory_order_acquire)) std::this_thread::yield();
    return end_offsets[k - 1];
  };

  // A chunk's own events are kept for the fold; the first chunk's are told as they come, in
  // order, as nothing comes before them.
  event_options own_options = options;
  own_options.on_run = options.on_run ? keep_run : nullptr;
  own_options.on_clock_fault = options.on_clock_fault ? keep_fault : nullptr;
  own_options.on_first_timed = options.on_first_timed ? keep_first : nullptr;
  counts = {};
  event_lists lists;
  const auto run = [&](std::size_t k, std::uint64_t from, std::uint64_t to) {
    event_part part;
    // The first chunk's bytes from the header on.
    const std::uint64_t start = k == 0 ? 0 : from;
    std::size_t length = static_cast<std::size_t>(to - start);
    unsigned char* const held = chunk_buffer(length, parallel.most_held);
    if (held && (!read_whole(file, start, held, length) || length != to - start)) {
      part.status = -1;  // the fold leaves the file to the one-thread loop, which says where
      publish(k, {});
      return part;
    }
    const unsigned char* const records = held ? held + (from - start) : nullptr;
    chunk_offsets last;
    const bool has_offsets =
        held ? chunk_last_offsets(records, static_cast<std::size_t>(to - from), last)
             : last_offsets(file, from, to, last);
    if (has_offsets) publish(k, last);
    const chunk_offsets entry = k == 0 ? chunk_offsets{} : offsets_before(k);
    if (!has_offsets) publish(k, entry);
    if (k == 0) {
      part.whole = start_gatherer(options, counts);
      memory_bytes whole{held, length};
      input_range range{&file, 0, to};
      byte_stream& in = thread_stream();
      open_stream(in, held ? memory_bytes_source(whole) : range_source(range));
      part.status = accept_header(in) ? gather_events(*part.whole, in, part.state) : -1;
      return part;
    }
    part.events = lists.take();
    event_options mine = own_options;
    mine.context = &part.events;
    event_counts own_counts;
    // Speed: one find a thread, kept for its next chunk, as a fresh one clears 220 KiB.
    thread_local gatherer_ptr spare;
    if (spare)
      restart_gatherer(*spare, mine, own_counts);
    else
      spare = start_gatherer(mine, own_counts);
    event_gatherer* const g = spare.get();
    // The offsets decide which samples lie past a threshold: the chunk starts from those in
    // force there, which the fold checks.
    decoder_state state;
    std::memcpy(state.offset, entry.offset, sizeof state.offset);
    std::uint64_t at = from;
    const std::vector<std::uint64_t> ends = held
                                                ? stretch_ends_in(records, from, to, bytes, chunked)
                                                : stretch_ends(file, from, to, bytes, chunked);
    for (const std::uint64_t end : ends) {
      event_stretch& s = part.stretches.emplace_back();
      s.end = end;
      part.status = held ? gather_held(records + (at - from), static_cast<std::size_t>(end - at),
                                       at, *g, state)
                         : gather_range(file, at, end, *g, state);
      s.events_end = part.events.size();
      s.counts = own_counts;
      s.carry = carry_of(*g);
      s.state = state;
      at = end;
      if (part.status) break;
    }
    return part;
  };
  int status = 0;
  gatherer_ptr truth;
  decoder_state state;
  std::size_t unsettled = 0;
  std::uint64_t again = 0;
  const auto fold = [&](std::size_t k, event_part&& part) {
    status |= part.status;
    if (status) return;
    if (k == 0) {
      truth = std::move(part.whole);
      state = part.state;
      return;
    }
    std::uint64_t at = plan.starts[k];
    bool met = false;
    shift by;
    for (std::size_t i = 0; i < part.stretches.size() && status == 0; ++i) {
      const event_stretch& s = part.stretches[i];
      if (met && !s.carry.cut) {
        const event_stretch& before = part.stretches[i - 1];
        for (std::size_t e = before.events_end; e < s.events_end; ++e)
          tell(options, part.events[e], by);
        counts.samples = s.counts.samples + by.samples;
        counts.runs += s.counts.runs - before.counts.runs;
        counts.step_backs += s.counts.step_backs - before.counts.step_backs;
        counts.gaps += s.counts.gaps - before.counts.gaps;
        std::uint64_t records[8];
        records_between(before.carry, s.carry, records);
        carry_state(state, s.state, records);
        resume_gatherer(*truth, shifted(s.carry, by));
      } else {
        status |= gather_range(file, at, s.end, *truth, state);
        again += s.end - at;
        met = !s.carry.cut && finds_met(carry_of(*truth), state, counts.samples, s, by);
        if (!met && i == 0) ++unsettled;
      }
      at = s.end;
    }
    lists.give(std::move(part.events));
  };
  // One chunk a thread and one more wait for the fold, with their events: a chunk of 512 KiB of
  // noise holds about 12,000 runs.
  run_chunks<event_part>(plan, threads, run, fold, std::size_t{threads} + 1);
  if (report) {
    report->unsettled = unsettled;
    report->decoded_again = again;
  }
  if (status) {
    // A read that failed leaves the events to the one-thread loop, which says where. Events
    // told before it are told again; a caller that tells them as they come sees them twice.
    return find_whole(file, bytes, options, counts);
  }
  finish_gatherer(*truth);
  return events_status::complete;
}

}  // namespace sampledump
