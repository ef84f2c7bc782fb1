// Files by name: which file a name or an open file is, and what kind of thing a name holds.
#pragma once

#include <cstdint>

#include "platform/streams.h"

namespace sampledump {

// What tells two names of one file from two files: the device and the file's number on it
// (POSIX's st_dev and st_ino, Windows' volume serial number and file index). A file reached
// through a symbolic link or a hard link has the identity of the file itself.
struct file_identity {
  bool known = false;
  std::uint64_t device = 0;
  std::uint64_t number = 0;
};

inline bool same_file(const file_identity& a, const file_identity& b) {
  return a.known && b.known && a.device == b.device && a.number == b.number;
}

// The file that `path` names, through symbolic links; unknown when there is none.
file_identity path_identity(const char* path);

// The file an open input reads, and the one standard output writes to.
file_identity input_identity(const input_file& file);
file_identity stdout_identity();

// What a name holds, symbolic links followed: a link that leads to a regular file is a link
// of its own kind, as replacing it would replace the link and not what it leads to.
enum class file_kind {
  none,      // nothing: the name is free
  regular,   // a regular file
  link,      // a symbolic link to a regular file
  dangling,  // a symbolic link that leads nowhere
  directory,
  character_device,
  block_device,
  fifo,
  socket,
  other,  // anything else the platform has, or what cannot be looked at
};

file_kind path_kind(const char* path);

// "a directory", "a FIFO", ...: the kind as a message names it.
const char* kind_name(file_kind kind);

// True when there is anything at `path`, a symbolic link that leads nowhere included.
inline bool path_exists(const char* path) { return path_kind(path) != file_kind::none; }

}  // namespace sampledump
