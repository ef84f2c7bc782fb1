// Files by name, and the calls beneath the writer, on POSIX.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/sendfile.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "platform/system.h"

namespace sampledump {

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

file_identity input_identity(const input_file& file) {
  return descriptor_identity(file.descriptor);
}
file_identity stdout_identity() { return descriptor_identity(fileno(stdout)); }

file_kind path_kind(const char* path) {
  struct stat status;
  if (lstat(path, &status) != 0) return file_kind::none;
  const bool link = S_ISLNK(status.st_mode);
  if (link && stat(path, &status) != 0)
    return errno == ENOENT ? file_kind::dangling : file_kind::other;
  if (S_ISREG(status.st_mode)) return link ? file_kind::link : file_kind::regular;
  if (S_ISDIR(status.st_mode)) return file_kind::directory;
  if (S_ISCHR(status.st_mode)) return file_kind::character_device;
  if (S_ISBLK(status.st_mode)) return file_kind::block_device;
  if (S_ISFIFO(status.st_mode)) return file_kind::fifo;
  if (S_ISSOCK(status.st_mode)) return file_kind::socket;
  return file_kind::other;
}

namespace system_calls {

bool is_separator(char c) { return c == '/'; }

// The interrupting signals, the actions they had before a handler was put in place, and the
// guarded file's path in a buffer of its own, which the handler can read.
static const int interrupting[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int interrupting_count = sizeof interrupting / sizeof interrupting[0];
static struct sigaction previous[interrupting_count];
static bool replaced[interrupting_count];
static char guarded_path[4096];
static volatile sig_atomic_t guarding = 0;

extern "C" void remove_guarded_file(int signal) {
  if (guarding) unlink(guarded_path);
  guarding = 0;
  // The default action, then the signal again: it is blocked until this handler returns, and
  // then ends the process as it would have without the handler.
  for (int i = 0; i < interrupting_count; ++i)
    if (interrupting[i] == signal) sigaction(signal, &previous[i], nullptr);
  raise(signal);
}

static sigset_t interrupting_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : interrupting) sigaddset(&set, signal);
  return set;
}

// A handler for each interrupting signal whose action is the default one: an ignored signal
// stays ignored, and one that its owner handles stays theirs.
static void install_handlers() {
  struct sigaction handler;
  std::memset(&handler, 0, sizeof handler);
  handler.sa_handler = remove_guarded_file;
  handler.sa_mask = interrupting_set();
  for (int i = 0; i < interrupting_count; ++i) {
    replaced[i] = false;
    if (sigaction(interrupting[i], nullptr, &previous[i]) != 0) continue;
    if ((previous[i].sa_flags & SA_SIGINFO) || previous[i].sa_handler != SIG_DFL) continue;
    replaced[i] = sigaction(interrupting[i], &handler, nullptr) == 0;
  }
}

int create_new(const char* path, bool guard) {
  // Read and write for everyone, less the umask, as any new file.
  if (!guard) return open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (std::strlen(path) >= sizeof guarded_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  // The signals wait while the file is made and its path noted, so that none finds a file
  // that its handler would not remove.
  const sigset_t held = interrupting_set();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &held, &before);
  install_handlers();
  const int descriptor = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  const int error = errno;
  if (descriptor >= 0) {
    std::memcpy(guarded_path, path, std::strlen(path) + 1);
    guarding = 1;
  } else {
    for (int i = 0; i < interrupting_count; ++i)
      if (replaced[i]) sigaction(interrupting[i], &previous[i], nullptr), replaced[i] = false;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = error;
  return descriptor;
}

void release_guard() {
  const sigset_t held = interrupting_set();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &held, &before);
  guarding = 0;
  for (int i = 0; i < interrupting_count; ++i)
    if (replaced[i]) sigaction(interrupting[i], &previous[i], nullptr), replaced[i] = false;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

std::ptrdiff_t write_some(int descriptor, const char* data, std::size_t size) {
  for (;;) {
    const std::ptrdiff_t put = write(descriptor, data, size);
    if (put >= 0 || errno != EINTR) return put;
  }
}

std::ptrdiff_t read_some(int descriptor, char* into, std::size_t capacity) {
  for (;;) {
    const std::ptrdiff_t got = read(descriptor, into, capacity);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// A file system that cannot flush a file (EINVAL: it keeps nothing to flush) is not a failure.
bool sync_descriptor(int descriptor) {
  while (fsync(descriptor) != 0) {
    if (errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP) return true;
    if (errno != EINTR) return false;
  }
  return true;
}

bool close_checked(int descriptor) { return close(descriptor) == 0; }
void close_quiet(int descriptor) { close(descriptor); }
bool remove_file(const char* path) { return unlink(path) == 0; }

// errno values that say a file system cannot do what was asked, rather than that it failed.
static bool unsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP ||
         error == EPERM;
}

move_result move_no_replace(const char* from, const char* to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return move_result::done;
  if (errno == EEXIST) return move_result::taken;
  if (!unsupported(errno)) return move_result::failed;
#endif
  // A hard link fails where the name is taken; the temporary's own name then goes.
  if (link(from, to) == 0) {
    unlink(from);
    return move_result::done;
  }
  if (errno == EEXIST) return move_result::taken;
  return unsupported(errno) ? move_result::unsupported : move_result::failed;
}

bool move_replace(const char* from, const char* to) { return std::rename(from, to) == 0; }

void sync_folder(const std::string& folder) {
  const int descriptor = open(folder.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return;
  sync_descriptor(descriptor);
  close(descriptor);
}

std::size_t name_max(const std::string& folder) {
  const long most = pathconf(folder.c_str(), _PC_NAME_MAX);
  return most > 0 ? static_cast<std::size_t>(most) : 0;
}

unsigned long process_id() { return static_cast<unsigned long>(getpid()); }

int copy_whole(int from, int to) {
  if (lseek(from, 0, SEEK_SET) != 0) return errno ? errno : EIO;
#ifdef __linux__
  // Speed: the system copies from its cache to the output, with no copy through this process.
  for (;;) {
    const ssize_t sent = sendfile(to, from, nullptr, std::size_t{1} << 30);
    if (sent > 0) continue;
    if (sent == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    break;  // an output sendfile cannot write to: copied below, from where it stopped
  }
#endif
  static char block[1 << 16];
  for (;;) {
    const std::ptrdiff_t got = read_some(from, block, sizeof block);
    if (got < 0) return errno ? errno : EIO;
    if (got == 0) return 0;
    for (std::ptrdiff_t done = 0; done < got;) {
      const std::ptrdiff_t put = write_some(to, block + done, static_cast<std::size_t>(got - done));
      if (put <= 0) return put < 0 && errno ? errno : EIO;
      done += put;
    }
  }
}

int nameless_temporary() {
  const char* folder = std::getenv("TMPDIR");
  std::string path = std::string(folder && *folder ? folder : "/tmp") + "/.sampledump-XXXXXX";
  const int descriptor = mkstemp(path.data());
  if (descriptor >= 0) unlink(path.c_str());
  return descriptor;
}

}  // namespace system_calls
}  // namespace sampledump
