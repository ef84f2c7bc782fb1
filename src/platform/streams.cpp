// What the standard streams do alike on every platform: standard output written through the C
// library, unbuffered once prepare_stdout has run.
#include <cerrno>
#include <cstdio>

#include "platform/streams.h"

namespace sampledump {

// Reads the range's next bytes, no further than its end.
static std::ptrdiff_t read_range(void* context, unsigned char* into, std::size_t capacity) {
  auto& range = *static_cast<input_range*>(context);
  const std::uint64_t left = range.end - range.at;
  const std::size_t count = left < capacity ? static_cast<std::size_t>(left) : capacity;
  if (count == 0) return 0;
  const std::ptrdiff_t got = read_input_at(*range.file, range.at, into, count);
  if (got > 0) range.at += static_cast<std::uint64_t>(got);
  return got;
}

byte_source range_source(input_range& range) { return {read_range, &range, nullptr}; }

int write_stdout(void*, const char* data, std::size_t size) {
  errno = 0;
  if (std::fwrite(data, 1, size, stdout) == size) return 0;
  return errno ? errno : EIO;
}

}  // namespace sampledump
