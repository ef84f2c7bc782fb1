// Input and the standard streams on POSIX.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/streams.h"

namespace sampledump {

// True when data, the end of the file or an error is waiting: a read would not block.
static bool poll_ready(void* context) {
  pollfd waiting{static_cast<input_file*>(context)->descriptor, POLLIN, 0};
  return poll(&waiting, 1, 0) > 0;
}

// poll for a pipe, a terminal or a device; none for a regular file, whose reads never wait.
// Only the kind of file is looked at, never its size: a path may name a pipe.
static ready_fn readiness_test(int descriptor) {
  struct stat status;
  if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) return nullptr;
  return poll_ready;
}

// 1 MiB, the most an unprivileged process may ask for by default.
static constexpr int pipe_buffer_size = 1024 * 1024;

// Grows the buffer of a smaller pipe to pipe_buffer_size, where the platform allows it; leaves
// any other descriptor, or a refused call, as it is. Speed: the two ends of a larger pipe hand
// over whole blocks and wake each other less often.
static void grow_pipe_buffer([[maybe_unused]] int descriptor) {
#ifdef F_SETPIPE_SZ
  const int size = fcntl(descriptor, F_GETPIPE_SZ);  // fails unless a pipe
  if (size >= 0 && size < pipe_buffer_size) fcntl(descriptor, F_SETPIPE_SZ, pipe_buffer_size);
#endif
}

// Readies a file whose descriptor `descriptor` has just been opened; false when it was not.
static bool take_descriptor(input_file& file, int descriptor) {
  file.descriptor = descriptor;
  if (descriptor < 0) return false;
  file.ready = readiness_test(descriptor);
  // Speed: a writer such as cat hands over whole blocks and each read takes one.
  if (file.ready) grow_pipe_buffer(descriptor);
  return true;
}

bool open_input(input_file& file, const char* path) {
  return take_descriptor(file, open(path, O_RDONLY));
}

bool open_standard_input(input_file& file) {
  file.standard_input = true;
  return take_descriptor(file, dup(fileno(stdin)));
}

void close_input(input_file& file) {
  if (file.descriptor >= 0) close(file.descriptor);
  file.descriptor = -1;
}

// Reads what the file has ready, waiting only while nothing is; a read that a signal
// interrupted is tried again.
static std::ptrdiff_t read_file(void* context, unsigned char* into, std::size_t capacity) {
  const int descriptor = static_cast<input_file*>(context)->descriptor;
  for (;;) {
    const std::ptrdiff_t got = read(descriptor, into, capacity);
    if (got >= 0) return got;
    if (errno != EINTR) return -1;
  }
}

byte_source file_source(input_file& file) { return {read_file, &file, file.ready}; }

std::ptrdiff_t read_input_at(const input_file& file, std::uint64_t offset, unsigned char* into,
                             std::size_t count) {
  for (;;) {
    const std::ptrdiff_t got = pread(file.descriptor, into, count, static_cast<off_t>(offset));
    if (got >= 0) return got;
    if (errno != EINTR) return -1;
  }
}

long long input_size(const input_file& file) {
  struct stat status;
  if (fstat(file.descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  return static_cast<long long>(status.st_size);
}

void prepare_stdout() {
  // The sink hands out whole blocks; a second buffer in stdout would only copy them.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  grow_pipe_buffer(fileno(stdout));
}

void prepare_stdin() {
  std::setvbuf(stdin, nullptr, _IONBF, 0);
  grow_pipe_buffer(fileno(stdin));
}

int binary_stdout() {
  std::fflush(stdout);
  return fileno(stdout);
}

}  // namespace sampledump
