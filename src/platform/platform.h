// The platform layer: everything sampledump asks of the operating system. Reading a file,
// telling whether a read would wait, writing standard output, pipe buffers and large blocks
// of memory, for POSIX and Windows alike; the rest of the code holds no platform call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "record/byte_stream.h"

namespace sampledump {

// A file opened for reading with the platform's own calls, in binary mode and without a buffer
// of its own: the byte stream's block is the only one.
struct input_file {
  int descriptor = -1;
  ready_fn ready = nullptr;  // how to tell whether a read would wait; none for a regular file
};

// Opens `path` for reading; false when it cannot be opened, with errno saying why.
bool open_input(input_file& file, const char* path);

// Opens standard input for reading as open_input opens a file, in binary mode, through a
// descriptor of its own, so that closing it leaves standard input open; false with errno set.
bool open_standard_input(input_file& file);

// Closes a file that open_input or open_standard_input opened.
void close_input(input_file& file);

// A source over an open file: each read takes what the file has ready, up to the capacity.
byte_source file_source(input_file& file);

// Writes to standard output through stdio, so the platform's text line end still applies.
// Returns 0, or the error number of the failed write. Fits write_fn.
int write_stdout(void* context, const char* data, std::size_t size);

// Readies standard output for write_stdout, which hands over whole blocks: no stdio buffer,
// and a larger pipe buffer where the platform allows it.
void prepare_stdout();

// Readies standard input for reading in whole blocks the same way.
void prepare_stdin();

// A block of memory for a large array that grows and is then handed over whole.
struct memory_block {
  void* data = nullptr;
  std::size_t bytes = 0;
};

// Gives the block room for `bytes` bytes (at least one), keeping what it holds; it may move.
// Returns false, leaving the block as it was, when there is no memory.
bool resize_block(memory_block& block, std::size_t bytes);

// Returns the block's memory to the system and empties it.
void free_block(memory_block& block);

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

// True when there is anything at `path`, a symbolic link that leads nowhere included.
bool path_exists(const char* path);

// A file being written with the platform's own calls: a new temporary beside its destination,
// renamed over the destination once whole, or standard output.
struct output_file {
  int descriptor = -1;
  std::string temporary;  // the temporary's path; empty for standard output
};

// Creates a new, empty temporary file in the folder of `destination`; false, with errno set,
// when it cannot. Until it is renamed or discarded, an interrupting signal removes it.
bool create_temporary(output_file& file, const std::string& destination);

// Standard output, switched to binary mode where the platform has a text mode.
void open_stdout_output(output_file& file);

// Writes all of `size` bytes to the output_file `context` points to; returns 0, or the error
// number of the failed write. Fits write_fn.
int write_output(void* context, const char* data, std::size_t size);

// Closes the temporary and renames it to `destination`, replacing what is there; false, with
// errno set and the temporary removed, when either fails. For standard output, does nothing.
bool commit_output(output_file& file, const std::string& destination);

// Closes the temporary and removes it.
void discard_output(output_file& file);

}  // namespace sampledump
