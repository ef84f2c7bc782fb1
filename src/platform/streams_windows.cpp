// Input and the standard streams on Windows, through the C runtime's descriptors.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>

#include "platform/streams.h"

namespace sampledump {

// The C runtime has no readiness test for its descriptors: the size of each read decides.
// Windows sizes a pipe's buffer when the pipe is made, never afterwards.
static bool take_descriptor(input_file& file, int descriptor) {
  file.descriptor = descriptor;
  file.ready = nullptr;
  return descriptor >= 0;
}

bool open_input(input_file& file, const char* path) {
  if (!take_descriptor(file, _open(path, _O_RDONLY | _O_BINARY))) return false;
  // A second file object over the same file, for read_input_at; none for a pipe or a device,
  // which are never read at an offset.
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.descriptor));
  if (handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK) {
    const HANDLE own =
        ReOpenFile(handle, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (own != INVALID_HANDLE_VALUE) file.at_offset = own;
  }
  return true;
}

bool open_standard_input(input_file& file) {
  file.standard_input = true;
  _setmode(_fileno(stdin), _O_BINARY);
  return take_descriptor(file, _dup(_fileno(stdin)));
}

void close_input(input_file& file) {
  if (file.at_offset) CloseHandle(static_cast<HANDLE>(file.at_offset));
  file.at_offset = nullptr;
  if (file.descriptor >= 0) _close(file.descriptor);
  file.descriptor = -1;
}

static std::ptrdiff_t read_file(void* context, unsigned char* into, std::size_t capacity) {
  const int descriptor = static_cast<input_file*>(context)->descriptor;
  for (;;) {
    const std::ptrdiff_t got = _read(descriptor, into, static_cast<unsigned>(capacity));
    if (got >= 0) return got;
    if (errno != EINTR) return -1;
  }
}

byte_source file_source(input_file& file) { return {read_file, &file, file.ready}; }

// Through the file's second handle and an offset of the read's own: a read at an offset moves
// the position of the handle it reads through, so the descriptor's is left alone.
std::ptrdiff_t read_input_at(const input_file& file, std::uint64_t offset, unsigned char* into,
                             std::size_t count) {
  const auto handle = static_cast<HANDLE>(file.at_offset);
  if (!handle) {
    errno = EBADF;
    return -1;
  }
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const DWORD most = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
  if (ReadFile(handle, into, most, &got, &at)) return static_cast<std::ptrdiff_t>(got);
  return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

long long input_size(const input_file& file) {
  // Only a file read_input_at can read is a regular file here.
  if (!file.at_offset) return -1;
  struct _stat64 status;
  if (_fstat64(file.descriptor, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) return -1;
  return static_cast<long long>(status.st_size);
}

void prepare_stdout() {
  // The sink hands out whole blocks; a second buffer in stdout would only copy them.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
}

void prepare_stdin() { std::setvbuf(stdin, nullptr, _IONBF, 0); }

int binary_stdout() {
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
  return _fileno(stdout);
}

}  // namespace sampledump
