// sampledump-generate: writes a generated recording (generator.h) to a file or standard output,
// a file through the one writer (platform/writer.h): no file replaced without --force, and
// nothing left behind by a failure.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generator.h"
#include "platform/writer.h"
#include "text/arguments.h"
#include "text/json.h"

namespace {

// The room given to each next_bytes call. It must hold the header and one longest record: before
// the last block fill_block writes whole records only, so with less room it could return 0, which
// write_recording takes as the end of the recording.
constexpr std::size_t block_size = std::size_t{1} << 20;

struct options {
  // Points into the generator's static table, so it stays valid for the whole run.
  const generator::profile* profile = &generator::profiles().front();
  std::uint64_t seed = 1;
  // 1 MiB; the default stated in print_help has to change with it.
  std::uint64_t size = std::uint64_t{1} << 20;
  std::string output = "-";
  bool force = false;  // a regular file under the output's name may be replaced
};

void print_usage(std::FILE* to) {
  std::fputs("usage: sampledump-generate [--profile ", to);
  // Empty for the first name only, so the names join as mix|timed|random and so on, with no bar at
  // either end.
  const char* separator = "";
  for (const generator::profile& p : generator::profiles()) {
    // The name is a string_view, which need not end in a null, so its length goes in as the
    // precision, which printf requires to be an int.
    std::fprintf(to, "%s%.*s", separator, static_cast<int>(p.name.size()), p.name.data());
    separator = "|";
  }
  std::fputs(
      "] [--seed N] [--size BYTES[K|M|G]] [-f] [-o OUTPUT | OUTPUT]\n"
      "       sampledump-generate --list-profiles | --help | --version\n",
      to);
}

void print_help() {
  print_usage(stdout);
  std::fputs(
      "\nWrites a recording of exactly --size bytes (default 1M) to OUTPUT, or to standard\n"
      "output when it is - or missing. K, M and G are KiB, MiB and GiB (powers of 1024).\n"
      "The same profile, seed and size give the same bytes on every platform. OUTPUT is\n"
      "written beside itself and renamed when whole: an existing OUTPUT is refused unless\n"
      "-f (--force) is given, and then only a regular file is replaced.\n\n"
      "Profiles (the first is the default):\n",
      stdout);
  for (const generator::profile& p : generator::profiles())
    std::printf("  %-10.*s %.*s\n", static_cast<int>(p.name.size()), p.name.data(),
                static_cast<int>(p.description.size()), p.description.data());
  std::fputs("\nThe mix, in thousandths of its records:\n", stdout);
  for (const generator::mix_share& share : generator::mix_shares())
    std::printf("  %4u  %.*s\n", share.thousandths, static_cast<int>(share.what.size()),
                share.what.data());
}

// Applies one option and its value; the message when either is wrong, else an empty string.
std::string apply_option(options& o, const arguments::option& option) {
  if (option.name == "--profile") {
    // An unknown name leaves a null pointer here. The message returned below makes parse_args
    // stop, so write_recording never dereferences it.
    o.profile = generator::find_profile(option.value);
    if (o.profile) return "";
    std::string known;
    for (const generator::profile& p : generator::profiles())
      known += (known.empty() ? "" : ", ") + std::string(p.name);
    return "--profile takes one of " + known + ", not '" + std::string(option.value) + "'";
  }
  if (option.name == "--seed") {
    const auto v = arguments::parse_number(option.value);
    if (!v) return "--seed takes a whole number from 0 to 18446744073709551615";
    o.seed = *v;
    return "";
  }
  if (option.name == "--size") {
    const auto v = arguments::parse_size(option.value);
    if (!v)
      return "--size takes a whole number of bytes, with K, M or G for KiB, MiB or GiB, "
             "at most 16 EiB";
    o.size = *v;
    return "";
  }
  // parse_args lets only the three names above through, so a new option has to be added both there
  // and here.
  return "unknown option '" + std::string(option.name) + "'";
}

// Reads the command line into `o`; the message when it is wrong, else an empty string. The
// output is named by -o OUT or as the one argument that is not an option.
std::string parse_args(int argc, char** argv, options& o) {
  // A separate flag, because output already holds "-" by default and could not show whether the
  // user named it.
  bool have_output = false;
  bool options_done = false;
  // Shared by -o and the bare argument, so "-o a b" is refused with "one output only: a and then
  // b".
  const auto name_output = [&](std::string_view name) {
    if (have_output)
      return std::string("one output only: ") + o.output + " and then " + std::string(name);
    o.output = std::string(name);
    have_output = true;
    return std::string();
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string message;
    // The order matters: empty() guards arg[0], and once "--" has been seen even "-f" or a second
    // "--" is taken as an output name.
    if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
      message = name_output(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "-f" || arg == "--force") {
      o.force = true;
    } else if (arg == "-o") {
      // The next argument is taken whatever it looks like, so "-o -f" names a file "-f" and does
      // not set force.
      if (i + 1 >= argc) return "-o needs the output's name";
      message = name_output(argv[++i]);
    } else if (arg.size() > 2 && arg.substr(0, 2) == "--") {
      arguments::option option;
      // Without an '=' find gives npos and substr keeps the whole argument; "--seed=7" gives
      // "--seed".
      const std::string_view name = arg.substr(0, arg.find('='));
      // Tested before the value is looked for, so an unknown option is reported as unknown and not
      // as lacking a value.
      if (name != "--profile" && name != "--seed" && name != "--size")
        return "unknown option '" + std::string(name) + "'";
      if (!arguments::take_option(argc, argv, i, option))
        return std::string(arg) + " needs a value";
      message = apply_option(o, option);
    } else {
      message = "unknown option '" + std::string(arg) + "'";
    }
    // The first mistake ends parsing. A repeated --profile, --seed or --size is no mistake: the
    // later value overwrites the earlier.
    if (!message.empty()) return message;
  }
  return "";
}

// "sampledump-generate: NAME: WHAT", with the system's reason for `err` after it unless
// `reason` is false.
int fail(const std::string& name, const char* what, int err, bool reason = true) {
  std::string shown;
  sampledump::append_display_name(shown, name);
  // An err of 0 prints "unknown error", since strerror(0) would describe success.
  if (reason)
    std::fprintf(stderr, "sampledump-generate: %s: %s: %s\n", shown.c_str(), what,
                 err != 0 ? std::strerror(err) : "unknown error");
  else
    std::fprintf(stderr, "sampledump-generate: %s: %s\n", shown.c_str(), what);
  return 1;
}

// Writes the whole recording through `out`; 0, or the error number of the failed write.
int write_recording(const options& o, sampledump::output_file& out) {
  std::vector<char> block(block_size);
  generator::generator g;
  // Must come before next_bytes, which reads the profile pointer and the count of bytes left that
  // are set here.
  generator::start_recording(g, *o.profile, o.seed, o.size);
  // Each call continues where the last stopped, and 0 means no bytes are left. The final block is
  // usually shorter than the buffer, so n is what gets written, not block_size.
  while (const std::size_t n =
             generator::next_bytes(g, reinterpret_cast<unsigned char*>(block.data()), block.size()))
    if (const int error = sampledump::write_output(&out, block.data(), n)) return error;
  return 0;
}

// Writes the recording to the file the options name, or to standard output.
int write_output_file(const options& o) {
  using namespace sampledump;
  output_file out;
  // Only the exact name "-" means standard output; "./-" is a file.
  const bool to_stdout = o.output == "-";
  if (to_stdout) {
    open_stdout_output(out, false);
  } else if (!create_output(out, o.output, {o.force, true, "--force"})) {
    // A refusal other than failed carries its own explanation in out.what; only failed has a
    // system error number to print.
    if (out.refusal != write_refusal::failed) {
      return fail(o.output, out.what.c_str(), 0, false);
    }
    return fail(o.output, "cannot write", out.error);
  }
  const std::string name = to_stdout ? std::string("standard output") : o.output;
  if (const int error = write_recording(o, out)) {
    // The error number is already held in error, so the clean-up cannot change what is reported.
    discard_output(out);
    return fail(name, "write error", error);
  }
  // The file takes its final name only here, so a refusal can still come after create_output
  // succeeded, and both outcomes are checked again.
  if (commit_output(out)) return 0;
  if (out.refusal != write_refusal::failed) {
    return fail(o.output, out.what.c_str(), 0, false);
  }
  return fail(name, "write error", out.error);
}

}  // namespace

int main(int argc, char** argv) {
  // A negative status means neither help nor version was asked for, and the run goes on.
  if (const int status = arguments::answer_help_or_version(argc, argv, "sampledump-generate",
                                                           SAMPLEDUMP_VERSION, print_help);
      status >= 0)
    return status;
  // Runs before parse_args, which does not know --list-profiles and would reject it. The scan
  // stops at "--", after which the same word is an output name.
  for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
    if (std::string_view(argv[i]) == "--list-profiles") {
      for (const generator::profile& p : generator::profiles())
        std::printf("%.*s\n", static_cast<int>(p.name.size()), p.name.data());
      // printf may only have buffered the names, so the flush is what brings a failed write, such
      // as to a full disk, into the exit status.
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
  }
  options o;
  if (const std::string message = parse_args(argc, argv, o); !message.empty())
    return arguments::usage_error("sampledump-generate", message, print_usage);
  return write_output_file(o);
}
