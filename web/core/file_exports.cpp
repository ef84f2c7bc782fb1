// The page's exports that read the whole file again through the worker's reader: saving a
// piece as a recording of its own (cut.h) and finding the runs of a condition (events.h).
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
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

// The events of the last find (events.h), an array per field, and the times of their ends.
struct event_arrays {
  std::vector<double> from;
  std::vector<double> to;
  std::vector<std::int32_t> peak;
  std::vector<double> peak_sample;
  std::vector<dated_reading> from_time;
  std::vector<dated_reading> to_time;
} events;

void keep_event(void*, const run_event& e) {
  events.from.push_back(static_cast<double>(e.from_sample));
  events.to.push_back(static_cast<double>(e.to_sample));
  events.peak.push_back(e.peak);
  events.peak_sample.push_back(static_cast<double>(e.peak_sample));
  events.from_time.push_back(e.from_time);
  events.to_time.push_back(e.to_time);
}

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

// Finds the runs of a condition (events.h) in the whole file, or within the range between the
// addresses `from` and `to` (empty for the first and the last sample), read through
// Module.readSync, once check_query has taken the query as sampledump-find takes its options:
// `parts` says which were given (1 the channel, 2 above, 4 below, 8 outside low..high), and a
// value that is not a whole number is refused as sampledump-find refuses one. Returns the count
// of events; -1 when the file could not be read to its end (or, within a range, to the range's
// end); -2 when the query or an address was refused, or -3 when the addresses give no range,
// view_find_refusal saying why. view_find_note then says what a person should know of the range.
EMSCRIPTEN_KEEPALIVE double view_find(int parts, double channel, double threshold, double low,
                                      double high, double hysteresis, double least,
                                      const char* from, const char* to) {
  events = {};
  range_note.clear();
  range_from = range_to = 0;
  address ends[2];
  const char* texts[2] = {from, to};
  const char* names[2] = {"from", "to"};
  for (int k = 0; k < 2; ++k) {
    if (!*texts[k]) continue;
    std::string error;
    if (!parse_address(texts[k], ends[k], error)) {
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
  run_query query;
  refusal = check_query(given, keyword_names, query);
  if (!refusal.empty()) return -2;
  event_options options;
  options.runs = &query;
  options.on_run = keep_event;
  range_resolver resolver;
  if (*from || *to) {
    start_resolving(resolver, *from ? &ends[0] : nullptr, *to ? &ends[1] : nullptr);
    options.range = &resolver;
  }
  file_source source{0};
  event_counts counts;
  const events_status status = find_events({read_file, &source, nullptr}, options, counts);
  // A read error after the range's end does not matter, as it does not to sampledump-find.
  if (status != events_status::complete && !(options.range && range_known(resolver))) return -1;
  if (options.range) {
    range_result range;
    if (finish_resolving(resolver, range) != resolve_status::ok) {
      events = {};
      refusal = range.message;
      return -3;
    }
    range_note = range.note;
    range_from = static_cast<double>(range.from);
    range_to = static_cast<double>(range.to);
  }
  return static_cast<double>(events.from.size());
}

EMSCRIPTEN_KEEPALIVE const char* view_find_refusal() { return refusal.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* view_find_note() { return range_note.c_str(); }
EMSCRIPTEN_KEEPALIVE double view_find_range_from() { return range_from; }
EMSCRIPTEN_KEEPALIVE double view_find_range_to() { return range_to; }

EMSCRIPTEN_KEEPALIVE const double* view_found_from() { return events.from.data(); }
EMSCRIPTEN_KEEPALIVE const double* view_found_to() { return events.to.data(); }
EMSCRIPTEN_KEEPALIVE const std::int32_t* view_found_peak() { return events.peak.data(); }
EMSCRIPTEN_KEEPALIVE const double* view_found_peak_sample() { return events.peak_sample.data(); }

// The time of event k's first (end 0) or last (end 1) sample as sampledump-find writes it,
// "D/HH:MM:SS.ffff"; empty for none.
EMSCRIPTEN_KEEPALIVE const char* view_found_time(double k, int end) {
  const auto i = static_cast<std::size_t>(k);
  const dated_reading& t = end ? events.to_time[i] : events.from_time[i];
  text = dated_text(t);
  return text.c_str();
}

}  // extern "C"
