// sampledump-export: a range of a recording as a table, CSV, TSV or HDF5, with each sample's
// number, time, elapsed seconds and values, or as an envelope of N samples per row
// (src/export/). Addresses are read and resolved as every program reads them (src/time/).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "export/export_file.h"
#include "export/export_hdf5.h"
#include "parallel/pass_options.h"
#include "sinks/sample_row.h"
#include "text/arguments.h"
#include "text/json.h"
#include "time/address.h"

#ifndef SAMPLEDUMP_VERSION
#error "the build defines SAMPLEDUMP_VERSION, the project's version"
#endif

namespace {

using namespace sampledump;

// Begins the messages this code prints itself, and its length sets the indent of the usage text's
// continuation lines.
constexpr const char* program = "sampledump-export";

void print_usage(std::FILE* to) {
  // Each "%*s" with an empty string prints only padding, as wide as the program's name. The name
  // has 17 characters, so with the 7 of "usage: " and a space the options of all three lines start
  // at column 25, counted from 0.
  std::fprintf(to,
               "usage: %s [--from A] [--to B] [--format csv|tsv|hdf5] [--columns LIST]\n"
               "       %*s [--date YYYY-MM-DD] [--envelope N] [--threads N] [--compress] [-f]\n"
               "       %*s -o OUT [--] IN\n"
               "       %s --help | --version\n",
               program, static_cast<int>(std::string_view(program).size()), "",
               static_cast<int>(std::string_view(program).size()), "", program);
}

void print_help() {
  print_usage(stdout);
  std::fputs(
      "\nWrites IN's samples A to B as a table: CSV (RFC 4180) or TSV with a header row, or\n"
      "HDF5. The default columns are sample (its number, from 1), time (D/HH:MM:SS.ffff, as\n"
      "every program prints it, on timed samples), elapsed (seconds since the range's first\n"
      "timed sample, untimed samples between two timed ones spread evenly between them) and\n"
      "v0, v1, v2 (the values as sampledump prints them).\n\n"
      "  --from A          the first sample, an address (default: the first)\n"
      "  --to B            the last sample, an address, included (default: the last)\n"
      "  --format F        csv, tsv or hdf5 (default: from OUT's extension, .csv, .tsv, .h5\n"
      "                    or .hdf5)\n"
      "  --columns LIST    the columns, in order, of sample, timed, time, elapsed, datetime,\n"
      "                    v0, v1, v2\n"
      "  --date D          the calendar date of day 1, YYYY-MM-DD: adds datetime, the local\n"
      "                    date and time of every sample with an elapsed time\n"
      "  --envelope N      one row per N samples (the last holds the rest): first_sample,\n"
      "                    samples, first_elapsed and vK_min, vK_max, vK_mean per channel\n"
      "  --compress        HDF5's datasets deflated\n"
      "  --threads N       CSV's and TSV's rows, and a whole regular file's envelope, on N\n"
      "                    threads (default: two thirds of the cores for the rows, the\n"
      "                    cores there are for the envelope), the same bytes as on one\n"
      "  -o, --output OUT  the file to write, - for standard output (CSV and TSV)\n"
      "  -f, --force       replace OUT if it is a regular file\n"
      "  --                every argument after it is the input\n"
      "  -h, --help        this text\n"
      "  --version         the version\n\n"
      "OUT is written as a temporary beside it, flushed to the disk and renamed when whole;\n"
      "an OUT that is IN, or a directory, device, FIFO or socket, is refused. Standard output\n"
      "is held back while a range may yet prove not to be there. Exit status: 0 done, 1 a file\n"
      "could not be read or written or holds no such range, 2 wrong usage or a refused output,\n"
      "with nothing written.\n\n",
      stdout);
  std::fputs(address_help, stdout);
}

// parse returns this value as the exit status, so it must not be negative: main would take that as
// leave to start the export.
int usage_error(const std::string& message) {
  return arguments::usage_error(program, message, print_usage);
}

std::string shown(const std::string& path) {
  std::string out;
  append_display_name(out, path);
  return out;
}

// Holds the names that take_value handles. A name added here needs its own branch there too, since
// take_value's last branch reads whatever is left as an address and stores it as the range's end.
bool has_value(std::string_view name) {
  return name == "-o" || name == "--output" || name == "--from" || name == "--to" ||
         name == "--format" || name == "--columns" || name == "--date" || name == "--envelope";
}

// The request is all that the export gets. The two flags serve the parsing alone: one refuses a
// second output, the other keeps OUT's extension from overriding --format.
struct options {
  export_request request;
  bool format_given = false;
  bool output_given = false;
};

// Takes one option that has a value; returns an error message, or an empty one.
std::string take_value(options& o, const arguments::option& opt) {
  export_request& rq = o.request;
  if (opt.name == "-o" || opt.name == "--output") {
    if (opt.value.empty()) return "-o needs a file name";
    // A second output is an error even when it repeats the first, whereas a repeated --format,
    // --envelope, --from or --to replaces the earlier value.
    if (o.output_given)
      return "one output only: " + shown(rq.output) + " and then " + shown(std::string(opt.value));
    rq.output = opt.value;
    o.output_given = true;
  } else if (opt.name == "--format") {
    if (opt.value == "csv")
      rq.format = export_format::csv;
    else if (opt.value == "tsv")
      rq.format = export_format::tsv;
    else if (opt.value == "hdf5")
      rq.format = export_format::hdf5;
    else
      return "--format takes csv, tsv or hdf5: '" + std::string(opt.value) + "'";
    o.format_given = true;
  } else if (opt.name == "--columns") {
    std::string error;
    if (!parse_columns(opt.value, rq.columns, error)) return "--columns: " + error;
  } else if (opt.name == "--date") {
    // The day count is dropped: parsing serves here only to refuse a bad date early, and the
    // request keeps the text.
    std::int64_t days;
    std::string error;
    if (!parse_date(opt.value, days, error)) return error;
    rq.date = opt.value;
  } else if (opt.name == "--envelope") {
    const auto n = arguments::parse_number(opt.value);
    // Zero must be refused, because a zero in the request stands for no envelope, as the check
    // against --columns in parse relies on.
    if (!n || *n == 0)
      return "--envelope takes a count of samples per row, 1 or more: '" + std::string(opt.value) +
             "'";
    rq.envelope = *n;
  } else {
    // Only --from and --to get here, as has_value lets no other name through. The address is
    // parsed into a local first, so a bad one leaves the request as it was.
    address a;
    std::string error;
    if (!parse_address(opt.value, a, error)) return std::string(opt.name) + ": " + error;
    (opt.name == "--from" ? rq.start : rq.end) = a;
    (opt.name == "--from" ? rq.start_given : rq.end_given) = true;
  }
  return {};
}

// Reads the command line into `o`; returns -1 to go on, or the exit status.
int parse(int argc, char** argv, options& o) {
  if (const int status =
          arguments::answer_help_or_version(argc, argv, program, SAMPLEDUMP_VERSION, print_help);
      status >= 0)
    return status;
  export_request& rq = o.request;
  bool options_done = false;
  bool input_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // The name ends before a '=', so "--format=csv" gives "--format"; without one, find returns
    // npos and substr keeps the whole argument.
    const std::string_view name = arg.substr(0, arg.find('='));
    // A lone "-" is shorter than two characters and so counts as the input, not as an option;
    // after "--", so does an argument such as "-x.bin".
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      if (input_given) return usage_error("one input only");
      rq.input = arg;
      input_given = true;
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "-f" || arg == "--force") {
      rq.force = true;
    } else if (arg == "--compress") {
      rq.compress = true;
    } else if (std::string error; take_pass_option(argc, argv, i, rq.parallel, error)) {
      // take_pass_option has claimed the argument by now; a text in error means that it was its
      // option but could not be used.
      if (!error.empty()) return usage_error(error);
    } else if (has_value(name)) {
      arguments::option opt;
      if (!arguments::take_option(argc, argv, i, opt))
        return usage_error(std::string(name) + " needs a value");
      if (const std::string error = take_value(o, opt); !error.empty()) return usage_error(error);
    } else {
      // The flags are compared with the whole argument, so "--compress=yes" does not match
      // --compress, and has_value does not know its name either.
      return usage_error("unknown option '" + std::string(arg) + "'");
    }
  }
  // The checks from here on wait for the whole command line, so the order of the options does not
  // matter.
  if (!input_given) return usage_error("no input given");
  // For tests, the hidden --chunk-size BYTES: the envelope's chunks of BYTES bytes of the
  // file, and the text's blocks of BYTES bytes of decoded rows (12 a row).
  rq.threads = text_threads(rq.parallel);
  // Without a chunk size block_rows keeps its default. At 12 bytes a row, 100 bytes make 8 rows; 5
  // bytes would make 0, which the maximum raises to 1.
  if (rq.parallel.chunk_size)
    rq.block_rows = static_cast<std::size_t>(
        std::max<std::uint64_t>(1, rq.parallel.chunk_size / sizeof(sample_row)));
  if (!o.output_given) return usage_error("no output given: -o OUT");
  // format_of_name is asked only when --format is absent, and sets the format itself if it knows
  // the extension. Failing that, standard output, which has no extension, gets CSV, and a named
  // file is an error.
  if (!o.format_given && !format_of_name(rq.output, rq.format)) {
    if (rq.output != "-")
      return usage_error("no format given, and " + shown(rq.output) +
                         " does not end in .csv, .tsv, .h5 or .hdf5: --format csv|tsv|hdf5");
    rq.format = export_format::csv;
  }
  // Checked once the format is settled, since OUT's extension can choose HDF5 as well as --format,
  // and before the export starts. The usage text is left out, as the command line itself is well
  // formed.
  if (std::string missing; rq.format == export_format::hdf5 && !hdf5_writer(missing)) {
    std::fprintf(stderr, "%s: %s\n", program, missing.c_str());
    return 2;
  }
  // This too needs the settled format: "-o a.h5 --compress" is accepted without --format.
  if (rq.compress && rq.format != export_format::hdf5)
    return usage_error("--compress is for HDF5 alone");
  if (rq.envelope && !rq.columns.empty())
    return usage_error(
        "--columns and --envelope do not go together: an envelope's columns "
        "are fixed");
  // Negative, so that it cannot be mistaken for an exit status.
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  options o;
  if (const int status = parse(argc, argv, o); status >= 0) return status;
  const export_outcome outcome = export_recording(o.request);
  // Messages go to standard error because standard output may be carrying the table.
  if (outcome.status) std::fprintf(stderr, "%s: %s\n", program, outcome.message.c_str());
  // A note does not depend on the status: it can follow a successful export, or an error message,
  // and leaves the exit status alone.
  if (!outcome.note.empty())
    std::fprintf(stderr, "%s: %s: note: %s\n", program, shown(o.request.input).c_str(),
                 outcome.note.c_str());
  return outcome.status;
}
