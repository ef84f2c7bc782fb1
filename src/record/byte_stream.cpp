#include "record/byte_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "pipe_buffer.h"

namespace sampledump {

void open_stream(byte_stream& in, byte_source source) {
  in.source = source;
  in.pos = in.len = 0;
  in.eof = in.error = in.short_read = false;
}

bool refill(byte_stream& in) {
  if (in.eof || in.error) return false;
  const std::ptrdiff_t got = in.source.read(in.source.context, in.block, stream_block_size);
  if (got > 0) {
    in.pos = 0;
    in.len = static_cast<std::size_t>(got);
    in.short_read = in.len < stream_block_size;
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

// The platform's calls, each in binary mode and without a buffer of its own: the stream's
// block is the only one.
#ifdef _WIN32
static int open_read_only(const char* path) { return _open(path, _O_RDONLY | _O_BINARY); }
static std::ptrdiff_t read_some(int descriptor, unsigned char* into, std::size_t capacity) {
  return _read(descriptor, into, static_cast<unsigned>(capacity));
}
static void close_descriptor(int descriptor) { _close(descriptor); }
// The C runtime has no readiness test for its descriptors: the size of each read decides.
static ready_fn readiness_test(int) { return nullptr; }
#else
static int open_read_only(const char* path) { return open(path, O_RDONLY); }
static std::ptrdiff_t read_some(int descriptor, unsigned char* into, std::size_t capacity) {
  return read(descriptor, into, capacity);
}
static void close_descriptor(int descriptor) { close(descriptor); }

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
#endif

bool open_input(input_file& file, const char* path) {
  file.descriptor = open_read_only(path);
  if (file.descriptor < 0) return false;
  file.ready = readiness_test(file.descriptor);
  // Speed: a writer such as cat hands over whole blocks and each read takes one.
  if (file.ready) grow_pipe_buffer(file.descriptor);
  return true;
}

void close_input(input_file& file) {
  if (file.descriptor >= 0) close_descriptor(file.descriptor);
  file.descriptor = -1;
}

// Reads what the file has ready, waiting only while nothing is; a read that a signal
// interrupted is tried again.
static std::ptrdiff_t read_file(void* context, unsigned char* into, std::size_t capacity) {
  const int descriptor = static_cast<input_file*>(context)->descriptor;
  for (;;) {
    const std::ptrdiff_t got = read_some(descriptor, into, capacity);
    if (got >= 0) return got;
    if (errno != EINTR) return -1;
  }
}

byte_source file_source(input_file& file) { return {read_file, &file, file.ready}; }

}  // namespace sampledump
