/*
 * Gathers text in a fixed block and passes it to a writer callback when full or flushed; the last
 * append needs a flush_sink after it, or the tail stays in the block.
 */
#include "line_sink.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pipe_buffer.h"

namespace sampledump {

void open_sink(line_sink& out, write_fn write, void* context) {
  out.write = write;
  out.context = context;
  out.len = 0;
  out.error = 0;
}

bool flush_sink(line_sink& out) {
  // The first error sticks: later flushes skip the writer but still empty the block, so
  // append_text finds room and its loop ends.
  if (out.len && !out.error) out.error = out.write(out.context, out.block, out.len);
  out.len = 0;
  return !out.error;
}

void append_text(line_sink& out, const char* text, std::size_t size) {
  while (size) {
    if (out.len == sink_block_size) flush_sink(out);
    const std::size_t take = std::min(size, sink_block_size - out.len);
    std::memcpy(out.block + out.len, text, take);
    out.len += take;
    text += take;
    size -= take;
  }
}

void append_text(line_sink& out, const char* text) { append_text(out, text, std::strlen(text)); }

int write_stdout(void*, const char* data, std::size_t size) {
  // A short fwrite may leave errno at 0, which would read as success; EIO then stands in.
  errno = 0;
  if (std::fwrite(data, 1, size, stdout) == size) return 0;
  return errno ? errno : EIO;
}

void prepare_stdout() {
  // The sink hands out whole blocks; a second buffer in stdout would only copy them.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  grow_pipe_buffer(fileno(stdout));
}

}  // namespace sampledump
