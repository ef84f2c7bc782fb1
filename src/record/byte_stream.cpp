#include "record/byte_stream.h"

#include <algorithm>
#include <cstring>

namespace sampledump {

void open_stream(byte_stream& in, byte_source source) {
  in.source = source;
  in.pos = in.len = 0;
  in.eof = in.error = false;
}

bool refill(byte_stream& in) {
  if (in.eof || in.error) return false;
  const std::ptrdiff_t got = in.source.read(in.source.context, in.block, stream_block_size);
  if (got > 0) {
    in.pos = 0;
    in.len = static_cast<std::size_t>(got);
    return true;
  }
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

// Reads a block of the file; an error already on the file is reported before reading more.
static std::ptrdiff_t read_file(void* context, unsigned char* into, std::size_t capacity) {
  auto* file = static_cast<std::FILE*>(context);
  if (std::ferror(file)) return -1;
  const std::size_t got = std::fread(into, 1, capacity, file);
  if (got == 0) return std::ferror(file) ? -1 : 0;
  return static_cast<std::ptrdiff_t>(got);
}

byte_source file_source(std::FILE* file) {
  // The stream has its own large block; a second buffer inside the FILE would only copy.
  std::setvbuf(file, nullptr, _IONBF, 0);
  return {read_file, file};
}

}  // namespace sampledump
