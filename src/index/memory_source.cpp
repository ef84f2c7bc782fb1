/*
 * Turns bytes the caller holds into a stream for decoding.
 */
#include "index/memory_source.h"

namespace sampledump {

byte_stream& open_memory(memory_source& memory, const unsigned char* bytes, std::size_t size,
                         std::uint64_t offset) {
  // Each call reopens it, so references returned earlier then read the new bytes.
  static byte_stream stream;
  memory = {bytes, size};
  open_stream(stream, memory_bytes_source(memory), offset);
  return stream;
}

}  // namespace sampledump
