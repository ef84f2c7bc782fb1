// sampledump-generate: writes a generated recording (generator.h) to a file or standard output.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generator.h"
#include "text/arguments.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

constexpr std::size_t block_size = std::size_t{1} << 20;

struct options {
  const generator::profile* profile = &generator::profiles().front();
  std::uint64_t seed = 1;
  std::uint64_t size = std::uint64_t{1} << 20;
  std::string output = "-";
};

void print_usage(std::FILE* to) {
  std::fputs("usage: sampledump-generate [--profile ", to);
  const char* separator = "";
  for (const generator::profile& p : generator::profiles()) {
    std::fprintf(to, "%s%.*s", separator, static_cast<int>(p.name.size()), p.name.data());
    separator = "|";
  }
  std::fputs(
      "] [--seed N] [--size BYTES[K|M|G]] [OUTPUT]\n"
      "       sampledump-generate --list-profiles\n",
      to);
}

void print_help() {
  print_usage(stdout);
  std::fputs(
      "\nWrites a recording of exactly --size bytes (default 1M) to OUTPUT, or to standard\n"
      "output when it is - or missing. K, M and G are KiB, MiB and GiB (powers of 1024).\n"
      "The same profile, seed and size give the same bytes on every platform.\n\n"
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
    if (arg.size() > 2 && arg.substr(0, 2) == "--") {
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

// Writes the whole recording to f; false on a write error, with errno kept.
bool write_recording(const options& o, std::FILE* f) {
  std::vector<unsigned char> block(block_size);
  generator::generator g;
  generator::start_recording(g, *o.profile, o.seed, o.size);
  while (const std::size_t n = generator::next_bytes(g, block.data(), block.size()))
    if (std::fwrite(block.data(), 1, n, f) != n) return false;
  return true;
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
  const bool to_stdout = opts->output == "-";
  const std::string name = to_stdout ? std::string("standard output") : opts->output;
  std::FILE* f = stdout;
  if (to_stdout) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);  // no newline translation
#endif
  } else {
    f = std::fopen(opts->output.c_str(), "wb");
    if (f == nullptr) return fail("cannot open", name, errno);
  }
  std::setvbuf(f, nullptr, _IONBF, 0);  // blocks are already large; skip the extra copy
  errno = 0;
  if (!write_recording(*opts, f) || std::fflush(f) != 0 || std::ferror(f)) {
    const int err = errno;
    std::fclose(f);
    return fail("write error on", name, err);
  }
  if (std::fclose(f) != 0) return fail("write error on", name, errno);
  return 0;
}
