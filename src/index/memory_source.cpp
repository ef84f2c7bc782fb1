/*
 * Feeds bytes already in memory to a byte_stream through a read callback; bytes and memory_source
 * must outlive the reading.
 */
#include "index/memory_source.h"

#include <algorithm>
#include <cstring>

namespace sampledump {

static std::ptrdiff_t read_memory(void* context, unsigned char* into, std::size_t capacity) {
  memory_source& m = *static_cast<memory_source*>(context);
  const std::size_t n = std::min(capacity, m.left);
  if (n) std::memcpy(into, m.at, n);
  m.at += n;
  m.left -= n;
  return static_cast<std::ptrdiff_t>(n);
}

byte_stream& open_memory(memory_source& memory, const unsigned char* bytes, std::size_t size,
                         std::uint64_t offset) {
  // One stream serves every call, so opening another ends the use of the one before.
  static byte_stream stream;
  memory = {bytes, size};
  open_stream(stream, {read_memory, &memory, nullptr}, offset);
  return stream;
}

}  // namespace sampledump
