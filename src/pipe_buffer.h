// Pipe buffers: where sampledump's input or output, or sample_envelope's input, is a pipe,
// it asks the kernel for a larger buffer.
#pragma once

#ifdef __linux__
#include <fcntl.h>
#endif

namespace sampledump {

// 1 MiB, the most an unprivileged process may ask for by default.
inline constexpr int pipe_buffer_size = 1024 * 1024;

// Grows the buffer of `descriptor` to pipe_buffer_size when it is a smaller pipe; leaves it as
// it is where the descriptor is no pipe, the call is refused or the platform has none. Speed:
// the two ends of a larger pipe hand over whole blocks and wake each other less often.
inline void grow_pipe_buffer([[maybe_unused]] int descriptor) {
#ifdef F_SETPIPE_SZ
  const int size = fcntl(descriptor, F_GETPIPE_SZ);  // fails unless a pipe
  if (size >= 0 && size < pipe_buffer_size) fcntl(descriptor, F_SETPIPE_SZ, pipe_buffer_size);
#endif
}

}  // namespace sampledump
