// The report of sampledump-find on one recording: the table, JSON lines, CSV rows or annotations
// of its events, written as the event sink finds them, and held while a range may yet be
// refused; for a whole file, written on a second thread while the reading goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "events/events.h"
#include "parallel/record_pass.h"
#include "sinks/write_behind.h"
#include "time/address.h"
#include "time/resolve.h"

namespace sampledump::find {

// How the events are written: the table, a JSON object a line, a CSV table of every field of
// the JSON, or annotations (onset, duration, description).
enum class output_format { text, json, csv, annotations };

// The name --format takes.
constexpr std::string_view format_name(output_format f) {
  constexpr std::string_view names[] = {"text", "json", "csv", "annotations"};
  return names[static_cast<std::size_t>(f)];
}

// What the command line asks for.
struct options {
  query_request given;             // the condition's parts, as given (counted from 0)
  std::optional<run_query> query;  // the condition, once checked
  int hysteresis = 0;
  std::uint64_t least_samples = 1;
  bool clock = false;
  bool count = false;
  output_format format = output_format::text;
  bool json = false;  // format is json (--json)
  bool format_given = false;
  std::optional<address> from;  // the range's ends, if given
  std::optional<address> to;
  parallel_options parallel;  // --threads
  std::vector<const char*> paths;
};

// The longest line of an event after its JSON prefix, with room for what the line's writers
// write past a field's end (put_time, pad_to), and how much of them waits for output.
constexpr std::size_t longest_event = 320;
constexpr std::size_t lines_room = std::size_t{1} << 16;

// What one file's report is written into, and the file it is about.
struct report {
  const options* o = nullptr;
  std::string_view path;
  std::string path_json;     // the path as a JSON string, quotes included
  std::string run_prefix;    // a run's JSON or CSV line up to its first sample's number
  std::string fault_prefix;  // a fault's CSV line up to its kind
  std::string description;   // an annotation's of a run, as a CSV field
  bool blank_line = false;   // before the heading: a table came before
  bool headed = false;       // the heading is written, or for CSV, was for a file before
  // Annotations: the first timed sample their onsets count from, once told, and how many
  // events came before it, which have no onset and are left out.
  bool first_known = false;
  first_timed first;
  std::uint64_t left_out = 0;
  // The last time written and its text: speed, as a recording of noise gives run after run
  // between the same two timed samples.
  dated_reading last_time;
  char last_time_text[48];  // as long as any time put_time writes
  std::size_t last_time_len = 0;
  // What waits for standard output: speed, as events' lines are written in place.
  std::unique_ptr<char[]> lines = std::make_unique<char[]>(lines_room + longest_event);
  std::size_t lines_len = 0;
  int write_error = 0;  // errno of the first write to standard output that failed
  // A range whose end may yet turn out to be no range at all: what is written meanwhile is held
  // in a temporary file, so that nothing reaches standard output for a range that is refused.
  const range_resolver* range = nullptr;
  bool released = true;  // what is written goes to standard output
  std::FILE* held = nullptr;
  int hold_error = 0;  // errno of a failure to hold
};

// Starts the report of the recording at `path`; `blank_line` when a table came before (for
// CSV, a header).
void open_report(report& r, const options& o, const char* path, bool blank_line);

// The event sink's callbacks, with the report as their context; not given for counts alone,
// and the first timed sample only for annotations.
void add_run(void* context, const run_event& e);
void add_clock_fault(void* context, const clock_fault& f);
void add_first_timed(void* context, const first_timed& f);

// The line that closes a file's table, or its counts as JSON; `range` is null for the whole
// file.
void append_totals(report& r, const event_counts& counts, const range_result* range);

// Writes out what waits; sends what was held to standard output and from now on writes there;
// forgets what was held, for a range that is refused.
void flush_report(report& r);
void release(report& r);
void discard(report& r);

// An event on its way to the report's thread, as the bytes of one cache line: a run_event, or
// a clock_fault after a first sample of 0, which no run has (a first_timed as a fault of kind
// none). Speed: each event is one line,
// written whole past the caches (find_report.cpp, put_item).
constexpr std::size_t event_item = 64;
static_assert(sizeof(run_event) == event_item && offsetof(run_event, from_sample) == 0);
static_assert(sizeof(std::uint64_t) + sizeof(clock_fault) <= event_item);

// The blocks that events are handed over in. Speed: on a recording of noise, blocks of 2 MiB
// took a quarter longer than these.
constexpr std::size_t event_block = 64 * 1024;

// Events on their way to the report's thread, written in place into the block it takes next.
// Speed: a recording of noise gives an event every ten samples.
struct event_queue {
  write_behind behind;
  char* start = nullptr;  // the events written and not yet handed over
  char* at = nullptr;
  char* end = nullptr;
  char items[512 * event_item];  // where they are written when no thread could be had
};

// Sets the event sink's callbacks to hand its events to a second thread that writes them into
// the report; where no thread can be had, that happens in this one.
std::unique_ptr<event_queue> report_behind(report& r, event_options& options);

// Hands over the last events and waits until the report holds them all.
void finish_report_behind(event_queue& q);

}  // namespace sampledump::find
