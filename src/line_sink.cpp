#include "line_sink.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef __linux__
#include <fcntl.h>
#endif

namespace sampledump {

void open_sink(line_sink& out, write_fn write, void* context) {
  out.write = write;
  out.context = context;
  out.len = 0;
  out.error = 0;
}

bool flush_sink(line_sink& out) {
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
  errno = 0;
  if (std::fwrite(data, 1, size, stdout) == size) return 0;
  return errno ? errno : EIO;
}

// A pipe buffer of 1 MiB, the most an unprivileged process may ask for by default. Speed: the
// reader of a larger pipe wakes less often, and sampledump waits for it less.
inline constexpr int pipe_buffer_size = 1024 * 1024;

void prepare_stdout() {
  // The sink hands out whole blocks; a second buffer in stdout would only copy them.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
#ifdef F_SETPIPE_SZ
  // Only ever grows the buffer; where the call is refused, or standard output is no pipe, the
  // buffer stays as it is.
  const int descriptor = fileno(stdout);
  const int size = fcntl(descriptor, F_GETPIPE_SZ);  // fails unless a pipe
  if (size >= 0 && size < pipe_buffer_size) fcntl(descriptor, F_SETPIPE_SZ, pipe_buffer_size);
#endif
}

}  // namespace sampledump
