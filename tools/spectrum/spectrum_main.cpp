// sampledump-spectrum: Welch's estimate of the power spectral density of each channel of a
// recording, or of a range of it (--from, --to: src/time/address.h), at the rate its clock
// gives: a table, its strongest peaks or one JSON object, and with --plot a chart of it, with
// --spectrogram one of power over time. The file is read once, by the spectrum's record loop
// (src/spectrum/spectrum.h); a range, up to its end. The record loop runs on the calling thread
// and the segments' transforms on --threads threads (src/spectrum/segment_threads.h).
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "parallel/pass_options.h"
#include "pictures.h"
#include "platform/platform.h"
#include "report.h"
#include "spectrum/kiss_transform.h"
#include "spectrum/segment_threads.h"
#include "spectrum/spectrum.h"
#include "text/arguments.h"
#include "text/failure_text.h"
#include "text/json.h"
#include "time/address.h"

#ifndef SAMPLEDUMP_VERSION
#error "the build defines SAMPLEDUMP_VERSION, the project's version"
#endif

namespace {

using namespace sampledump;
using namespace sampledump::spectrum_report;

constexpr const char* program = "sampledump-spectrum";

// The stream is a parameter because print_help sends this to stdout, while arguments::usage_error
// is handed the function itself.
void print_usage(std::FILE* to) {
  std::fprintf(to,
               "usage: %s [--from A] [--to B] [--channel N] [--segment N] [--overlap F]\n"
               "                           [--window W] [--rate HZ] [--scaling S] [--detrend D]\n"
               "                           [--peaks K] [--json] [--plot OUT] [--spectrogram OUT]\n"
               "                           [--width W] [--threads N] [-f] [--] FILE\n"
               "       %s --help | --version\n",
               program, program);
}

// The limits and defaults in this text are written by hand: a change to a range in apply_value, or
// to the 5 peaks in main, has to be made here too.
void print_help() {
  print_usage(stdout);
  std::fputs(
      "\nWelch's estimate of the power spectral density of each channel of a KM01 recording,\n"
      "or of the range from A to B, as the scientific Python stack's welch() makes it with\n"
      "the same arguments: segments of N samples that overlap by floor(F * N), each detrended,\n"
      "windowed and transformed, their one-sided periodograms averaged. A gap or a step back\n"
      "of the clock ends a stretch, and no segment straddles two; the average is over every\n"
      "segment of every stretch. The rate is the clock's: the samples between the first and\n"
      "last timed sample of the stretches over their elapsed time.\n\n"
      "  --from A            from address A on (default: the first sample)\n"
      "  --to B              up to address B, included (default: the last sample)\n"
      "  --channel N         channel N alone, 0 to 2 (default: all three)\n"
      "  --segment N         samples a segment, more than 1 (default 4096)\n"
      "  --overlap F         the share of a segment two segments share, 0 to below 1\n"
      "                      (default 0.5)\n"
      "  --window W          hann (default), hamming, blackman, flattop or boxcar\n"
      "  --rate HZ           samples a second, instead of the clock's; 1 gives frequencies\n"
      "                      in cycles a sample\n"
      "  --scaling S         density (default; units^2/Hz) or spectrum (units^2)\n"
      "  --detrend D         constant (default), linear or none\n"
      "  --peaks K           the K strongest local maxima of each channel, instead of the\n"
      "                      table (in JSON, default 5)\n"
      "  --json              one JSON object: the facts, frequencies, psd and peaks\n"
      "  --plot OUT          a chart of log power against frequency, one panel a channel:\n"
      "                      OUT.png, or OUT.svg (gnuplot)\n"
      "  --spectrogram OUT   an image of log power over time and frequency per channel,\n"
      "                      OUT.png (gnuplot)\n"
      "  --width W           the pictures' width in pixels, 400 to 8000 (default 1200)\n"
      "  --threads N         transform the segments of a regular file on N threads (default:\n"
      "                      the cores there are, for a file of 4 MiB or more), with the\n"
      "                      same result as on one\n"
      "  -f, --force         replace OUT if it is a regular file\n"
      "  --                  every argument after it is a file\n"
      "  -h, --help          this text\n"
      "  --version           the version\n\n"
      "A FILE of - is standard input. Exit status: 0 the spectrum made, 1 the file could not\n"
      "be read, has no such range, a stretch shorter than the segment or no rate of its own,\n"
      "or a picture could not be written; 2 wrong usage. man sampledump-spectrum names the\n"
      "JSON keys.\n\n",
      stdout);
  std::fputs(address_help, stdout);
}

// What the command line asked for, filled by parse and then completed by main. The request later
// points at `from` and `to` in this same object, so it must stay in place until the spectrum is
// made.
struct options {
  spectrum_request request;
  std::optional<address> from;
  std::optional<address> to;
  // Unset is not the same as 5: without --json, a value here chooses the peaks instead of the
  // table.
  std::optional<std::size_t> peaks;
  bool json = false;
  picture_request pictures;
  parallel_options parallel;  // its threads alone: the spectrum's record loop is not split
  // Borrowed from argv; null until a file is named, which is how parse notices a second file or
  // none.
  const char* path = nullptr;
};

// Reads a finite number that fills the whole of `s`. "0.5x" fails because reading stops before the
// end, "1e999" because it is out of range, and "inf" or "nan", which from_chars accepts, by the
// isfinite test.
std::optional<double> parse_real(std::string_view s) {
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc{} || end != s.data() + s.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

// Applies an option that takes a value; the message when it is wrong, else an empty string.
std::string apply_value(options& o, const arguments::option& opt) {
  // Copied into strings because the messages below are built by joining them.
  const std::string name(opt.name);
  const std::string value(opt.value);
  welch_options& w = o.request.welch;
  if (name == "--from" || name == "--to") {
    // Parsed into a local, so a bad address leaves the options as they were. A repeated --from or
    // --to replaces the earlier one.
    address a;
    std::string error;
    if (!parse_address(opt.value, a, error)) return name + ": " + error;
    (name == "--from" ? o.from : o.to) = a;
  } else if (name == "--channel") {
    const auto n = arguments::parse_number(opt.value);
    // The bound is checked before the cast to int below, so the cast cannot change the value.
    if (!n || *n > 2) return "--channel takes 0, 1 or 2: '" + value + "'";
    o.request.channel = static_cast<int>(*n);
  } else if (name == "--segment") {
    const auto n = arguments::parse_number(opt.value);
    // 1u << 24 is the 16777216 of the message; both ends, 2 and 16777216, are accepted.
    if (!n || *n < 2 || *n > (1u << 24))
      return "--segment takes a count of samples more than 1 (at most 16777216): '" + value + "'";
    w.segment = *n;
  } else if (name == "--overlap") {
    const auto f = parse_real(opt.value);
    // A share of 1 would leave no step from one segment to the next, so it is refused; 0 means
    // segments that only touch.
    if (!f || *f < 0 || *f >= 1)
      return "--overlap takes a share of a segment, at least 0 and less than 1: '" + value + "'";
    w.overlap = *f;
  } else if (name == "--window") {
    const auto k = window_named(opt.value);
    if (!k) return "unknown window '" + value + "': " + window_names_text;
    w.window = *k;
  } else if (name == "--rate") {
    const auto f = parse_real(opt.value);
    // Zero is refused along with negative rates; leaving the option out is the way to ask for the
    // clock's rate.
    if (!f || *f <= 0) return "--rate takes samples a second, more than 0: '" + value + "'";
    o.request.rate = *f;
  } else if (name == "--scaling") {
    const auto k = scaling_named(opt.value);
    if (!k) return "--scaling takes density or spectrum: '" + value + "'";
    w.scaling = *k;
  } else if (name == "--detrend") {
    const auto k = detrend_named(opt.value);
    if (!k) return "--detrend takes constant, linear or none: '" + value + "'";
    w.detrend = *k;
  } else if (name == "--peaks") {
    const auto n = arguments::parse_number(opt.value);
    if (!n || *n == 0) return "--peaks takes a count, 1 or more: '" + value + "'";
    o.peaks = *n;
  } else if (name == "--plot" || name == "--spectrogram") {
    std::string& out = name == "--plot" ? o.pictures.plot : o.pictures.spectrogram;
    // Unlike the options above, where the last value wins, a second picture name is an error. The
    // two kinds of picture have separate names, so one of each may be given.
    if (!out.empty()) return name + " is given twice";
    out = value;
  } else if (name == "--width") {
    const auto n = arguments::parse_number(opt.value);
    if (!n || *n < 400 || *n > 8000) return "--width takes 400 to 8000 pixels: '" + value + "'";
    o.pictures.width = static_cast<int>(*n);
  }
  return "";
}

// This list and the branches of apply_value must be kept in step. A name only in the list would be
// accepted and have no effect; a name only in apply_value would be reported as an unknown option.
bool takes_value(std::string_view name) {
  for (const char* n :
       {"--from", "--to", "--channel", "--segment", "--overlap", "--window", "--rate", "--scaling",
        "--detrend", "--peaks", "--plot", "--spectrogram", "--width"})
    if (name == n) return true;
  return false;
}

// Reads the command line into `o`; returns -1 to go on, or the exit status.
int parse(int argc, char** argv, options& o) {
  // Help and version are answered before the options are read; a negative status means neither was
  // asked for.
  if (const int status =
          arguments::answer_help_or_version(argc, argv, program, SAMPLEDUMP_VERSION, print_help);
      status >= 0)
    return status;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // With no '=' find gives npos and the name is the whole argument; "--rate=256" gives "--rate".
    const std::string_view name = arg.substr(0, arg.find('='));
    // A lone "-" is shorter than 2 and so counts as the file, standard input. After "--", names
    // that start with a dash do too.
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      if (o.path) return arguments::usage_error(program, "one file only", print_usage);
      o.path = argv[i];
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--json") {
      o.json = true;
    } else if (arg == "-f" || arg == "--force") {
      o.pictures.force = true;
    } else if (std::string error;
               name == "--threads" && take_pass_option(argc, argv, i, o.parallel, error)) {
      // The option was recognised even if its value is bad, so the message, not the return value,
      // tells whether to stop.
      if (!error.empty()) return arguments::usage_error(program, error, print_usage);
    } else if (takes_value(name)) {
      arguments::option opt;
      if (!arguments::take_option(argc, argv, i, opt))
        return arguments::usage_error(program, std::string(name) + " needs a value", print_usage);
      if (const std::string m = apply_value(o, opt); !m.empty())
        return arguments::usage_error(program, m, print_usage);
    } else {
      return arguments::usage_error(program, "unknown option '" + std::string(arg) + "'",
                                    print_usage);
    }
  }
  if (!o.path) return arguments::usage_error(program, "no file given", print_usage);
  // Checked after the loop, when both names are known whatever order the options came in.
  if (const std::string m = check_picture_names(o.pictures); !m.empty())
    return arguments::usage_error(program, m, print_usage);
  return -1;
}

// The message of a spectrum that could not be made, after the file's name.
std::string failure_of(spectrum_status status, const spectrum_result& r, int error) {
  switch (status) {
    case spectrum_status::ok: break;
    case spectrum_status::not_a_recording:
      return std::string(failure_text(failure_kind::not_a_recording));
    case spectrum_status::read_error: return failure_text(failure_kind::read_error, error);
    case spectrum_status::no_range: return r.range.message;
    case spectrum_status::too_short:
    case spectrum_status::needs_rate: return r.message;
    case spectrum_status::no_transform: return "the transform of the segment cannot be made";
  }
  // Reached by ok, for which main does not call this.
  return "";
}

}  // namespace

// The order is check, read, draw, print: the pictures come before any text, so a failed picture
// leaves standard output empty.
int main(int argc, char** argv) {
  options o;
  if (const int status = parse(argc, argv, o); status >= 0) return status;
  std::string name;
  append_display_name(name, o.path);
  // A picture that may not be written is refused before the recording is read.
  if (std::string m = check_picture_outputs(o.pictures); !m.empty()) {
    std::fprintf(stderr, "%s: %s\n", program, m.c_str());
    return 2;
  }
  input_file file;
  if (!open_input_argument(file, o.path)) {
    // errno is read here before any other call can change it.
    std::fprintf(stderr, "%s: %s: %s\n", program, name.c_str(),
                 failure_text(failure_kind::cannot_open, errno).c_str());
    return 1;
  }
  spectrum_request& rq = o.request;
  // Null stands for no bound on that side. The pointers lead into `o`, which lives to the end of
  // main.
  rq.start = o.from ? &*o.from : nullptr;
  rq.end = o.to ? &*o.to : nullptr;
  rq.make_transform = make_kiss_transform;
  // The count depends on the input's size as well as on --threads, so the file must be open by
  // now.
  rq.threads = spectrum_threads(input_size(file), o.parallel.threads);
  rq.make_workers = make_segment_threads;
  // Declared out here because the request fills it during spectrum_of and draw_pictures reads it
  // afterwards. Without --spectrogram it stays unwanted and empty.
  spectrogram_columns columns;
  if (!o.pictures.spectrogram.empty()) start_spectrogram(columns, o.pictures, rq);
  spectrum_result result;
  // Cleared so that a value left by an earlier call is not reported as the cause of a read error.
  errno = 0;
  const spectrum_status status = spectrum_of(file_source(file), rq, result);
  // Saved before close_input, which may set errno itself.
  const int error = errno;
  close_input(file);
  if (status != spectrum_status::ok) {
    std::fprintf(stderr, "%s: %s: %s\n", program, name.c_str(),
                 failure_of(status, result, error).c_str());
    return 1;
  }
  // A note does not stop the run; it goes to stderr, so the table or JSON on stdout stays free of
  // it.
  if (!result.range.note.empty())
    std::fprintf(stderr, "%s: %s: note: %s\n", program, name.c_str(), result.range.note.c_str());
  // Holds pointers to `rq` and `result`, not copies. The 5 reaches the JSON when --peaks is
  // absent; the text report prints peaks only when it is given.
  const report_facts facts{o.path, &rq, &result, o.peaks.value_or(5)};
  if (const std::string m = draw_pictures(o.pictures, facts, columns); !m.empty()) {
    std::fprintf(stderr, "%s: %s\n", program, m.c_str());
    return 1;
  }
  // The whole report is built in memory first, so one write and one check cover it.
  std::string out;
  if (o.json) {
    append_json(out, facts);
  } else {
    append_header(out, facts);
    if (o.peaks)
      append_peaks(out, facts);
    else
      append_table(out, facts);
  }
  // fwrite may only fill the buffer, so a full disk can first show when fclose flushes it. Without
  // the second test such a loss would end with status 0.
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fclose(stdout) != 0) {
    std::fprintf(stderr, "%s: write error: %s\n", program, std::strerror(errno));
    return 1;
  }
  return 0;
}
