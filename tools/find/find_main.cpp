// sampledump-find: where in each recording named on the command line one channel goes past a
// threshold, and where its clock steps back or leaps, as a table, one line of JSON per event, a
// CSV table or annotations; in the whole recording, or in a range of it (--from, --to:
// src/time/address.h). Each
// file is read once, by the event sink's record loop (src/events.h); a range, up to its end.
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "events/events.h"
#include "events/events_parallel.h"
#include "find_report.h"
#include "parallel/pass_options.h"
#include "platform/platform.h"
#include "text/arguments.h"
#include "text/decimal.h"
#include "text/failure_text.h"
#include "text/json.h"
#include "time/address.h"
#include "time/resolve.h"

#ifndef SAMPLEDUMP_VERSION
#error "the build defines SAMPLEDUMP_VERSION, the project's version"
#endif

namespace {

using namespace sampledump;
using namespace sampledump::find;

constexpr const char* program = "sampledump-find";

void print_usage(std::FILE* to) {
  std::fprintf(to,
               "usage: %s --channel N (--above V | --below V | --outside LO:HI)\n"
               "                       [--hysteresis H] [--min-samples K] [--clock]\n"
               "                       [--from A] [--to B] [--count] [--json | --format F]\n"
               "                       [--threads N] [--] FILE...\n"
               "       %s --clock [--from A] [--to B] [--count] [--json | --format F]\n"
               "                       [--threads N] [--] FILE...\n"
               "       %s --help | --version\n",
               program, program, program);
}

void print_help() {
  print_usage(stdout);
  std::fputs(
      "\nFinds the runs of samples where a channel of each KM01 recording goes past a\n"
      "threshold, and with --clock every step back and gap of its clock. Each file is read\n"
      "once and reported on its own; a file that cannot be read gets a message on standard\n"
      "error and the others are still reported.\n\n"
      "  --channel N        the channel, 0 to 2\n"
      "  --above V          runs of values above V\n"
      "  --below V          runs of values below V\n"
      "  --outside LO:HI    runs of values below LO or above HI\n"
      "  --hysteresis H     a run lasts while its values stay past the threshold less H\n"
      "                     (default 0)\n"
      "  --min-samples K    leave out runs of fewer than K samples (default 1)\n"
      "  --clock            every step back and gap of the clock, as sampledump-info counts\n"
      "                     them\n"
      "  --from A           look from address A on (default: the first sample)\n"
      "  --to B             look up to address B, included (default: the last sample)\n"
      "  --count            only the counts\n"
      "  --json             one JSON object per event (with --count, per file), each on a\n"
      "                     line of its own: --format json\n"
      "  --format F         text (the table, the default), json, csv (one table of every\n"
      "                     field of the JSON, a run's or a fault's, after a header) or\n"
      "                     annotations (onset,duration,description, for one file)\n"
      "  --threads N        read a regular file on N threads (default 1)\n"
      "  --                 every argument after it is a file\n"
      "  -h, --help         this text\n"
      "  --version          the version\n\n"
      "Samples are numbered from 1 as sampledump prints them; a time is that of the nearest\n"
      "timed sample at or before, with its day: D/HH:MM:SS.ffff. Within a range, the events\n"
      "are those of its samples alone: a run that goes on past an end of the range is cut\n"
      "there.\n"
      "Exit status: 0 every file read, 1 a file could not be read or has no such range,\n"
      "2 wrong usage. man sampledump-find names the JSON keys.\n\n",
      stdout);
  std::fputs(address_help, stdout);
}

// A whole string as a signed decimal number; not_a_whole_number when it is none, or too large.
std::int64_t parse_integer(std::string_view s) {
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return not_a_whole_number;
  return v;
}

// Applies an option that takes a value; an empty string when it is right, else the message.
// The condition's parts are checked together at the end (check_query).
std::string apply_value(options& o, const arguments::option& option) {
  const std::string name(option.name);
  const std::string_view value = option.value;
  query_request& q = o.given;
  if (name == "--channel") {
    q.channel = parse_integer(value);
    return "";
  }
  if (name == "--above" || name == "--below") {
    (name == "--above" ? q.above : q.below) = parse_integer(value);
    ++q.conditions;
    return "";
  }
  if (name == "--outside") {
    const std::size_t colon = value.find(':', 1);
    const std::int64_t low = parse_integer(value.substr(0, colon));
    const std::int64_t high = colon == std::string_view::npos
                                  ? not_a_whole_number
                                  : parse_integer(value.substr(colon + 1));
    q.outside = {low, high};
    ++q.conditions;
    return "";
  }
  if (name == "--hysteresis") {
    q.hysteresis = parse_integer(value);
    return "";
  }
  if (name == "--from" || name == "--to") {
    std::string error;
    address a;
    if (!parse_address(value, a, error)) return name + ": " + error;
    (name == "--from" ? o.from : o.to) = a;
    return "";
  }
  if (name == "--format") {
    for (std::size_t k = 0; k < 4; ++k)
      if (value == format_name(static_cast<output_format>(k))) {
        o.format = static_cast<output_format>(k);
        o.format_given = true;
        return "";
      }
    return "--format takes text, json, csv or annotations: '" + std::string(value) + "'";
  }
  if (name == "--min-samples") {
    const auto v = arguments::parse_number(value);
    q.least_samples = !v ? 0 : *v > INT64_MAX ? INT64_MAX : static_cast<std::int64_t>(*v);
    return "";
  }
  return "unknown option '" + name + "'";
}

// Whether `name` is an option that takes a value.
bool takes_value(std::string_view name) {
  for (const std::string_view known :
       {"--channel", "--above", "--below", "--outside", "--hysteresis", "--min-samples", "--from",
        "--to", "--format"})
    if (name == known) return true;
  return false;
}

// Reads the command line into `o`; an empty string when it is right, else the message.
std::string parse_args(int argc, char** argv, options& o) {
  bool options_done = false;
  o.given.conditions = 0;  // counted option by option
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      o.paths.push_back(argv[i]);
    } else if (arg == "--") {
      options_done = true;
    } else if (std::string error; take_pass_option(argc, argv, i, o.parallel, error)) {
      if (!error.empty()) return error;
    } else if (arg == "--clock" || arg == "--count" || arg == "--json") {
      (arg == "--clock" ? o.clock : arg == "--count" ? o.count : o.json) = true;
    } else if (arg.substr(0, 2) != "--" || arg.size() == 2) {
      return "unknown option '" + std::string(arg) + "'";
    } else {
      arguments::option option;
      const std::string_view name = arg.substr(0, arg.find('='));
      if (!takes_value(name)) return "unknown option '" + std::string(name) + "'";
      if (!arguments::take_option(argc, argv, i, option))
        return std::string(arg) + " needs a value";
      if (std::string message = apply_value(o, option); !message.empty()) return message;
    }
  }
  query_request& q = o.given;
  if (o.json && o.format_given && o.format != output_format::json)
    return "--json and --format " + std::string(format_name(o.format)) + ": one format only";
  if (o.json) o.format = output_format::json;
  o.json = o.format == output_format::json;
  if (!q.channel && q.conditions == 0 && !o.clock)
    return "nothing to find: give a condition or --clock";
  if (q.channel || q.conditions) {
    run_query query;
    if (std::string message = check_query(q, option_names, query); !message.empty()) return message;
    o.query = query;
    o.hysteresis = query.hysteresis;
    o.least_samples = query.least_samples;
  }
  if (o.paths.empty()) return "no file given";
  if (o.format == output_format::annotations) {
    if (o.count) return "--count and --format annotations: annotations are the events themselves";
    if (o.paths.size() > 1) return "--format annotations takes one file: its events' times";
  }
  return "";
}

// Reads one file and writes its report; false after a message on standard error. `reported`
// says whether a table came before, and then whether one did including this file's;
// `write_error` is the error number of a failed write to standard output, or 0.
bool report_file(const char* path, const options& o, bool& reported, int& write_error) {
  std::string name;
  append_display_name(name, path);
  input_file file;
  if (!open_input_argument(file, path)) {
    std::fprintf(stderr, "%s: %s: %s\n", program, name.c_str(),
                 failure_text(failure_kind::cannot_open, errno).c_str());
    return false;
  }
  report r;
  open_report(r, o, path, reported);
  event_options options;
  options.runs = o.query ? &*o.query : nullptr;
  options.clock = o.clock;
  // Counts alone need no event told.
  options.on_run = o.count ? nullptr : add_run;
  options.on_clock_fault = o.count ? nullptr : add_clock_fault;
  // Annotations' onsets count from the first timed sample.
  if (o.format == output_format::annotations) options.on_first_timed = add_first_timed;
  options.context = &r;
  range_resolver resolver;
  if (o.from || o.to) {
    start_resolving(resolver, o.from ? &*o.from : nullptr, o.to ? &*o.to : nullptr);
    options.range = &resolver;
    r.range = &resolver;
    r.released = false;
  }
  // Speed: a whole file's events are written into the report on a second thread, while this
  // one reads on; a recording of noise gives a line every ten samples. Within a range, what is
  // written waits on the resolver's state as the reading goes, and stays on this thread.
  std::unique_ptr<event_queue> queue;
  if (!o.count && !options.range) queue = report_behind(r, options);
  event_counts counts;
  errno = 0;
  // One thread unless more are asked for: where the report writes a line every few samples,
  // or C records are rare, the pass's extra walking costs more than the threads give
  // (docs/performance.md).
  parallel_options parallel = o.parallel;
  if (parallel.threads == 0) parallel.threads = 1;
  const events_status status = find_events_parallel(file, options, counts, parallel);
  const int error = errno;
  if (queue) finish_report_behind(*queue);
  close_input(file);
  // A read error after the range's end does not matter, as it does not to sampledump-info.
  const bool read_error =
      status == events_status::read_error && !(options.range && range_known(resolver));
  range_result range;
  bool refused = false;
  if (status != events_status::not_a_recording && !read_error && options.range)
    refused = finish_resolving(resolver, range) != resolve_status::ok;
  if (refused) {
    discard(r);
  } else {
    if (!r.released) release(r);
    if (status != events_status::not_a_recording && !read_error)
      append_totals(r, counts, options.range ? &range : nullptr);
  }
  flush_report(r);
  reported = reported || (r.headed && !o.json && !refused);
  if (r.left_out && !refused)
    std::fprintf(stderr,
                 "%s: %s: note: %llu %s before the first timed sample %s no onset: left out of "
                 "the annotations\n",
                 program, name.c_str(), static_cast<unsigned long long>(r.left_out),
                 r.left_out == 1 ? "event" : "events", r.left_out == 1 ? "has" : "have");
  write_error = r.write_error;
  if (!write_error && std::fflush(stdout) != 0) write_error = errno ? errno : EIO;
  if (status == events_status::not_a_recording) {
    std::fprintf(stderr, "%s: %s: %s\n", program, name.c_str(),
                 failure_text(failure_kind::not_a_recording).data());
    return false;
  }
  if (read_error) {
    std::fprintf(stderr, "%s: %s: %s\n", program, name.c_str(),
                 failure_text(failure_kind::read_error, error).c_str());
    return false;
  }
  if (refused) {
    std::fprintf(stderr, "%s: %s: %s\n", program, name.c_str(), range.message.c_str());
    return false;
  }
  if (r.hold_error) {
    std::fprintf(stderr, "%s: %s: cannot hold the events of the range: %s\n", program, name.c_str(),
                 std::strerror(r.hold_error));
    return false;
  }
  if (!range.note.empty())
    std::fprintf(stderr, "%s: %s: note: %s\n", program, name.c_str(), range.note.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int status =
          arguments::answer_help_or_version(argc, argv, program, SAMPLEDUMP_VERSION, print_help);
      status >= 0)
    return status;
  options o;
  if (const std::string message = parse_args(argc, argv, o); !message.empty())
    return arguments::usage_error(program, message, print_usage);
  int status = 0;
  bool reported = false;
  for (const char* path : o.paths) {
    int write_error = 0;
    if (!report_file(path, o, reported, write_error)) status = 1;
    if (write_error) {
      std::fprintf(stderr, "%s: write error: %s\n", program, std::strerror(write_error));
      return 1;
    }
  }
  if (std::fclose(stdout) != 0) {
    std::fprintf(stderr, "%s: write error: %s\n", program, std::strerror(errno));
    return 1;
  }
  return status;
}
