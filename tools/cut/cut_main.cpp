// sampledump-cut: a piece of a recording as a recording of its own, a recording split into
// pieces of a count of samples or a duration each, or recordings joined into one; each exact,
// in that its lines are the original's (src/cut.h). The files' safety is in src/cut_files.h;
// addresses are read and resolved as every program reads them (src/time/).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "cut/cut.h"
#include "cut/cut_files.h"
#include "parallel/pass_options.h"
#include "text/arguments.h"
#include "text/json.h"
#include "time/address.h"
#include "time/marks.h"
#include "time/timeline.h"

#ifndef SAMPLEDUMP_VERSION
#error "the build defines SAMPLEDUMP_VERSION, the project's version"
#endif

namespace {

using namespace sampledump;

constexpr const char* program = "sampledump-cut";

void print_usage(std::FILE* to) {
  std::fprintf(to,
               "usage: %s [--from A] [--to B] [-q] [-f] -o OUT [--] IN\n"
               "       %s --every N|DURATION [-q] [-f] -o PREFIX [--] IN\n"
               "       %s --join [-q] [-f] -o OUT [--] IN...\n"
               "       %s --help | --version\n",
               program, program, program, program);
}

void print_help() {
  print_usage(stdout);
  std::fputs(
      "\nWrites a KM01 recording whose lines, as sampledump prints them, are exactly the lines\n"
      "of IN's samples A to B: its records copied as they are, with what the piece needs to\n"
      "decode the same before them. Nothing is decoded to text. IN may be a pipe, except for a\n"
      "range by time, which is found in one pass over a file and cut in another.\n\n"
      "  --from A       the first sample, an address (default: the first)\n"
      "  --to B         the last sample, an address, included (default: the last)\n"
      "  --every N      pieces of N samples each, PREFIX-0001.km01, PREFIX-0002.km01, ...,\n"
      "                 with as many digits as the most pieces IN can give\n"
      "  --every D      pieces of a duration each, 90s, 10m or 1h: each piece starts at the\n"
      "                 first timed sample at or after its boundary, the boundaries counted\n"
      "                 from the first timed sample\n"
      "  --join         one recording whose lines are those of every IN, in order\n"
      "  -o, --output   the recording to write, - for standard output; for --every, the prefix\n"
      "  -q, --quiet    no report of the samples taken on standard error\n"
      "  --threads N    find a piece of a regular file on N threads (default: the cores\n"
      "                 there are); --every and --join read on one\n"
      "  -f, --force    replace outputs that are regular files; for --every, remove the\n"
      "                 pieces of an earlier split that are not written over\n"
      "  --             every argument after it is an input\n"
      "  -h, --help     this text\n"
      "  --version      the version\n\n"
      "An output is written as a temporary beside it, flushed to the disk and renamed when\n"
      "whole, never over a file that appeared meanwhile; an output that is an input, or a\n"
      "directory, device, FIFO or socket, is refused. Standard output is held back until the\n"
      "range is known to be whole. Exit status: 0 done, 1 a file could not be read or written\n"
      "or holds no such range, 2 wrong usage or a refused output, with nothing written.\n\n",
      stdout);
  std::fputs(address_help, stdout);
}

// "90s", "10m", "1h": a duration in whole seconds, minutes or hours, as time units.
std::optional<time_units> parse_duration(std::string_view text) {
  if (text.empty()) return std::nullopt;
  time_units unit = 0;
  switch (text.back()) {
    case 's': unit = units_per_second; break;
    case 'm': unit = 60 * units_per_second; break;
    case 'h': unit = 3600 * units_per_second; break;
    default: return std::nullopt;
  }
  text.remove_suffix(1);
  const auto n = arguments::parse_number(text);
  // At most a million hours: beyond any recording, and far from overflow.
  constexpr time_units longest = time_units{1000000} * 3600 * units_per_second;
  if (!n || *n == 0 || *n > static_cast<std::uint64_t>(longest / unit)) return std::nullopt;
  return static_cast<time_units>(*n) * unit;
}

struct options {
  cut_request request;
  bool quiet = false;
};

int usage_error(const std::string& message) {
  return arguments::usage_error(program, message, print_usage);
}

// A file's name as every program of the family shows it (text/json.h).
std::string shown(const std::string& path) {
  std::string out;
  append_display_name(out, path);
  return out;
}

// Takes one option that has a value; returns an error message, or an empty one.
std::string take_value(options& o, const arguments::option& opt) {
  cut_request& rq = o.request;
  if (opt.name == "-o" || opt.name == "--output") {
    if (opt.value.empty()) return "-o needs a file name";
    if (!rq.output.empty())
      return "one output only: " + shown(rq.output) + " and then " + shown(std::string(opt.value));
    rq.output = opt.value;
    return {};
  }
  if (opt.name == "--every") {
    if (rq.every || rq.every_time) return "one --every only";
    if (const auto duration = parse_duration(opt.value)) {
      rq.every_time = *duration;
      return {};
    }
    const auto n = arguments::parse_number(opt.value);
    if (!n || *n == 0)
      return "--every takes a count of samples, 1 or more, or a duration such as 90s, 10m or "
             "1h: '" +
             std::string(opt.value) + "'";
    rq.every = *n;
    return {};
  }
  address a;
  std::string error;
  if (!parse_address(opt.value, a, error)) return std::string(opt.name) + ": " + error;
  if (opt.name == "--from") {
    rq.start = a;
    rq.start_given = true;
  } else {
    rq.end = a;
    rq.end_given = true;
  }
  return {};
}

bool has_value(std::string_view name) {
  return name == "-o" || name == "--output" || name == "--every" || name == "--from" ||
         name == "--to";
}

// Reads the command line into `o`; returns -1 to go on, or the exit status.
int parse(int argc, char** argv, options& o) {
  if (const int status =
          arguments::answer_help_or_version(argc, argv, program, SAMPLEDUMP_VERSION, print_help);
      status >= 0)
    return status;
  o.request.dash_is_standard_input = true;
  o.request.parallel.threads = 0;  // the cores there are, unless --threads says
  bool options_done = false;
  bool output_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const std::string_view name = arg.substr(0, arg.find('='));
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      o.request.inputs.emplace_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "-q" || arg == "--quiet") {
      o.quiet = true;
    } else if (arg == "-f" || arg == "--force") {
      o.request.force = true;
    } else if (arg == "--join") {
      o.request.join = true;
    } else if (std::string error; take_pass_option(argc, argv, i, o.request.parallel, error)) {
      if (!error.empty()) return usage_error(error);
    } else if (has_value(name)) {
      arguments::option opt;
      if (!arguments::take_option(argc, argv, i, opt))
        return usage_error(std::string(name) + " needs a value");
      if (const std::string error = take_value(o, opt); !error.empty()) return usage_error(error);
      output_given = output_given || opt.name == "-o" || opt.name == "--output";
    } else {
      return usage_error("unknown option '" + std::string(arg) + "'");
    }
  }
  const cut_request& rq = o.request;
  if (rq.inputs.empty()) return usage_error("no input given");
  if (!output_given) return usage_error("no output given: -o OUT");
  if (!rq.join && rq.inputs.size() > 1) return usage_error("one input, or --join");
  const bool every = rq.every || rq.every_time;
  if ((rq.join || every) && (rq.start_given || rq.end_given))
    return usage_error("--from and --to take a single piece, not with --every or --join");
  if (rq.join && every) return usage_error("--every and --join do not go together");
  return -1;
}

// "2/06:20:00.0000": the day, counted from the input's first timed sample, and the time.
std::string place(std::int64_t day, const clock_reading& reading) {
  return dated_text(piece_time(day, reading));
}

// Reports a piece on standard error: its samples, its times, where it went.
void report_piece(void*, const std::string& input, const std::string& output,
                  const piece_report& p) {
  std::string line = std::string(program) + ": " + shown(input) + ": samples " +
                     std::to_string(p.first) + " to " + std::to_string(p.last);
  line += p.timed
              ? ", " + place(p.first_day, p.first_time) + " to " + place(p.last_day, p.last_time)
              : ", none timed";
  line += " -> " + (output == "-" ? std::string("standard output") : shown(output)) + "\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace

int main(int argc, char** argv) {
  options o;
  if (const int status = parse(argc, argv, o); status >= 0) return status;
  const cut_outcome outcome = cut_files(o.request, o.quiet ? nullptr : report_piece, nullptr);
  // A forced split says which pieces of an earlier one it removed, --quiet or not.
  for (const std::string& path : outcome.removed)
    std::fprintf(stderr, "%s: removed %s, a piece of an earlier split\n", program,
                 shown(path).c_str());
  if (outcome.status && !outcome.path.empty())
    std::fprintf(stderr, "%s: %s: %s\n", program, shown(outcome.path).c_str(),
                 outcome.what.c_str());
  else if (outcome.status)
    std::fprintf(stderr, "%s: %s\n", program, outcome.message.c_str());
  // Unlike the report, a note says that the range is not quite what was asked: it stays with
  // --quiet.
  if (!outcome.note.empty())
    std::fprintf(stderr, "%s: %s: note: %s\n", program, shown(o.request.inputs[0]).c_str(),
                 outcome.note.c_str());
  return outcome.status;
}
