// The command-line pieces the programs of the family share, and the conventions they keep:
// whole numbers, sizes with a K, M or G suffix, options given as "--name value" or
// "--name=value", --help and --version on standard output with status 0, and a usage error
// that says what is wrong and where the usage is, with status 2.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

namespace arguments {

// A whole string as an unsigned decimal number: no sign, no space, nothing after the digits.
inline std::optional<std::uint64_t> parse_number(std::string_view s) {
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// A byte count with an optional suffix K, M or G (either case): KiB, MiB and GiB, powers of
// 1024, the unit the project's sizes are counted in.
inline std::optional<std::uint64_t> parse_size(std::string_view s) {
  unsigned shift = 0;
  if (!s.empty()) {
    switch (s.back()) {
      case 'K':
      case 'k': shift = 10; break;
      case 'M':
      case 'm': shift = 20; break;
      case 'G':
      case 'g': shift = 30; break;
      default: break;
    }
  }
  if (shift != 0) s.remove_suffix(1);
  const auto v = parse_number(s);
  if (!v || *v > (UINT64_MAX >> shift)) return std::nullopt;
  return *v << shift;
}

struct option {
  std::string_view name;
  std::string_view value;
};

// Reads the option at argv[i], "--name=value" or "--name value"; for the second form i moves
// on to the value. False when the value is missing.
inline bool take_option(int argc, const char* const* argv, int& i, option& o) {
  const std::string_view arg = argv[i];
  if (const auto eq = arg.find('='); eq != std::string_view::npos) {
    o = {arg.substr(0, eq), arg.substr(eq + 1)};
    return true;
  }
  if (i + 1 >= argc) return false;
  o = {arg, argv[++i]};
  return true;
}

// True when an argument asks for the help text.
inline bool asks_for_help(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") return true;
  }
  return false;
}

// "-h" or "--help", or "--version", before any "--": the help (print_help) or "PROGRAM VERSION"
// on standard output. Returns the exit status, 0 or 1 when standard output failed; -1 when
// neither was asked.
inline int answer_help_or_version(int argc, const char* const* argv, const char* program,
                                  const char* version, void (*print_help)()) {
  for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      print_help();
    } else if (arg == "--version") {
      std::printf("%s %s\n", program, version);
    } else {
      continue;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  return -1;
}

// A usage error on standard error: "PROGRAM: MESSAGE", the synopsis (print_usage), and where
// the whole usage is. Returns the status of a usage error, 2.
inline int usage_error(const char* program, std::string_view message,
                       void (*print_usage)(std::FILE* to)) {
  std::fprintf(stderr, "%s: %.*s\n", program, static_cast<int>(message.size()), message.data());
  print_usage(stderr);
  std::fprintf(stderr, "Try '%s --help' for more information.\n", program);
  return 2;
}

}  // namespace arguments
