/*
 * Serves bytes from one block, which refill reloads through the source's function pointer.
 * read_bytes drains the block and refills only when it is empty, so one request may span several
 * reads.
 */
#include "byte_stream.h"

#include <algorithm>
#include <cstring>

namespace sampledump {

static std::ptrdiff_t read_memory_bytes(void* context, unsigned char* into, std::size_t capacity) {
  memory_bytes& m = *static_cast<memory_bytes*>(context);
  const std::size_t n = std::min(capacity, m.left);
  // An empty source may hold a null pointer, which memcpy must not get even for zero bytes.
  if (n) std::memcpy(into, m.at, n);
  m.at += n;
  m.left -= n;
  return static_cast<std::ptrdiff_t>(n);
}

byte_source memory_bytes_source(memory_bytes& bytes) {
  return {read_memory_bytes, &bytes, nullptr};
}

void open_stream(byte_stream& in, byte_source source, std::uint64_t offset) {
  in.source = source;
  in.offset = offset;
  in.pos = in.len = 0;
  in.eof = in.error = in.short_read = false;
}

bool refill(byte_stream& in) {
  if (in.eof || in.error) return false;
  const std::ptrdiff_t got = in.source.read(in.source.context, in.block, stream_block_size);
  if (got > 0) {
    // Steps over the spent block, so it must come before len changes; refilling before pos reaches
    // len would lose the unread bytes.
    in.offset += in.len;
    in.pos = 0;
    in.len = static_cast<std::size_t>(got);
    in.short_read = in.len < stream_block_size;
    return true;
  }
  // pos and len stay untouched here, so stream_offset keeps giving the end position.
  if (got == 0)
    in.eof = true;
  else
    in.error = true;
  return false;
}

std::size_t read_bytes(byte_stream& in, unsigned char* into, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    if (in.pos == in.len && !refill(in)) break;
    const std::size_t take = std::min(count - done, in.len - in.pos);
    std::memcpy(into + done, in.block + in.pos, take);
    in.pos += take;
    done += take;
  }
  return done;
}

}  // namespace sampledump
