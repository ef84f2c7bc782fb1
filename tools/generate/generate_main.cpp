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

namespace {

constexpr std::size_t block_size = std::size_t{1} << 20;

struct options {
  const generator::profile* profile = &generator::profiles().front();
  std::uint64_t seed = 1;
  std::uint64_t size = std::uint64_t{1} << 20;
  std::string output = "-";
  bool force = false;  // a regular file under the output's name may be replaced
};

void print_usage(std::FILE* to) {
  std::fputs("usage: sampledump-generate [--profile ", to);
  const char* separator = "";
  for (const generator::profile& p : generator::profiles()) {
    std::fprintf(to, "%s%.*s", separator, static_cast<int>(p.name.size()), p.name.data());
    separator = "|";
  }
  std::fputs(
      "] [--seed N] [--size BYTES[K|M|G]] [-f] [OUTPUT]\n"
      "       sampledump-generate --list-profiles\n",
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

// Applies one option and its value; false when either is wrong.
bool apply_option(options& o, const arguments::option& option) {
  if (option.name == "--profile") {
    o.profile = generator::find_profile(option.value);
    return o.profile != nullptr;
  }
  const bool is_seed = option.name == "--seed";
  if (!is_seed && option.name != "--size") return false;
  const auto v =
      is_seed ? arguments::parse_number(option.value) : arguments::parse_size(option.value);
  if (v) (is_seed ? o.seed : o.size) = *v;
  return v.has_value();
}

// Reads the command line; nullopt when it is wrong.
std::optional<options> parse_args(int argc, char** argv) {
  options o;
  bool have_output = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-f" || arg == "--force") {
      o.force = true;
    } else if (arg.size() > 2 && arg.substr(0, 2) == "--") {
      arguments::option option;
      if (!arguments::take_option(argc, argv, i, option) || !apply_option(o, option))
        return std::nullopt;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return std::nullopt;  // unknown short option
    } else if (!have_output) {
      o.output = std::string(arg);
      have_output = true;
    } else {
      return std::nullopt;  // more than one output
    }
  }
  return o;
}

int fail(const char* what, const std::string& name, int err) {
  std::fprintf(stderr, "sampledump-generate: %s %s: %s\n", what, name.c_str(),
               err != 0 ? std::strerror(err) : "unknown error");
  return 1;
}

// Writes the whole recording through `out`; 0, or the error number of the failed write.
int write_recording(const options& o, sampledump::output_file& out) {
  std::vector<char> block(block_size);
  generator::generator g;
  generator::start_recording(g, *o.profile, o.seed, o.size);
  while (const std::size_t n =
             generator::next_bytes(g, reinterpret_cast<unsigned char*>(block.data()), block.size()))
    if (const int error = sampledump::write_output(&out, block.data(), n)) return error;
  return 0;
}

// Writes the recording to the file the options name, or to standard output.
int write_output_file(const options& o) {
  using namespace sampledump;
  output_file out;
  const bool to_stdout = o.output == "-";
  if (to_stdout) {
    open_stdout_output(out, false);
  } else if (!create_output(out, o.output, {o.force, true, "--force"})) {
    if (out.refusal != write_refusal::failed) {
      std::fprintf(stderr, "sampledump-generate: %s\n", out.message.c_str());
      return 1;
    }
    return fail("cannot open", o.output, out.error);
  }
  const std::string name = to_stdout ? std::string("standard output") : o.output;
  if (const int error = write_recording(o, out)) {
    discard_output(out);
    return fail("write error on", name, error);
  }
  if (commit_output(out)) return 0;
  if (out.refusal != write_refusal::failed) {
    std::fprintf(stderr, "sampledump-generate: %s\n", out.message.c_str());
    return 1;
  }
  return fail("write error on", name, out.error);
}

}  // namespace

int main(int argc, char** argv) {
  if (arguments::asks_for_help(argc, argv)) {
    print_help();
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--list-profiles") {
      for (const generator::profile& p : generator::profiles())
        std::printf("%.*s\n", static_cast<int>(p.name.size()), p.name.data());
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
  }
  std::optional<options> opts = parse_args(argc, argv);
  if (!opts) {
    print_usage(stderr);
    return 2;
  }
  return write_output_file(*opts);
}
