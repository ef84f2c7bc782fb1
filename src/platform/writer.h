// The one writer: every program that writes a file writes it through here. A file is written
// to a temporary beside its destination under a short name of its own, flushed to the disk,
// and committed under the destination's name once whole:
//
// - without leave to replace, the commit never replaces what is there, even what appeared
//   after the writing started (a hard link, or a rename that refuses to replace);
// - with leave (--force), it replaces a regular file alone; a directory, a device, a FIFO or
//   a socket is refused and left as it is, named directly or through a symbolic link, and so
//   is a symbolic link itself (replacing it would not write where it leads);
// - the folder is flushed after the commit, where the platform allows;
// - a failure removes the temporary, and an interrupting signal does too: while a temporary
//   exists, and only then, a handler is in place for each interrupting signal that has its
//   default action (none for one that is ignored or handled by its owner), and the previous
//   action is put back after. A caller that owns its signals (Python) asks for none.
//
// Standard output is written straight, or held back until the whole is known to be good (in
// memory up to a bound, then in a temporary that has no name), and then written at once.
#pragma once

#include <cstddef>
#include <string>

#include "platform/memory.h"

namespace sampledump {

// How an output may meet what is under its name, and whether a signal may remove it.
struct write_options {
  bool force = false;   // a regular file under the name may be replaced
  bool signals = true;  // handlers remove the temporary on an interrupting signal
  // What the refusal of an existing file names as the way to replace it.
  const char* force_hint = "--force";
};

// Why a writer's call failed.
enum class write_refusal {
  none,
  exists,        // the name is taken and may not be replaced: nothing written
  not_replaced,  // the name holds what is never replaced (a directory, a device...)
  failed,        // a system call failed: the message says which and why
};

// Standard output's bytes held back: a block of memory, then a temporary without a name.
struct held_bytes {
  memory_block memory;
  std::size_t used = 0;
  int spill = -1;  // the nameless temporary, once the memory's bound is reached
};

// A file being written: a temporary renamed to its destination once whole, or standard output.
struct output_file {
  int descriptor = -1;
  std::string destination;  // empty for standard output
  std::string temporary;    // the temporary's path while it exists
  write_options options;
  bool hold = false;               // standard output held back until commit_output
  unsigned long long written = 0;  // bytes written to the temporary
  held_bytes held;
  // What went wrong, after a call that returned false: the kind, and a message that names
  // the file ("out.km01: exists; --force replaces it").
  write_refusal refusal = write_refusal::none;
  std::string message;
  std::string what;  // the message without the file's name, for a caller that shows the name
  int error = 0;     // the error number of a failed system call, or 0
};

// The most standard output holds back in memory before it goes on in a temporary: little, so
// that a cut's memory stays small whatever the size of its piece.
inline constexpr std::size_t held_in_memory = std::size_t{1} << 20;

// Whether `destination` may be written under `options`, without writing anything: false, with
// the refusal and message set, when the name is taken and may not be replaced, when it holds
// what is never replaced, or when the name is longer than its folder takes.
bool check_destination(output_file& file, const std::string& destination,
                       const write_options& options);

// Checks the destination, then creates the temporary beside it; false with the refusal and
// message set when either fails.
bool create_output(output_file& file, const std::string& destination, const write_options& options);

// Standard output, in binary mode; `hold` holds every byte back until commit_output.
void open_stdout_output(output_file& file, bool hold);

// Writes all of `size` bytes to the output_file `context` points to; returns 0, or the error
// number of the failed write. Fits write_fn.
int write_output(void* context, const char* data, std::size_t size);

// Flushes the temporary to the disk, closes it and gives it the destination's name, under the
// rules above, then flushes the folder unless `sync_folder` is false (a caller that commits
// many files in one folder flushes it once, with sync_folder_of). For standard output, writes
// what was held back. False, with the refusal and message set and the temporary removed, when
// any of that fails.
bool commit_output(output_file& file, bool sync_folder = true);

// Closes the temporary and removes it; for standard output, drops what was held back.
void discard_output(output_file& file);

// Flushes the folder that holds `path` to the disk, where the platform allows.
void sync_folder_of(const std::string& path);

// Removes the file at `path`; false, with errno set, when it cannot.
bool remove_path(const std::string& path);

}  // namespace sampledump
