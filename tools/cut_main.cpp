// sampledump-cut: a piece of a recording as a recording of its own, a recording split into
// pieces of a count of samples each, or recordings joined into one; each exact, in that its
// lines are the original's (src/cut.h). The files' safety is in src/cut_files.h.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "arguments.h"
#include "cut_files.h"
#include "timeline.h"

#ifndef SAMPLEDUMP_VERSION
#error "the build defines SAMPLEDUMP_VERSION, the project's version"
#endif

namespace {

using namespace sampledump;

constexpr const char* program = "sampledump-cut";

// One text serves both ends: print_help sends it to standard output, usage_error to standard
// error. The format holds four %s, one for each form of the command, so a form added here needs
// one more `program` in the argument list.
void print_usage(std::FILE* to) {
  std::fprintf(to,
               "usage: %s [--from A] [--to B] [-q] [-f] [--] IN -o OUT\n"
               "       %s --every N [-q] [-f] [--] IN -o PREFIX\n"
               "       %s --join [-q] [-f] [--] IN... -o OUT\n"
               "       %s --help | --version\n",
               program, program, program, program);
}

void print_help() {
  print_usage(stdout);
  std::fputs(
      "\nWrites a KM01 recording whose lines, as sampledump prints them, are exactly lines A to\n"
      "B of IN's: its records copied as they are, with what the piece needs to decode the same\n"
      "before them. Nothing is decoded to text. IN may be a pipe.\n\n"
      "  --from A       the first sample, numbered from 1 (default 1)\n"
      "  --to B         the last sample, included (default: to the end)\n"
      "  --every N      pieces of N samples each, PREFIX-0001.km01, PREFIX-0002.km01, ...\n"
      "  --join         one recording whose lines are those of every IN, in order\n"
      "  -o, --output   the recording to write, - for standard output; for --every, the prefix\n"
      "  -q, --quiet    no report of the samples taken on standard error\n"
      "  -f, --force    replace outputs that exist\n"
      "  --             every argument after it is an input\n"
      "  -h, --help     this text\n"
      "  --version      the version\n\n"
      "An output is written as a temporary beside it and renamed when whole; an output that is\n"
      "an input is refused. Exit status: 0 done, 1 a file could not be read or written, 2 wrong\n"
      "usage or a refused output, with nothing written.\n",
      stdout);
}

// A place in a recording given on the command line, as the sample number it names. For now
// only sample numbers, 1 and up; the one address grammar will take this function's place.
std::optional<std::uint64_t> sample_of_address(std::string_view text) {
  // An empty result covers both text that gives no number and 0, since samples count from 1;
  // take_value turns it into the error message.
  const auto n = arguments::parse_number(text);
  if (!n || *n == 0) return std::nullopt;
  return n;
}

// What parse fills in and main hands on, the request to cut_files and the whole struct to
// report_piece as its context. The two `given` flags are kept apart from the values because a
// value equal to its default, as in `--from 1`, can't show that the option was typed.
struct options {
  cut_request request;
  bool quiet = false;
  bool from_given = false;
  bool to_given = false;
};

// The returned 2 is the exit status for wrong usage, so parse can return this call's result
// directly and main stops on it.
int usage_error(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", program, message.c_str());
  print_usage(stderr);
  return 2;
}

// Takes one option that has a value; returns an error message, or an empty one.
std::string take_value(options& o, const arguments::option& opt) {
  cut_request& rq = o.request;
  if (opt.name == "-o" || opt.name == "--output") {
    if (opt.value.empty()) return "-o needs a file name";
    // A later -o replaces an earlier one.
    rq.output = opt.value;
    return {};
  }
  if (opt.name == "--every") {
    const auto n = arguments::parse_number(opt.value);
    if (!n || *n == 0)
      return "--every takes a count of samples, 1 or more: '" + std::string(opt.value) + "'";
    rq.every = *n;
    return {};
  }
  // Whatever gets this far is --from or --to: has_value lets through only the names handled above
  // and these two. A name added there needs its own branch before this line, or it would be read
  // as --to.
  const auto sample = sample_of_address(opt.value);
  if (!sample)
    return std::string(opt.name) + " takes a sample number, 1 or more: '" + std::string(opt.value) +
           "'";
  if (opt.name == "--from") {
    rq.from = *sample;
    o.from_given = true;
  } else {
    rq.to = *sample;
    o.to_given = true;
  }
  return {};
}

bool has_value(std::string_view name) {
  return name == "-o" || name == "--output" || name == "--every" || name == "--from" ||
         name == "--to";
}

// Reads the command line into `o`; returns -1 to go on, or the exit status.
int parse(int argc, char** argv, options& o) {
  bool options_done = false;
  bool output_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // For `--from=20` this is `--from`; with no '=' find returns npos and substr keeps the whole
    // argument.
    const std::string_view name = arg.substr(0, arg.find('='));
    // The size test comes before arg[0], so an empty argument is never indexed. It also makes a
    // lone `-` an input rather than an option.
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      o.request.inputs.emplace_back(arg);
    } else if (arg == "--") {
      // Only the first `--` is dropped; a second one is taken as an input by the branch above.
      options_done = true;
    } else if (arg == "-h" || arg == "--help") {
      print_help();
      // The flush brings out a failed write, such as to a full disk, while the exit status can
      // still tell of it.
      return std::fflush(stdout) == 0 ? 0 : 1;
    } else if (arg == "--version") {
      std::printf("%s %s\n", program, SAMPLEDUMP_VERSION);
      return std::fflush(stdout) == 0 ? 0 : 1;
    } else if (arg == "-q" || arg == "--quiet") {
      o.quiet = true;
    } else if (arg == "-f" || arg == "--force") {
      o.request.force = true;
    } else if (arg == "--join") {
      o.request.join = true;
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
  // The checks on combinations wait until every argument is read, so options and inputs may come
  // in any order.
  const cut_request& rq = o.request;
  if (rq.inputs.empty()) return usage_error("no input given");
  if (!output_given) return usage_error("no output given: -o OUT");
  if (!rq.join && rq.inputs.size() > 1) return usage_error("one input, or --join");
  // Tests the flags, not the values: `--every 5 --from 1` is refused although 1 is where a piece
  // starts by default.
  if ((rq.join || rq.every) && (o.from_given || o.to_given))
    return usage_error("--from and --to take a single piece, not with --every or --join");
  if (rq.join && rq.every) return usage_error("--every and --join do not go together");
  // Equal ends pass, as both are included: `--from 5 --to 5` asks for one sample.
  if (rq.from > rq.to) return usage_error("--from comes after --to");
  return -1;
}

// "2/06:20:00.0000": the day, counted from the input's first timed sample, and the time.
std::string place(std::int64_t day, const clock_reading& reading) {
  // The extra char is for the terminating NUL.
  char text[longest_reading + 1];
  format_reading(reading, text);
  return std::to_string(day) + "/" + text;
}

// Reports a piece on standard error: its samples, its times, where it went.
void report_piece(void* context, const std::string& input, const std::string& output,
                  const piece_report& p) {
  // The context must be the `options` that main passes to cut_files; any other type behind this
  // pointer would break the cast.
  const cut_request& rq = static_cast<const options*>(context)->request;
  std::string line = std::string(program) + ": " + input + ": samples " + std::to_string(p.first) +
                     " to " + std::to_string(p.last);
  // Only a single piece with an end given can fall short of it; UINT64_MAX stands for no end. With
  // `--to 500` and a last sample of 320, the line reads `samples 1 to 320, the last (500 asked)`.
  if (!rq.join && !rq.every && rq.to != UINT64_MAX && p.last < rq.to)
    line += ", the last (" + std::to_string(rq.to) + " asked)";
  line += p.timed
              ? ", " + place(p.first_day, p.first_time) + " to " + place(p.last_day, p.last_time)
              : ", none timed";
  line += " -> " + (output == "-" ? std::string("standard output") : output) + "\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace

int main(int argc, char** argv) {
  options o;
  // Zero ends the program too, after --help or --version; only -1 goes on to the cutting.
  if (const int status = parse(argc, argv, o); status >= 0) return status;
  // A null callback is how --quiet drops the reports; errors are still printed below.
  const cut_outcome outcome = cut_files(o.request, o.quiet ? nullptr : report_piece, &o);
  if (outcome.status) std::fprintf(stderr, "%s: %s\n", program, outcome.message.c_str());
  return outcome.status;
}
