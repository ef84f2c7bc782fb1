// The command-line options of the parallel record pass, the same in every program that reads
// a whole recording: --threads N (default: the cores there are) and, for tests, the hidden
// --chunk-size BYTES, which puts chunk boundaries every BYTES bytes.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "parallel/record_pass.h"
#include "text/arguments.h"

namespace sampledump {

// The help text's line for --threads.
inline constexpr const char* threads_help =
    "  --threads N  read a regular file on N threads (default: the cores there are)\n";

// Chunks of `bytes`, with walks that may run a chunk's length and a clock checked over a
// quarter of one: small enough for tests to put every boundary where they like.
inline void set_chunk_size(parallel_options& options, std::uint64_t bytes) {
  options.chunk_size = bytes;
  options.join_bound = static_cast<std::size_t>(std::clamp<std::uint64_t>(bytes, 64, 64 * 1024));
  options.settle_bytes = std::min<std::uint64_t>(bytes / 4, 64 * 1024);
}

// Takes argv[i] when it is one of the pass's options: true, with `error` empty or saying what
// is wrong; false when it is none of them.
inline bool take_pass_option(int argc, char** argv, int& i, parallel_options& options,
                             std::string& error) {
  const std::string_view arg = argv[i];
  const bool threads = arg == "--threads" || arg.starts_with("--threads=");
  const bool chunks = arg == "--chunk-size" || arg.starts_with("--chunk-size=");
  if (!threads && !chunks) return false;
  const char* const name = threads ? "--threads" : "--chunk-size";
  arguments::option option;
  if (!arguments::take_option(argc, argv, i, option)) {
    error = std::string(name) + " needs a number";
    return true;
  }
  const auto value =
      threads ? arguments::parse_number(option.value) : arguments::parse_size(option.value);
  if (!value || *value == 0 || (threads && *value > 1024)) {
    error = std::string(name) + ": not a number from 1" + (threads ? " to 1024" : "") + ": '" +
            std::string(option.value) + "'";
    return true;
  }
  if (threads)
    options.threads = static_cast<unsigned>(*value);
  else
    set_chunk_size(options, *value);
  return true;
}

}  // namespace sampledump
