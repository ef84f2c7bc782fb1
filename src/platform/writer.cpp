// The one writer (writer.h): its rules, over the platform's calls (system.h).
#include "platform/writer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/streams.h"
#include "platform/system.h"
#include "platform/writeback.h"

namespace sampledump {

namespace sys = system_calls;

// The reason for a failed call, or a general one when it left none.
static std::string reason(int error) { return error ? std::strerror(error) : "unknown error"; }

static bool fail(output_file& file, write_refusal refusal, const std::string& message,
                 int error = 0) {
  file.refusal = refusal;
  file.what = message;
  file.message =
      file.destination.empty() ? "standard output: " + message : file.destination + ": " + message;
  file.error = error;
  return false;
}

static bool failed_call(output_file& file, const char* what, int error) {
  return fail(file, write_refusal::failed, std::string(what) + ": " + reason(error), error);
}

// The folder a path lies in, "." for a bare name; and the name in it.
static std::size_t name_start(const std::string& path) {
  std::size_t start = path.size();
  while (start > 0 && !sys::is_separator(path[start - 1])) --start;
  return start;
}

static std::string folder_of(const std::string& path) {
  const std::size_t start = name_start(path);
  if (start == 0) return ".";
  return start == 1 ? path.substr(0, 1) : path.substr(0, start - 1);
}

// Refuses what is under the name: anything without leave to replace, and with it anything
// but a regular file.
static bool check_kind(output_file& file) {
  const file_kind kind = path_kind(file.destination.c_str());
  if (kind == file_kind::none) return true;
  if (kind == file_kind::link)
    return fail(file, write_refusal::not_replaced,
                "is a symbolic link, which is never replaced: name the file it leads to");
  if (kind != file_kind::regular)
    return fail(file, write_refusal::not_replaced,
                std::string("is ") + kind_name(kind) + ", which is never replaced");
  if (!file.options.force)
    return fail(file, write_refusal::exists,
                std::string("exists; ") + file.options.force_hint + " replaces it", EEXIST);
  return true;
}

bool check_destination(output_file& file, const std::string& destination,
                       const write_options& options) {
  file.destination = destination;
  file.options = options;
  file.refusal = write_refusal::none;
  file.message.clear();
  file.error = 0;
  if (!check_kind(file)) return false;
  const std::size_t most = sys::name_max(folder_of(destination));
  if (most && destination.size() - name_start(destination) > most)
    return failed_call(file, "cannot write", ENAMETOOLONG);
  return true;
}

// ".sampledump-1f2e-3": short, so that it fits beside any name the folder takes; starting
// with a dot, so that no glob of the outputs' names picks it up.
static std::string temporary_name(const std::string& destination, unsigned long made) {
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  const auto base36 = [](unsigned long n) {
    std::string text;
    do text.insert(text.begin(), digits[n % 36]);
    while (n /= 36);
    return text;
  };
  return destination.substr(0, name_start(destination)) + ".sampledump-" +
         base36(sys::process_id()) + "-" + base36(made);
}

bool create_output(output_file& file, const std::string& destination,
                   const write_options& options) {
  if (!check_destination(file, destination, options)) return false;
  static std::atomic<unsigned long> made{0};
  for (int tries = 0; tries < 100; ++tries) {
    file.temporary = temporary_name(destination, made++);
    file.descriptor = sys::create_new(file.temporary.c_str(), options.signals);
    if (file.descriptor >= 0) return true;
    if (errno != EEXIST) break;
  }
  const int error = errno;
  file.temporary.clear();
  return failed_call(file, "cannot write", error);
}

void open_stdout_output(output_file& file, bool hold) {
  file = output_file{};
  file.descriptor = binary_stdout();
  file.hold = hold;
}

// Writes all of the bytes to a descriptor; 0, or the error number.
static int write_all(int descriptor, const char* data, std::size_t size) {
  while (size) {
    const std::ptrdiff_t put = sys::write_some(descriptor, data, size);
    if (put <= 0) return put < 0 && errno ? errno : EIO;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return 0;
}

// Holds bytes back: in memory up to held_in_memory, then in a nameless temporary.
static int hold_bytes(held_bytes& held, const char* data, std::size_t size) {
  if (held.spill < 0 && held.used + size <= held_in_memory) {
    if (held.used + size > held.memory.bytes &&
        !resize_block(held.memory,
                      std::max({held.used + size, 2 * held.memory.bytes, std::size_t{1} << 20})))
      return ENOMEM;
    if (size) std::memcpy(static_cast<char*>(held.memory.data) + held.used, data, size);
    held.used += size;
    return 0;
  }
  if (held.spill < 0 && (held.spill = sys::nameless_temporary()) < 0) return errno ? errno : EIO;
  return write_all(held.spill, data, size);
}

int write_output(void* context, const char* data, std::size_t size) {
  auto& file = *static_cast<output_file*>(context);
  if (file.hold) return hold_bytes(file.held, data, size);
  if (const int error = write_all(file.descriptor, data, size)) return error;
  // Speed: the disk takes the bytes while the rest is written, not all at the commit's flush.
  if (!file.temporary.empty()) start_writeback(file.descriptor, file.written, size);
  file.written += size;
  return 0;
}

static void drop_held(held_bytes& held) {
  free_block(held.memory);
  held.used = 0;
  if (held.spill >= 0) sys::close_quiet(held.spill);
  held.spill = -1;
}

// Writes what standard output held back, the memory's bytes and then the temporary's.
static int write_held(output_file& file) {
  held_bytes& held = file.held;
  if (int error = write_all(file.descriptor, static_cast<const char*>(held.memory.data), held.used))
    return error;
  return held.spill < 0 ? 0 : sys::copy_whole(held.spill, file.descriptor);
}

// The temporary is gone or renamed: no handler needs it now.
static void forget_temporary(output_file& file) {
  if (file.options.signals) sys::release_guard();
  file.temporary.clear();
}

// Gives the flushed, closed temporary the destination's name.
static bool move_into_place(output_file& file) {
  const char* from = file.temporary.c_str();
  const char* to = file.destination.c_str();
  // With leave to replace, what is there is looked at again just before: it may have changed
  // since the start. A name that is still free is taken as without leave.
  if (file.options.force && !check_kind(file)) return false;
  if (file.options.force && path_kind(to) == file_kind::regular) {
    if (sys::move_replace(from, to)) return true;
    return failed_call(file, "cannot write", errno);
  }
  switch (sys::move_no_replace(from, to)) {
    case sys::move_result::done: return true;
    case sys::move_result::taken:
      // Something took the name while the file was written.
      if (file.options.force) return move_into_place(file);
      return fail(file, write_refusal::exists,
                  std::string("exists; ") + file.options.force_hint + " replaces it", EEXIST);
    case sys::move_result::unsupported:
      // A file system with neither: the name is looked at, then taken, the one way left.
      if (path_kind(to) != file_kind::none) return check_kind(file) && move_into_place(file);
      if (sys::move_replace(from, to)) return true;
      [[fallthrough]];
    case sys::move_result::failed: break;
  }
  return failed_call(file, "cannot write", errno);
}

bool commit_output(output_file& file, bool sync_folder) {
  if (file.destination.empty()) {
    if (!file.hold) return true;
    const int error = write_held(file);
    drop_held(file.held);
    file.hold = false;
    return error ? failed_call(file, "write error", error) : true;
  }
  const int descriptor = file.descriptor;
  file.descriptor = -1;
  if (!sys::sync_descriptor(descriptor)) {
    const int error = errno;
    sys::close_quiet(descriptor);
    discard_output(file);
    return failed_call(file, "write error", error);
  }
  if (!sys::close_checked(descriptor)) {
    const int error = errno;
    discard_output(file);
    return failed_call(file, "write error", error);
  }
  if (!move_into_place(file)) {
    const std::string message = file.message;
    const std::string what = file.what;
    const write_refusal refusal = file.refusal;
    const int error = file.error;
    discard_output(file);
    file.message = message;
    file.what = what;
    file.refusal = refusal;
    file.error = error;
    return false;
  }
  forget_temporary(file);
  if (sync_folder) sys::sync_folder(folder_of(file.destination));
  return true;
}

void discard_output(output_file& file) {
  if (file.destination.empty()) {
    drop_held(file.held);
    return;
  }
  if (file.descriptor >= 0) sys::close_quiet(file.descriptor);
  file.descriptor = -1;
  if (file.temporary.empty()) return;
  sys::remove_file(file.temporary.c_str());
  forget_temporary(file);
}

void sync_folder_of(const std::string& path) { sys::sync_folder(folder_of(path)); }

bool remove_path(const std::string& path) { return sys::remove_file(path.c_str()); }

const char* kind_name(file_kind kind) {
  switch (kind) {
    case file_kind::none: return "nothing";
    case file_kind::regular: return "a regular file";
    case file_kind::link: return "a symbolic link";
    case file_kind::dangling: return "a symbolic link that leads nowhere";
    case file_kind::directory: return "a directory";
    case file_kind::character_device: return "a character device";
    case file_kind::block_device: return "a block device";
    case file_kind::fifo: return "a FIFO";
    case file_kind::socket: return "a socket";
    case file_kind::other: return "not a regular file";
  }
  return "not a regular file";
}

}  // namespace sampledump
