#include "platform/platform.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/mman.h>
#endif

namespace sampledump {

// The calls that differ, Windows first, then POSIX.
#ifdef _WIN32

static int open_read_only(const char* path) { return _open(path, _O_RDONLY | _O_BINARY); }
static std::ptrdiff_t read_some(int descriptor, unsigned char* into, std::size_t capacity) {
  return _read(descriptor, into, static_cast<unsigned>(capacity));
}
static void close_descriptor(int descriptor) { _close(descriptor); }
static int stdin_descriptor() { return _fileno(stdin); }
static int stdout_descriptor() { return _fileno(stdout); }

// The C runtime has no readiness test for its descriptors: the size of each read decides.
static ready_fn readiness_test(int) { return nullptr; }

// Windows sizes a pipe's buffer when the pipe is made, never afterwards.
static void grow_pipe_buffer(int) {}

#else

static int open_read_only(const char* path) { return open(path, O_RDONLY); }
static std::ptrdiff_t read_some(int descriptor, unsigned char* into, std::size_t capacity) {
  return read(descriptor, into, capacity);
}
static void close_descriptor(int descriptor) { close(descriptor); }
static int stdin_descriptor() { return fileno(stdin); }
static int stdout_descriptor() { return fileno(stdout); }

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

int write_stdout(void*, const char* data, std::size_t size) {
  errno = 0;
  if (std::fwrite(data, 1, size, stdout) == size) return 0;
  return errno ? errno : EIO;
}

void prepare_stdout() {
  // The sink hands out whole blocks; a second buffer in stdout would only copy them.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  grow_pipe_buffer(stdout_descriptor());
}

void prepare_stdin() {
  std::setvbuf(stdin, nullptr, _IONBF, 0);
  grow_pipe_buffer(stdin_descriptor());
}

// Speed, on Linux: an array handed to other code may be several times the recording's size,
// and faulting fresh memory in 4 KiB at a time cost more than the decoding where it was
// measured. So a block is a mapping of its own that asks for 2 MiB pages, and it grows by
// remapping its pages rather than copying (madvise on part of a malloc'd block would split
// its mapping, and realloc would then copy). Elsewhere, plain realloc.
#ifdef __linux__

bool resize_block(memory_block& block, std::size_t bytes) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  if (bytes == 0) bytes = 1;
  if (bytes > SIZE_MAX - page) return false;
  bytes = (bytes + page - 1) / page * page;
  void* resized =
      block.data ? mremap(block.data, block.bytes, bytes, MREMAP_MAYMOVE)
                 : mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (resized == MAP_FAILED) return false;
  if (!block.data) madvise(resized, bytes, MADV_HUGEPAGE);
  block.data = resized;
  block.bytes = bytes;
  return true;
}

void free_block(memory_block& block) {
  if (block.data) munmap(block.data, block.bytes);
  block = {};
}

#else

bool resize_block(memory_block& block, std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  void* resized = std::realloc(block.data, bytes);
  if (!resized) return false;
  block.data = resized;
  block.bytes = bytes;
  return true;
}

void free_block(memory_block& block) {
  std::free(block.data);
  block = {};
}

#endif

}  // namespace sampledump
