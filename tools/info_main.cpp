// sampledump-info: what each recording named on the command line holds, as a short summary or
// as one line of JSON per file (src/overview_json.h). Each file is read once, by the overview's
// record loop (src/overview.h), in memory that does not grow with the file.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "overview.h"
#include "overview_json.h"
#include "platform/platform.h"
#include "record/format.h"
#include "timeline.h"

#ifndef SAMPLEDUMP_VERSION
#error "the build defines SAMPLEDUMP_VERSION, the project's version"
#endif

namespace {

using namespace sampledump;

constexpr const char* program = "sampledump-info";

// The stream is the caller's choice: help goes to stdout, while a wrong command line gets the same
// text on stderr and leaves stdout empty.
void print_usage(std::FILE* to) {
  std::fprintf(to, "usage: %s [--json] [--] FILE...\n       %s --help | --version\n", program,
               program);
}

// Nothing is flushed here. The caller flushes stdout afterwards and turns a failure into exit
// status 1.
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
      "  --           every argument after it is a file\n"
      "  -h, --help   this text\n"
      "  --version    the version\n\n"
      "Exit status: 0 every file read, 1 a file could not be read, 2 wrong usage.\n"
      "man sampledump-info names the JSON keys.\n",
      stdout);
}

// Seconds, and past a minute the same as days and a clock, "200100.25 s (2 days 07:35:00)".
void append_elapsed(std::string& out, time_units t) {
  append_seconds(out, t);
  out += " s";
  // Under a minute the clock form would add nothing, so the text ends after the seconds.
  if (t < 60 * units_per_second) return;
  // Integer division drops the fraction, which the figure in seconds has already shown. For
  // 200100.25 s, 200100 / 86400 gives 2 days, 200100 / 3600 % 24 gives 7 hours, 200100 / 60 % 60
  // gives 35 minutes and 200100 % 60 gives 0 seconds.
  const time_units seconds = t / units_per_second;
  const time_units days = seconds / 86400;
  out += " (";
  if (days) out += std::to_string(days) + (days == 1 ? " day " : " days ");
  // The remainders keep each field to two digits, so the clock takes 8 characters and a
  // terminator.
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", static_cast<int>(seconds / 3600 % 24),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  out += clock;
  out += ')';
}

// Only a count of exactly 1 takes the singular, so zero reads as "0 gaps".
void append_count(std::string& out, std::uint64_t n, const char* one, const char* many) {
  out += std::to_string(n);
  out += ' ';
  out += n == 1 ? one : many;
}

// Numbers days from 1, the day of the reading `first`. Adding the time of day of `first` makes the
// number change at midnight rather than 24 hours after the start: with a first reading at 23:00
// and 2 hours elapsed, 25 hours hold one whole day, which gives day 2.
std::int64_t day_of(const timed_mark& mark, const clock_reading& first) {
  return (time_of_day(first) + mark.elapsed) / units_per_day + 1;
}

void append_reading(std::string& out, const clock_reading& reading) {
  char text[longest_reading + 1];
  // The call fills the buffer and returns the length, so append copies exactly that many
  // characters and does not look for a terminator.
  out.append(text, format_reading(reading, text));
}

// The summary: a line naming the file, then one line per subject.
void append_summary(std::string& out, std::string_view path, const overview& o) {
  append_display_name(out, path);
  out += ": ";
  append_count(out, o.bytes, "byte", "bytes");
  out += "\n  records    ";
  // Kinds with no records are listed too, as a zero. Each entry ends in a comma because the stray
  // byte count always follows.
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
  // The line break comes first because the line before, either the records or the cut, was left
  // open.
  out += "\n  samples    ";
  append_count(out, o.samples, "sample", "samples");
  out += ", " + std::to_string(o.timed) + " of them timed\n";

  out += "  time       ";
  // The first and last marks are used only once there is at least one timed sample.
  if (o.timed == 0) {
    out += "none: no timed sample\n";
  } else {
    // Both day numbers count from this one reading, so they can be compared. The start names its
    // day only when the end falls on another one; the end always names its day.
    const clock_reading& first = o.first_time.reading;
    const std::int64_t first_day = day_of(o.first_time, first);
    const std::int64_t last_day = day_of(o.last_time, first);
    append_reading(out, first);
    if (first_day != last_day) out += " on day " + std::to_string(first_day);
    out += " to ";
    append_reading(out, o.last_time.reading);
    out += " on day " + std::to_string(last_day) + "; ";
    append_count(out, static_cast<std::uint64_t>(days(o)), "day", "days");
    out += ", ";
    append_elapsed(out, elapsed(o));
    out += " elapsed\n";
  }

  out += "  clock      ";
  if (o.step_backs == 0 && o.gaps == 0) {
    // With fewer than two timed samples there is no pair to compare, so the clock cannot be called
    // steady.
    out += o.timed > 1 ? "steady: no step back, no gap\n" : "nothing to compare\n";
  } else {
    append_count(out, o.step_backs, "step back", "steps back");
    out += ", ";
    append_count(out, o.gaps, "gap", "gaps");
    out += '\n';
    constexpr std::size_t most_listed = 5;
    // Two bounds apply, as the list may hold fewer than five entries.
    for (std::size_t i = 0; i < o.events.size() && i < most_listed; ++i) {
      const clock_event& e = o.events[i];
      out += e.kind == clock_anomaly::gap ? "             gap of " : "             step back of ";
      // The label already says which way the clock went, so the size is printed without its sign.
      append_seconds(out, e.step < 0 ? -e.step : e.step);
      out += " s to ";
      append_reading(out, e.reading);
      out += " at sample " + std::to_string(e.sample) + '\n';
    }
    // This goes by the full counts, not by the length of the list: 7 faults give up to five lines
    // and then the dots.
    if (o.step_backs + o.gaps > most_listed) out += "             ...\n";
  }

  for (int c = 0; c < 3; ++c) {
    out += "  channel " + std::to_string(c) + "  ";
    // Without samples there is no minimum or maximum, and a mean would have nothing to divide by.
    if (o.samples == 0) {
      out += "no values\n";
      continue;
    }
    out += "min " + std::to_string(o.channels[c].min) + ", max " +
           std::to_string(o.channels[c].max) + ", mean ";
    append_mean(out, o.channels[c].sum, o.samples);
    out += ", stddev ";
    append_stddev(out, o.channels[c], o.samples);
    out += ", rms ";
    append_rms(out, o.channels[c], o.samples);
    out += '\n';
  }
}

// Reads one file; false after a message on standard error.
bool read_file(const char* path, overview& o) {
  // The display form is for messages only; the file is opened by the path as given.
  std::string name;
  append_display_name(name, path);
  input_file file;
  if (!open_input(file, path)) {
    std::fprintf(stderr, "%s: %s: cannot open: %s\n", program, name.c_str(), std::strerror(errno));
    return false;
  }
  // Cleared so that an error left from earlier work is not reported as the cause of a failed read.
  // If it is still 0 after a read error, the message says "unknown error".
  errno = 0;
  const overview_status status = overview_file(file_source(file), o);
  // Saved before the file is closed, since closing may change errno.
  const int error = errno;
  close_input(file);
  if (status == overview_status::not_a_recording) {
    std::fprintf(stderr, "%s: %s: not a recording: no KM01 header\n", program, name.c_str());
    return false;
  }
  if (status == overview_status::read_error) {
    std::fprintf(stderr, "%s: %s: read error: %s\n", program, name.c_str(),
                 error ? std::strerror(error) : "unknown error");
    return false;
  }
  return true;
}

}  // namespace

// Parses the whole command line before opening a file, so wrong usage returns 2 with no report
// written. After that, an unreadable file makes the status 1 but does not stop the run, while a
// failed write to stdout does.
int main(int argc, char** argv) {
  bool json = false;
  std::vector<const char*> paths;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A lone "-" and an empty argument are shorter than two characters and so count as files, as
    // does everything after "--".
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      paths.push_back(argv[i]);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--json") {
      json = true;
    } else if (arg == "-h" || arg == "--help") {
      // Acted on as soon as it is reached, so an unknown option further left wins and returns 2,
      // while one further right is never looked at.
      print_help();
      return std::fflush(stdout) == 0 ? 0 : 1;
    } else if (arg == "--version") {
      std::printf("%s %s\n", program, SAMPLEDUMP_VERSION);
      return std::fflush(stdout) == 0 ? 0 : 1;
    } else {
      std::fprintf(stderr, "%s: unknown option '%s'\n", program, argv[i]);
      print_usage(stderr);
      return 2;
    }
  }
  if (paths.empty()) {
    std::fprintf(stderr, "%s: no file given\n", program);
    print_usage(stderr);
    return 2;
  }

  int status = 0;
  bool reported = false;
  // One overview and one text buffer serve all files in turn. After a failed read the overview
  // must not be reported, hence the `continue` below.
  overview o;
  std::string out;
  for (const char* path : paths) {
    if (!read_file(path, o)) {
      status = 1;
      continue;
    }
    out.clear();
    if (json) {
      append_overview_json(out, path, o);
      out += '\n';
    } else {
      if (reported) out += '\n';  // a blank line between two summaries
      append_summary(out, path, o);
    }
    // Set only after a report was made, so files that failed earlier do not leave a blank line at
    // the top of the output.
    reported = true;
    // Each report goes out whole as soon as it is made, before the next file is read.
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout)) {
      std::fprintf(stderr, "%s: write error: %s\n", program, std::strerror(errno));
      return 1;
    }
  }
  // Closing can still report a write failure that the flushes did not, so its result counts
  // towards the exit status.
  if (std::fclose(stdout) != 0) {
    std::fprintf(stderr, "%s: write error: %s\n", program, std::strerror(errno));
    return 1;
  }
  return status;
}
