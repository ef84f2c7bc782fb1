// The page's exports that read the whole file again through the worker's reader: saving a
// piece as a recording of its own (cut.h) and finding the runs of a condition (events.h).
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cut/cut.h"
#include "events/events.h"
#include "exports.h"
#include "index/recording_index.h"
#include "time/address.h"
#include "time/resolve.h"

using namespace sampledump;
using namespace sampledump::page;

// The page's reader of the file, for the cut and the events, and its writer of a piece being
// saved, set on the module by the worker: Module.readSync(offset, pointer, capacity) copies up to
// `capacity` bytes of the file from `offset` to `pointer` and returns their count (0 at the end, -1
// on a failure); Module.writePiece(pointer, size) takes `size` bytes of the piece and returns 0.
EM_JS(int, read_sync_js, (double offset, unsigned char* into, std::size_t capacity),
      { return Module.readSync(offset, into, capacity); });
EM_JS(int, write_piece_js, (const char* data, std::size_t size),
      { return Module.writePiece(data, size); });

namespace {

// Why the last find's query or range was refused, or what a person should know of its range
// (a start in a gap of the clock); empty when there is nothing to say.
std::string refusal;
std::string range_note;
// The samples of the last find's range, both included; 0 for the whole recording.
double range_from = 0;
double range_to = 0;

// A number from JavaScript as a query's value: not_a_whole_number unless it is one.
std::int64_t whole(double v) {
  constexpr double most = 0x1p62;
  if (!(v > -most && v < most) || v != std::trunc(v)) return not_a_whole_number;
  return static_cast<std::int64_t>(v);
}

// The file's bytes through the page's reader, a stream block at a time, from `offset` on.
struct file_source {
  std::uint64_t offset = 0;
};

std::ptrdiff_t read_file(void* context, unsigned char* into, std::size_t capacity) {
  file_source& source = *static_cast<file_source*>(context);
  const int got = read_sync_js(static_cast<double>(source.offset), into, capacity);
  if (got > 0) source.offset += static_cast<std::uint64_t>(got);
  return got;
}

int write_saved(void*, const char* data, std::size_t size) { return write_piece_js(data, size); }

// Large (its stream's block): kept off the stack.
cut_reader saving;

// The events of the last find, compact: in blocks of a fixed count, so that no array is copied
// as it grows, each event its first sample, its length and where its peak lies after its first
// sample, and its peak (18 bytes): twenty million take 360 MB. A run's times are not kept:
// found_times finds them again for the events asked for.
constexpr std::size_t block_events = 1 << 16;
struct event_block {
  double from[block_events];
  std::uint32_t length[block_events];  // samples less one
  std::uint32_t peak_after[block_events];
  std::int16_t peak[block_events];
};

struct event_store {
  std::vector<std::unique_ptr<event_block>> blocks;
  std::size_t count = 0;
} events;

// The values of a run fit its fields: a run's length and its peak's place in it below 2^32
// samples (16 GiB of samples at least), a peak a channel's value.
void keep_event(void*, const run_event& e) {
  if (events.count == events.blocks.size() * block_events)
    events.blocks.push_back(std::make_unique<event_block>());
  event_block& b = *events.blocks.back();
  const std::size_t i = events.count++ % block_events;
  b.from[i] = static_cast<double>(e.from_sample);
  b.length[i] = static_cast<std::uint32_t>(e.to_sample - e.from_sample);
  b.peak_after[i] = static_cast<std::uint32_t>(e.peak_sample - e.from_sample);
  b.peak[i] = static_cast<std::int16_t>(e.peak);
}

double event_from(std::size_t k) { return events.blocks[k / block_events]->from[k % block_events]; }

double event_to(std::size_t k) {
  return event_from(k) + events.blocks[k / block_events]->length[k % block_events];
}

// The index of the first event whose sample `end` of (event_from or event_to) is at least `at`,
// by halves: the events are in order and apart, so both are.
template <double (*end)(std::size_t)>
std::size_t first_at(double at) {
  std::size_t low = 0;
  std::size_t high = events.count;
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (end(mid) < at)
      low = mid + 1;
    else
      high = mid;
  }
  return low;
}

// A page of events laid out for JavaScript, four numbers each: first sample, last sample,
// peak, peak's sample; and the times of their ends, found again.
std::vector<double> page_numbers;
std::vector<dated_reading> page_times;
std::vector<std::uint8_t> marks;

void keep_times(void*, const run_event& e) {
  page_times.push_back(e.from_time);
  page_times.push_back(e.to_time);
}

// The last find's query, for finding its events' times again; the find being fed, its range's
// addresses and resolver, and its counts.
run_query last_query;
event_feed_ptr feeding;
address find_ends[2];
range_resolver find_range;
bool find_ranged = false;
event_counts find_counts;

}  // namespace

extern "C" {

// Writes samples [from, to] as a recording of their own (cut.h) through Module.writePiece,
// reading the file through Module.readSync from the checkpoint before `from` on; `to` at the
// last sample takes the piece to the end of the file. Returns 0, 1 for a read error, 2 for a
// write error, 3 when the file no longer holds the samples.
EMSCRIPTEN_KEEPALIVE int view_save(double from, double to) {
  const std::uint64_t first = number(from);
  const std::uint64_t last = number(to) >= sample_count(recording) ? UINT64_MAX : number(to);
  const checkpoint& start = checkpoint_before(recording, first);
  file_source source{start.offset};
  open_cut_at(saving, {read_file, &source, nullptr}, start.offset, start.state, start.samples);
  piece_writer out;
  open_piece(out, write_saved, nullptr);
  piece_report report;
  cut_status status = cut_status::no_sample;
  if (skip_samples(saving, first - 1) == first - 1) status = copy_piece(saving, last, out, report);
  switch (status) {
    case cut_status::done: return 0;
    case cut_status::read_error: return 1;
    case cut_status::write_error: return 2;
    default: return saving.stream.error ? 1 : 3;
  }
}

// Starts finding the runs of a condition (events.h) in the whole file, or within the range
// between the addresses `from` and `to` (empty for the first and the last sample), once
// check_query has taken the query as sampledump-find takes its options: `parts` says which were
// given (1 the channel, 2 above, 4 below, 8 outside low..high), and a value that is not a whole
// number is refused as sampledump-find refuses one. Returns 0, or -2 when the query or an
// address was refused, view_find_refusal saying why. The file's bytes then go to view_find_room
// and view_find_feed as they are read, and view_find_finish ends the find.
EMSCRIPTEN_KEEPALIVE int view_find_start(int parts, double channel, double threshold, double low,
                                         double high, double hysteresis, double least,
                                         const char* from, const char* to) {
  events = {};
  page_times.clear();
  range_note.clear();
  range_from = range_to = 0;
  feeding.reset();
  const char* texts[2] = {from, to};
  const char* names[2] = {"from", "to"};
  for (int k = 0; k < 2; ++k) {
    if (!*texts[k]) continue;
    std::string error;
    if (!parse_address(texts[k], find_ends[k], error)) {
      refusal = std::string(names[k]) + ": " + error;
      return -2;
    }
  }
  query_request given;
  if (parts & 1) given.channel = whole(channel);
  if (parts & 2) given.above = whole(threshold);
  if (parts & 4) given.below = whole(threshold);
  if (parts & 8) given.outside = {{whole(low), whole(high)}};
  given.hysteresis = whole(hysteresis);
  given.least_samples = whole(least);
  refusal = check_query(given, keyword_names, last_query);
  if (!refusal.empty()) return -2;
  event_options options;
  options.runs = &last_query;
  options.on_run = keep_event;
  find_range = {};
  find_ranged = *from || *to;
  if (find_ranged) {
    start_resolving(find_range, *from ? &find_ends[0] : nullptr, *to ? &find_ends[1] : nullptr);
    options.range = &find_range;
  }
  feeding = start_events(options, find_counts);
  return 0;
}

// Room for the next `size` bytes of the file.
EMSCRIPTEN_KEEPALIVE unsigned char* view_find_room(std::size_t size) {
  return events_room(*feeding, size);
}

// Finds in the `size` bytes in the room; 1 while more are wanted, 0 once the range is read.
EMSCRIPTEN_KEEPALIVE int view_find_feed(std::size_t size) { return feed_events(*feeding, size); }

// Ends the find, the file read to its end (`read_all` 1) or not (0, a failed reading). Returns
// the count of events; -1 when the file could not be read to its end (or, within a range, to
// the range's end), or -3 when the addresses give no range, view_find_refusal saying why.
// view_find_note then says what a person should know of the range.
EMSCRIPTEN_KEEPALIVE double view_find_finish(int read_all) {
  const bool ranged = find_ranged;
  const events_status status = finish_events(*feeding);
  feeding.reset();
  // A reading that fails after the range's end does not matter, as it does not to
  // sampledump-find.
  if ((!read_all || status != events_status::complete) && !(ranged && range_known(find_range))) {
    events = {};
    return -1;
  }
  if (ranged) {
    range_result range;
    if (finish_resolving(find_range, range) != resolve_status::ok) {
      events = {};
      refusal = range.message;
      return -3;
    }
    range_note = range.note;
    range_from = static_cast<double>(range.from);
    range_to = static_cast<double>(range.to);
  }
  return static_cast<double>(events.count);
}

EMSCRIPTEN_KEEPALIVE const char* view_find_refusal() { return refusal.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* view_find_note() { return range_note.c_str(); }
EMSCRIPTEN_KEEPALIVE double view_find_range_from() { return range_from; }
EMSCRIPTEN_KEEPALIVE double view_find_range_to() { return range_to; }

EMSCRIPTEN_KEEPALIVE double view_found_count() { return static_cast<double>(events.count); }

// Events [first, first + count) of the last find, four numbers each (first sample, last sample,
// peak, peak's sample); count is cut at the last event.
EMSCRIPTEN_KEEPALIVE const double* view_found_page(double first, double count) {
  page_numbers.clear();
  const auto end = std::min(events.count, static_cast<std::size_t>(number(first + count)));
  for (auto k = static_cast<std::size_t>(number(first)); k < end; ++k) {
    const event_block& b = *events.blocks[k / block_events];
    const std::size_t i = k % block_events;
    page_numbers.insert(page_numbers.end(),
                        {b.from[i], b.from[i] + b.length[i], static_cast<double>(b.peak[i]),
                         b.from[i] + b.peak_after[i]});
  }
  return page_numbers.data();
}

// The index of the first event that starts at sample `at` or after it; the count for none.
EMSCRIPTEN_KEEPALIVE double view_found_first_from(double at) {
  return static_cast<double>(first_at<event_from>(at));
}

// Which of `width` pixel columns over samples [from, to] hold the start of an event, or of
// the part in view of one that starts before: one byte each. Per marked column one search by
// halves, so a view of millions of events costs no more than its columns.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* view_found_marks(double from, double to, int width) {
  marks.assign(static_cast<std::size_t>(std::max(1, width)), 0);
  const double span = to - from + 1;
  for (std::size_t k = first_at<event_to>(from); k < events.count;) {
    const double at = std::max(event_from(k), from);
    if (at > to) break;
    const auto x = std::min<std::size_t>(marks.size() - 1,
                                         static_cast<std::size_t>((at - from) * width / span));
    marks[x] = 1;
    // The first sample of the next column, and the first event from it on.
    const double next = from + std::ceil(static_cast<double>(x + 1) * span / width);
    k = std::max(k + 1, first_at<event_from>(next));
  }
  return marks.data();
}

// Finds again the times of events [first, first + count) of the last find, as its runs within
// the samples from the first one's first to the last one's last, which are the same runs:
// each starts and ends where one of the last find did. Returns how many it found, the times
// of their ends (view_found_time) in order; -1 when the file could not be read.
EMSCRIPTEN_KEEPALIVE double view_found_times(double first, double count) {
  page_times.clear();
  const auto k = static_cast<std::size_t>(number(first));
  const auto end = std::min(events.count, static_cast<std::size_t>(number(first + count)));
  if (k >= end) return 0;
  address ends[2];
  std::string error;
  if (!parse_address(std::to_string(static_cast<std::uint64_t>(event_from(k))), ends[0], error) ||
      !parse_address(std::to_string(static_cast<std::uint64_t>(event_to(end - 1))), ends[1], error))
    return -1;
  range_resolver resolver;
  start_resolving(resolver, &ends[0], &ends[1]);
  event_options options;
  options.runs = &last_query;
  options.on_run = keep_times;
  options.range = &resolver;
  file_source source{0};
  event_counts counts;
  const events_status status = find_events({read_file, &source, nullptr}, options, counts);
  if (status != events_status::complete && !range_known(resolver)) return -1;
  return static_cast<double>(page_times.size() / 2);
}

// The time of the first (end 0) or last (end 1) sample of the k-th event of the last
// view_found_times as sampledump-find writes it, "D/HH:MM:SS.ffff"; empty for none.
EMSCRIPTEN_KEEPALIVE const char* view_found_time(double k, int end) {
  const auto i = 2 * static_cast<std::size_t>(k) + (end ? 1 : 0);
  text = i < page_times.size() ? dated_text(page_times[i]) : std::string();
  return text.c_str();
}

}  // extern "C"
