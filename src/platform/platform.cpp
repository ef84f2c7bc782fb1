#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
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
static bool close_descriptor_checked(int descriptor) { return _close(descriptor) == 0; }
static int stdin_descriptor() { return _fileno(stdin); }
static int stdout_descriptor() { return _fileno(stdout); }
static int duplicate_stdin() {
  _setmode(_fileno(stdin), _O_BINARY);
  return _dup(_fileno(stdin));
}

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
static bool close_descriptor_checked(int descriptor) { return close(descriptor) == 0; }
static int stdin_descriptor() { return fileno(stdin); }
static int stdout_descriptor() { return fileno(stdout); }
static int duplicate_stdin() { return dup(fileno(stdin)); }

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
  return take_descriptor(file, open_read_only(path));
}

bool open_standard_input(input_file& file) { return take_descriptor(file, duplicate_stdin()); }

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

// Files written: identities, temporaries and their renaming. The calls that differ, Windows
// first, then POSIX.
#ifdef _WIN32

static file_identity handle_identity(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return {};
  return {true, info.dwVolumeSerialNumber,
          std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
}

file_identity path_identity(const char* path) {
  // Backup semantics let a folder be opened too; nothing is read or written through it.
  const HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const file_identity id = handle_identity(handle);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  return id;
}

static file_identity descriptor_identity(int descriptor) {
  return handle_identity(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)));
}

bool path_exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

static int create_new(const char* path) {
  return _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}
static std::ptrdiff_t write_some(int descriptor, const char* data, std::size_t size) {
  return _write(descriptor, data, static_cast<unsigned>(size > 1u << 30 ? 1u << 30 : size));
}
static int process_id() { return _getpid(); }
static int remove_file(const char* path) { return _unlink(path); }
static bool rename_over(const char* from, const char* to) {
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return true;
  errno = EACCES;
  return false;
}
static void binary_stdout() { _setmode(_fileno(stdout), _O_BINARY); }
static const int interrupting_signals[] = {SIGINT, SIGTERM};

#else

static file_identity status_identity(const struct stat& status) {
  return {true, static_cast<std::uint64_t>(status.st_dev),
          static_cast<std::uint64_t>(status.st_ino)};
}

file_identity path_identity(const char* path) {
  struct stat status;
  return stat(path, &status) == 0 ? status_identity(status) : file_identity{};
}

static file_identity descriptor_identity(int descriptor) {
  struct stat status;
  return fstat(descriptor, &status) == 0 ? status_identity(status) : file_identity{};
}

bool path_exists(const char* path) {
  struct stat status;
  return lstat(path, &status) == 0;
}

// Read and write for everyone, less the umask, as any new file.
static int create_new(const char* path) { return open(path, O_WRONLY | O_CREAT | O_EXCL, 0666); }
static std::ptrdiff_t write_some(int descriptor, const char* data, std::size_t size) {
  return write(descriptor, data, size);
}
static int process_id() { return static_cast<int>(getpid()); }
static int remove_file(const char* path) { return unlink(path); }
static bool rename_over(const char* from, const char* to) { return std::rename(from, to) == 0; }
static void binary_stdout() {}
static const int interrupting_signals[] = {SIGINT, SIGTERM, SIGHUP};

#endif

file_identity input_identity(const input_file& file) {
  return descriptor_identity(file.descriptor);
}
file_identity stdout_identity() { return descriptor_identity(stdout_descriptor()); }

// The temporary that an interrupting signal removes: at most one at a time, kept in a fixed
// buffer that the handler can read.
static char pending_temporary[4096];
static volatile std::sig_atomic_t temporary_pending = 0;

extern "C" void remove_pending_temporary(int signal) {
  if (temporary_pending) remove_file(pending_temporary);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

static void watch_temporary(const std::string& path) {
  static bool handlers_set = false;
  if (!handlers_set) {
    for (const int signal : interrupting_signals) std::signal(signal, remove_pending_temporary);
    handlers_set = true;
  }
  temporary_pending = 0;
  if (path.size() >= sizeof pending_temporary) return;
  std::memcpy(pending_temporary, path.c_str(), path.size() + 1);
  temporary_pending = 1;
}

bool create_temporary(output_file& file, const std::string& destination) {
  static unsigned made = 0;
  for (int tries = 0; tries < 100; ++tries) {
    file.temporary =
        destination + ".part-" + std::to_string(process_id()) + "-" + std::to_string(made++);
    watch_temporary(file.temporary);
    file.descriptor = create_new(file.temporary.c_str());
    if (file.descriptor >= 0) return true;
    temporary_pending = 0;
    if (errno != EEXIST) break;
  }
  file.temporary.clear();
  return false;
}

void open_stdout_output(output_file& file) {
  binary_stdout();
  std::fflush(stdout);
  file.descriptor = stdout_descriptor();
  file.temporary.clear();
}

int write_output(void* context, const char* data, std::size_t size) {
  const int descriptor = static_cast<output_file*>(context)->descriptor;
  while (size) {
    const std::ptrdiff_t put = write_some(descriptor, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return put < 0 && errno ? errno : EIO;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return 0;
}

bool commit_output(output_file& file, const std::string& destination) {
  if (file.temporary.empty()) return true;
  const bool closed = close_descriptor_checked(file.descriptor);
  file.descriptor = -1;
  if (closed && rename_over(file.temporary.c_str(), destination.c_str())) {
    temporary_pending = 0;
    file.temporary.clear();
    return true;
  }
  const int error = errno;
  discard_output(file);
  errno = error;
  return false;
}

void discard_output(output_file& file) {
  if (file.temporary.empty()) return;
  if (file.descriptor >= 0) close_descriptor(file.descriptor);
  file.descriptor = -1;
  remove_file(file.temporary.c_str());
  temporary_pending = 0;
  file.temporary.clear();
}

}  // namespace sampledump
