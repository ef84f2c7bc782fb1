// Events of a recording, found in one pass of the record loop with no text in between: runs of
// samples where one channel goes past a threshold, and the faults of the clock.
//
// A run starts at a sample whose value lies past the threshold and lasts while the value stays
// past the threshold less the hysteresis H:
//   above V        starts above V, lasts while above V - H
//   below V        starts below V, lasts while below V + H
//   outside LO:HI  starts below LO or above HI, lasts while below LO + H or above HI - H
// A run's peak is its most extreme value: the largest above, the smallest below, and outside
// the one farthest from the interval; the peak's sample is the first that holds it. Runs
// shorter than the least length are not reported. The clock's faults are the steps back and
// the gaps of timeline.h, every one of them, as the overview counts them.
//
// Samples are numbered from 1 in the order of the lines sampledump prints; a time is that of
// a timed sample with its day, counted as sampledump-info counts days.
//
// Within a range of samples (event_options::range), the events are those of the range as if it
// were the whole recording: a run that goes on past either end is cut there, and a sample
// before the range starts none. Times and days stay the recording's. The clock's faults are
// those at the range's samples, but for the step into its first timed sample, which came from
// a sample before the range (as the overview counts a range's faults).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "events/run_query.h"
#include "record/byte_stream.h"
#include "record/decoder_state.h"
#include "time/day.h"
#include "time/marks.h"
#include "time/timeline.h"

namespace sampledump {

struct range_resolver;

struct run_event {
  std::uint64_t from_sample = 0;  // both included
  std::uint64_t to_sample = 0;
  int peak = 0;
  std::uint64_t peak_sample = 0;
  dated_reading from_time;  // the nearest timed sample at or before each end
  dated_reading to_time;
};

// The first timed sample of the range, or of the recording without one: what a time since
// it counts from (the onsets of sampledump-find's annotations).
struct first_timed {
  std::uint64_t sample = 0;
  dated_reading time;
};

using run_fn = void (*)(void* context, const run_event& event);
using clock_fault_fn = void (*)(void* context, const clock_fault& fault);
using first_timed_fn = void (*)(void* context, const first_timed& first);

struct event_options {
  const run_query* runs = nullptr;  // none: no runs are looked for
  bool clock = false;               // the clock's faults
  // Called for each event, if set, in the order of their samples (a run after the clock's
  // faults at or before its last sample), once the batch of samples that ends it is read.
  run_fn on_run = nullptr;
  clock_fault_fn on_clock_fault = nullptr;
  // Called once, if set, with the first timed sample of the range (of the recording without
  // one), before the events after it.
  first_timed_fn on_first_timed = nullptr;
  void* context = nullptr;
  // A range of addresses, started (time/resolve.h): the sink advances it over the samples until
  // it is known, finds events only within it, and stops reading once past its end. Finishing
  // it, and whether it is a range at all, is the caller's.
  range_resolver* range = nullptr;
};

struct event_counts {
  std::uint64_t samples = 0;  // read; with a range, at least up to its end
  std::uint64_t runs = 0;
  std::uint64_t step_backs = 0;
  std::uint64_t gaps = 0;
};

enum class events_status {
  complete,
  not_a_recording,  // the first four bytes are not "KM01", or there are fewer
  read_error,       // the events before it were found
};

// Finds the events of a whole file: checks the header, then reads every record.
events_status find_events(byte_source source, const event_options& options, event_counts& counts);

// find_events from a record start `offset` of the source after `samples` samples, whose
// decoder state there was `state`, the clock `clock` (by every rule of timeline.h) and the
// latest timed sample's reading `latest`: what find_events tells of a range that starts after
// them (a range's start found on the parallel pass, overview_parallel.h).
struct event_entry {
  std::uint64_t offset = 0;
  std::uint64_t samples = 0;
  decoder_state state;
  timeline clock;
  clock_reading latest;
};
events_status find_events_from(byte_source source, const event_entry& at,
                               const event_options& options, event_counts& counts);

// The find in pieces, for the parallel pass (events_parallel.h): each gather_events reads a
// stream to its end and goes on from where the one before left off, with the run that is open
// kept open; finish_gatherer ends it. The events are told as find_events tells them.
struct event_gatherer;
struct gatherer_deleter {
  void operator()(event_gatherer* g) const;
};
using gatherer_ptr = std::unique_ptr<event_gatherer, gatherer_deleter>;

// A gatherer for `options` (no range), counting into `counts`, which it numbers samples by.
gatherer_ptr start_gatherer(const event_options& options, event_counts& counts);
// Makes a gatherer as start_gatherer makes one, in the memory it has (220 KiB of batch).
void restart_gatherer(event_gatherer& g, const event_options& options, event_counts& counts);
// Returns 0, or -1 when a read failed.
int gather_events(event_gatherer& g, byte_stream& in, decoder_state& state);
void finish_gatherer(event_gatherer& g);

// What a gatherer carries from one record to the next, beside the decoder's state and the
// counts: the clock, the run open, the latest timed sample's time; and, for the decoder state's
// fields, how many records of each kind it has read.
struct event_carry {
  timeline clock;
  bool run_open = false;
  run_event run;  // from_time as far as it is known
  int extremity = 0;
  dated_reading latest;  // day 0 while there is none
  std::uint64_t records[8] = {};
  bool cut = false;  // the end of the file cut a record
};
event_carry carry_of(const event_gatherer& g);
void resume_gatherer(event_gatherer& g, const event_carry& carry);

// The same find fed the file's bytes a piece at a time, as they come (the page's find, which
// reads the file while it finds): start_events, then for each piece events_room and
// feed_events, then finish_events, which reads a record the file's end cuts as the tool does.
struct event_feed;
struct event_feed_end {
  void operator()(event_feed* f) const;
};
using event_feed_ptr = std::unique_ptr<event_feed, event_feed_end>;

event_feed_ptr start_events(const event_options& options, event_counts& counts);

// Room for `size` more bytes after those not yet decoded.
unsigned char* events_room(event_feed& f, std::size_t size);

// Decodes the `size` bytes written into events_room up to the end of their last whole record;
// false once no more are wanted: the first four bytes are not "KM01", or the range is read.
bool feed_events(event_feed& f, std::size_t size);

// The file ends: not_a_recording for fewer than four bytes or another header, else complete.
events_status finish_events(event_feed& f);

}  // namespace sampledump
