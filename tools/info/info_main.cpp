// sampledump-info: what each recording named on the command line holds, as a short summary or
// as one line of JSON per file (src/overview/overview_json.h), or what a range of its samples holds
// (--from, --to: src/time/address.h). Each file is read once, by the overview's record loop
// (src/overview.h), in memory that does not grow with the file; a range, up to its end.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "overview/overview.h"
#include "overview/overview_json.h"
#include "overview/overview_parallel.h"
#include "parallel/pass_options.h"
#include "platform/platform.h"
#include "record/format.h"
#include "text/arguments.h"
#include "text/failure_text.h"
#include "time/address.h"
#include "time/day.h"
#include "time/marks.h"
#include "time/resolve.h"
#include "time/timeline.h"

#ifndef SAMPLEDUMP_VERSION
#error "the build defines SAMPLEDUMP_VERSION, the project's version"
#endif

namespace {

using namespace sampledump;

constexpr const char* program = "sampledump-info";

void print_usage(std::FILE* to) {
  std::fprintf(to,
               "usage: %s [--json] [--from ADDRESS] [--to ADDRESS] [--threads N] [--] FILE...\n"
               "       %s --help | --version\n",
               program, program);
}

void print_help() {
  print_usage(stdout);
  std::fputs(
      "\nReports what each KM01 recording holds: its records by kind, its samples, the time\n"
      "its timed samples span and over how many days, whether the end of the file cuts a\n"
      "record, the clock's steps back and gaps, and each channel's minimum, maximum, mean,\n"
      "standard deviation and root mean square.\n"
      "Each file is read once and reported on its own; a file that cannot be read gets a\n"
      "message on standard error and the others are still reported.\n\n"
      "  --json       one JSON object per file, each on a line of its own\n"
      "  --from A     report on the samples from address A on (default: the first)\n"
      "  --to B       report on the samples up to address B (default: the last)\n"
      "  --           every argument after it is a file\n",
      stdout);
  std::fputs(threads_help, stdout);
  std::fputs(
      "  -h, --help   this text\n"
      "  --version    the version\n\n",
      stdout);
  std::fputs(address_help, stdout);
  std::fputs(
      "\nExit status: 0 every file read, 1 a file could not be read or has no such range,\n"
      "2 wrong usage. man sampledump-info names the JSON keys.\n",
      stdout);
}

// Seconds, and past a minute the same as days and a clock, "200100.25 s (2 days 07:35:00)".
void append_elapsed(std::string& out, time_units t) {
  append_seconds(out, t);
  out += " s";
  if (t < 60 * units_per_second) return;
  const time_units seconds = t / units_per_second;
  const time_units days = seconds / 86400;
  out += " (";
  if (days) out += std::to_string(days) + (days == 1 ? " day " : " days ");
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", static_cast<int>(seconds / 3600 % 24),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  out += clock;
  out += ')';
}

void append_count(std::string& out, std::uint64_t n, const char* one, const char* many) {
  out += std::to_string(n);
  out += ' ';
  out += n == 1 ? one : many;
}

// A timed sample's time with its day (time/marks.h).
void append_time(std::string& out, const dated_reading& t) {
  char text[longest_dated];
  out.append(text, put_dated(text, t));
}

// The samples a summary speaks of, the whole recording's or a range's: the figures of
// sample_figures in overview_json.cpp, as the text shows them.
struct sample_figures {
  std::uint64_t samples;
  std::uint64_t timed;
  timed_mark first;
  timed_mark last;
  std::int64_t days;
  time_units elapsed;
  const channel_stats* channels;
};

sample_figures whole_figures(const overview& o) {
  return {o.samples, o.timed, o.first_time, o.last_time, days(o), elapsed(o), o.channels};
}

sample_figures range_figures(const overview& o) {
  const column_envelope& env = o.envelope;
  static const channel_stats none[3];
  return {env.in_range,
          env.timed_in_range,
          env.first_time,
          env.last_time,
          range_days(o),
          env.last_time.elapsed - env.first_time.elapsed,
          env.columns.empty() ? none : env.columns.front().channels};
}

// The file's records and whether its end cuts one, after the line naming it.
void append_records(std::string& out, const overview& o) {
  out += "\n  records    ";
  for (const record_layout& layout : record_layouts) {
    out += std::to_string(record_count(o, layout.kind));
    out += ' ';
    out += static_cast<char>(layout.tag);
    out += ", ";
  }
  append_count(out, stray_bytes(o), "stray byte", "stray bytes");
  if (o.cut) {
    out += "\n  cut        the last record, an ";
    out += static_cast<char>(o.cut_tag);
    out += " at byte " + std::to_string(o.cut_offset) + ", is cut short by the end of the file";
  }
}

void append_time(std::string& out, const sample_figures& f, const clock_reading& day_one) {
  out += "  time       ";
  if (f.timed == 0) {
    out += "none: no timed sample\n";
    return;
  }
  const time_units first = time_of_day(day_one);
  append_time(out, dated_mark(f.first, first));
  out += " to ";
  append_time(out, dated_mark(f.last, first));
  out += "; ";
  append_count(out, static_cast<std::uint64_t>(f.days), "day", "days");
  out += ", ";
  append_elapsed(out, f.elapsed);
  out += " elapsed\n";
}

void append_clock(std::string& out, const sample_figures& f, const overview& o) {
  out += "  clock      ";
  if (o.step_backs == 0 && o.gaps == 0) {
    out += f.timed > 1 ? "steady: no step back, no gap\n" : "nothing to compare\n";
    return;
  }
  append_count(out, o.step_backs, "step back", "steps back");
  out += ", ";
  append_count(out, o.gaps, "gap", "gaps");
  out += '\n';
  constexpr std::size_t most_listed = 5;
  for (std::size_t i = 0; i < o.events.size() && i < most_listed; ++i) {
    const clock_fault& e = o.events[i];
    out += e.kind == clock_anomaly::gap ? "             gap of " : "             step back of ";
    append_seconds(out, e.step < 0 ? -e.step : e.step);
    out += " s to ";
    append_time(out, e.time);
    out += " at sample " + std::to_string(e.sample) + '\n';
  }
  if (const std::uint64_t faults = o.step_backs + o.gaps; faults > most_listed)
    out += "             ... and " + std::to_string(faults - most_listed) +
           " more; sampledump-find --clock lists every one\n";
}

// The summary: a line naming the file, or the range, then one line per subject. `range` is
// null for the whole file.
void append_summary(std::string& out, std::string_view path, const overview& o,
                    const range_result* range) {
  append_display_name(out, path);
  if (range) {
    out += ": samples " + std::to_string(range->from) + " to " + std::to_string(range->to);
  } else {
    out += ": ";
    append_count(out, o.bytes, "byte", "bytes");
    append_records(out, o);
  }
  const sample_figures f = range ? range_figures(o) : whole_figures(o);
  out += "\n  samples    ";
  append_count(out, f.samples, "sample", "samples");
  out += ", " + std::to_string(f.timed) + " of them timed\n";
  append_time(out, f, o.first_time.reading);
  append_clock(out, f, o);
  for (int c = 0; c < 3; ++c) {
    out += "  channel " + std::to_string(c) + "  ";
    if (f.samples == 0) {
      out += "no values\n";
      continue;
    }
    out += "min " + std::to_string(f.channels[c].min) + ", max " +
           std::to_string(f.channels[c].max) + ", mean ";
    append_mean(out, f.channels[c].sum, f.samples);
    out += ", stddev ";
    append_stddev(out, f.channels[c], f.samples);
    out += ", rms ";
    append_rms(out, f.channels[c], f.samples);
    out += '\n';
  }
}

// The range asked for on the command line: each end, if given.
struct range_request {
  std::optional<address> from;
  std::optional<address> to;
  bool given() const { return from || to; }
};

// Reads one file, or the range of it that `request` gives into `range`; false after a message
// on standard error. A note on the range goes to standard error too.
bool read_file(const char* path, const range_request& request, const parallel_options& parallel,
               overview& o, range_result& range) {
  std::string name;
  append_display_name(name, path);
  input_file file;
  if (!open_input_argument(file, path)) {
    std::fprintf(stderr, "%s: %s: %s\n", program, name.c_str(),
                 failure_text(failure_kind::cannot_open, errno).c_str());
    return false;
  }
  range_resolver resolver;
  overview_options options;
  if (request.given()) {
    start_resolving(resolver, request.from ? &*request.from : nullptr,
                    request.to ? &*request.to : nullptr);
    options.resolver = &resolver;
    options.columns = 1;  // the range's figures, in one column
  }
  errno = 0;
  const overview_status status = overview_file_parallel(file, o, options, parallel);
  const int error = errno;
  close_input(file);
  if (status == overview_status::not_a_recording) {
    std::fprintf(stderr, "%s: %s: %s\n", program, name.c_str(),
                 failure_text(failure_kind::not_a_recording).data());
    return false;
  }
  if (status == overview_status::read_error && !(request.given() && range_known(resolver))) {
    std::fprintf(stderr, "%s: %s: %s\n", program, name.c_str(),
                 failure_text(failure_kind::read_error, error).c_str());
    return false;
  }
  if (!request.given()) return true;
  if (finish_resolving(resolver, range) != resolve_status::ok) {
    std::fprintf(stderr, "%s: %s: %s\n", program, name.c_str(), range.message.c_str());
    return false;
  }
  if (!range.note.empty())
    std::fprintf(stderr, "%s: %s: note: %s\n", program, name.c_str(), range.note.c_str());
  return true;
}

}  // namespace

// Reads the address of the option `name` at argv[i] into `into`; false after a message.
// Reads the address of option `name` at argv[i] into `into`; the message when it is wrong, else
// an empty string.
std::string take_address(int argc, char** argv, int& i, const char* name,
                         std::optional<address>& into) {
  arguments::option option;
  if (!arguments::take_option(argc, argv, i, option))
    return std::string(name) + " needs an address";
  std::string error;
  address a;
  if (!parse_address(option.value, a, error)) return std::string(name) + ": " + error;
  into = a;
  return "";
}

int main(int argc, char** argv) {
  if (const int status =
          arguments::answer_help_or_version(argc, argv, program, SAMPLEDUMP_VERSION, print_help);
      status >= 0)
    return status;
  bool json = false;
  range_request request;
  parallel_options parallel;
  std::vector<const char*> paths;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      paths.push_back(argv[i]);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--json") {
      json = true;
    } else if (std::string error; take_pass_option(argc, argv, i, parallel, error)) {
      if (!error.empty()) return arguments::usage_error(program, error, print_usage);
    } else if (arg == "--from" || arg.starts_with("--from=")) {
      if (const std::string m = take_address(argc, argv, i, "--from", request.from); !m.empty())
        return arguments::usage_error(program, m, print_usage);
    } else if (arg == "--to" || arg.starts_with("--to=")) {
      if (const std::string m = take_address(argc, argv, i, "--to", request.to); !m.empty())
        return arguments::usage_error(program, m, print_usage);
    } else {
      return arguments::usage_error(program, "unknown option '" + std::string(arg) + "'",
                                    print_usage);
    }
  }
  if (paths.empty()) return arguments::usage_error(program, "no file given", print_usage);

  int status = 0;
  bool reported = false;
  overview o;
  range_result range;
  const range_result* const in_range = request.given() ? &range : nullptr;
  std::string out;
  for (const char* path : paths) {
    if (!read_file(path, request, parallel, o, range)) {
      status = 1;
      continue;
    }
    out.clear();
    if (json) {
      if (in_range)
        append_range_json(out, path, o, range.from, range.to);
      else
        append_overview_json(out, path, o);
      out += '\n';
    } else {
      if (reported) out += '\n';  // a blank line between two summaries
      append_summary(out, path, o, in_range);
    }
    reported = true;
    // Each report goes out whole as soon as it is made, before the next file is read.
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout)) {
      std::fprintf(stderr, "%s: write error: %s\n", program, std::strerror(errno));
      return 1;
    }
  }
  if (std::fclose(stdout) != 0) {
    std::fprintf(stderr, "%s: write error: %s\n", program, std::strerror(errno));
    return 1;
  }
  return status;
}
