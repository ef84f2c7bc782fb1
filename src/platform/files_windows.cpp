// Files by name, and the calls beneath the writer, on Windows.
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/files.h"
#include "platform/system.h"

namespace sampledump {

// Answers which file a name or descriptor refers to and what kind of thing a name holds, then
// supplies the low-level create, read, write, flush, move and copy calls on top of the C runtime
// and Win32. Identity queries all end in one handle lookup, whether they start from a path or an
// open descriptor. A guarded create records its path in static state shared with a signal handler,
// which deletes that file on interruption until release_guard is called. Failures that set an
// error leave it in errno, Win32 move errors being translated first.
static file_identity handle_identity(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return {};
  // The two 32-bit halves form one number: high 1 and low 5 give 4294967301.
  return {true, info.dwVolumeSerialNumber,
          std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
}

// Opens what `path` names without reading or writing it; backup semantics let a folder be
// opened too.
static HANDLE open_for_looking(const char* path) {
  // Access 0 asks for metadata only, and full sharing keeps this open from blocking other users of
  // the file. Links are followed, so the handle is that of the target.
  return CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

file_identity path_identity(const char* path) {
  const HANDLE handle = open_for_looking(path);
  const file_identity id = handle_identity(handle);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  return id;
}

static file_identity descriptor_identity(int descriptor) {
  // The handle still belongs to the descriptor, so it is not closed here.
  return handle_identity(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)));
}

file_identity input_identity(const input_file& file) {
  return descriptor_identity(file.descriptor);
}
file_identity stdout_identity() { return descriptor_identity(_fileno(stdout)); }

file_kind path_kind(const char* path) {
  // These attributes describe the name itself, whereas the open below follows links. Hence a
  // reparse point that cannot be opened is reported as dangling.
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return file_kind::none;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return file_kind::directory;
  const HANDLE handle = open_for_looking(path);
  if (handle == INVALID_HANDLE_VALUE)
    return attributes & FILE_ATTRIBUTE_REPARSE_POINT ? file_kind::dangling : file_kind::other;
  const DWORD type = GetFileType(handle);
  CloseHandle(handle);
  switch (type) {
    case FILE_TYPE_DISK:
      return attributes & FILE_ATTRIBUTE_REPARSE_POINT ? file_kind::link : file_kind::regular;
    case FILE_TYPE_CHAR: return file_kind::character_device;
    case FILE_TYPE_PIPE: return file_kind::fifo;
    default: return file_kind::other;
  }
}

namespace system_calls {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The C runtime's interrupting signals, the handlers they had, and the guarded file's path.
static const int interrupting[] = {SIGINT, SIGTERM};
constexpr int interrupting_count = sizeof interrupting / sizeof interrupting[0];
static bool replaced[interrupting_count];
static char guarded_path[4096];
static volatile std::sig_atomic_t guarding = 0;

// The default action is restored before raising again, so the second signal ends the process
// instead of re-entering this handler.
extern "C" void remove_guarded_file(int signal) {
  if (guarding) _unlink(guarded_path);
  guarding = 0;
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

int create_new(const char* path, bool guard) {
  // Checked before opening, so a refusal leaves no file behind. With the terminator, the longest
  // path that fits is 4095 characters.
  if (guard && std::strlen(path) >= sizeof guarded_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const int descriptor =
      _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (descriptor < 0 || !guard) return descriptor;
  // The path is complete before guarding is set, so the handler never unlinks a half-copied name.
  std::memcpy(guarded_path, path, std::strlen(path) + 1);
  guarding = 1;
  // Only where the action is the default one: an ignored signal stays ignored, and one that
  // its owner handles stays theirs.
  for (int i = 0; i < interrupting_count; ++i) {
    // Installing a handler is how the previous one is learned, so one that was not the default is
    // put straight back.
    const auto before = std::signal(interrupting[i], remove_guarded_file);
    replaced[i] = before == SIG_DFL;
    if (!replaced[i] && before != SIG_ERR) std::signal(interrupting[i], before);
  }
  return descriptor;
}

void release_guard() {
  // Cleared first, so a signal arriving during the loop no longer deletes the file.
  guarding = 0;
  for (int i = 0; i < interrupting_count; ++i)
    if (replaced[i]) std::signal(interrupting[i], SIG_DFL), replaced[i] = false;
}

std::ptrdiff_t write_some(int descriptor, const char* data, std::size_t size) {
  // _write returns an int, so a request is capped at 1 GiB: asked for 3 GiB, it writes at most 1
  // GiB and the caller must continue from the returned count.
  return _write(descriptor, data, static_cast<unsigned>(size > 1u << 30 ? 1u << 30 : size));
}

std::ptrdiff_t read_some(int descriptor, char* into, std::size_t capacity) {
  return _read(descriptor, into, static_cast<unsigned>(capacity > 1u << 30 ? 1u << 30 : capacity));
}

bool sync_descriptor(int descriptor) { return _commit(descriptor) == 0; }
bool close_checked(int descriptor) { return _close(descriptor) == 0; }
void close_quiet(int descriptor) { _close(descriptor); }
bool remove_file(const char* path) { return _unlink(path) == 0; }

// The C runtime's error number for the system's last error, for the messages.
static int last_error_number() {
  // Must run directly after the failed call, before another one changes the last error. Unlisted
  // errors become EACCES.
  switch (GetLastError()) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    default: return EACCES;
  }
}

// MoveFileEx without MOVEFILE_REPLACE_EXISTING fails where the name is taken.
move_result move_no_replace(const char* from, const char* to) {
  // Without MOVEFILE_COPY_ALLOWED, a move to another volume fails rather than turning into a copy.
  if (MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH)) return move_result::done;
  errno = last_error_number();
  return errno == EEXIST ? move_result::taken : move_result::failed;
}

bool move_replace(const char* from, const char* to) {
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  errno = last_error_number();
  return false;
}

// MOVEFILE_WRITE_THROUGH has flushed the rename itself: a folder cannot be flushed on its own.
void sync_folder(const std::string&) {}

std::size_t name_max(const std::string&) { return 255; }  // NTFS, FAT32 and exFAT alike

unsigned long process_id() { return static_cast<unsigned long>(_getpid()); }

int copy_whole(int from, int to) {
  // Rewinds first, so the copy starts at the beginning wherever earlier reads or writes left the
  // position.
  if (_lseeki64(from, 0, SEEK_SET) != 0) return errno ? errno : EIO;
  static char block[1 << 16];
  for (;;) {
    const int got = _read(from, block, sizeof block);
    if (got < 0) return errno ? errno : EIO;
    if (got == 0) return 0;
    // Handles short writes: if 40000 of 65536 bytes go out, the next pass sends the remaining
    // 25536 from offset 40000.
    for (int done = 0; done < got;) {
      const int put = _write(to, block + done, static_cast<unsigned>(got - done));
      // A write of zero bytes counts as EIO, since retrying it could loop forever.
      if (put <= 0) return put < 0 && errno ? errno : EIO;
      done += put;
    }
  }
}

int nameless_temporary() {
  char folder[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof folder, folder);
  // A result above MAX_PATH is the size needed, not a length written, so the buffer holds no
  // usable path.
  if (length == 0 || length > MAX_PATH) {
    errno = ENOENT;
    return -1;
  }
  // Kept across calls, so each attempt in this process tries a new name, while the process id
  // separates concurrent processes.
  static unsigned made = 0;
  for (int tries = 0; tries < 100; ++tries) {
    const std::string path = std::string(folder) + "sampledump-" + std::to_string(_getpid()) + "-" +
                             std::to_string(made++) + ".tmp";
    // Deleted by the system when closed, whatever way the process ends.
    const int descriptor =
        _open(path.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_TEMPORARY | _O_NOINHERIT,
              _S_IREAD | _S_IWRITE);
    // Only a taken name is worth another try; any other error is returned at once with errno
    // intact.
    if (descriptor >= 0 || errno != EEXIST) return descriptor;
  }
  return -1;
}

}  // namespace system_calls
}  // namespace sampledump
