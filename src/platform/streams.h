// Input and the standard streams: a file opened for reading, the source over it, and standard
// input and output readied for whole blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "record/byte_stream.h"

namespace sampledump {

// A file opened for reading with the platform's own calls, in binary mode and without a buffer
// of its own: the byte stream's block is the only one.
struct input_file {
  int descriptor = -1;
  ready_fn ready = nullptr;     // how to tell whether a read would wait; none for a regular file
  bool standard_input = false;  // read as it comes, even where it is a regular file
  // Windows: a handle of the file's own for reads at an offset, whose file position moves
  // apart from the descriptor's (a read at an offset there moves the position it reads
  // through); unused elsewhere.
  void* at_offset = nullptr;
};

// Opens `path` for reading; false when it cannot be opened, with errno saying why.
bool open_input(input_file& file, const char* path);

// Opens standard input for reading as open_input opens a file, in binary mode, through a
// descriptor of its own, so that closing it leaves standard input open; false with errno set.
bool open_standard_input(input_file& file);

// Opens the input a program's command line names: standard input for "-", as every program
// of the family but sampledump takes it, else the file at `path`.
inline bool open_input_argument(input_file& file, const char* path) {
  return path[0] == '-' && path[1] == '\0' ? open_standard_input(file) : open_input(file, path);
}

// Closes a file that open_input or open_standard_input opened.
void close_input(input_file& file);

// A source over an open file: each read takes what the file has ready, up to the capacity.
byte_source file_source(input_file& file);

// The size in bytes of the regular file an open input reads; -1 for a pipe, a terminal, a
// device, or what cannot be looked at.
long long input_size(const input_file& file);

// Reads up to `count` bytes at `offset` of an open regular file, leaving the file's own position
// as it is, so that threads may read one file at once; returns the count, 0 at the end, or -1.
std::ptrdiff_t read_input_at(const input_file& file, std::uint64_t offset, unsigned char* into,
                             std::size_t count);

// The bytes `at` to `end` of an open regular file, read with read_input_at.
struct input_range {
  const input_file* file = nullptr;
  std::uint64_t at = 0;
  std::uint64_t end = 0;
};

// A source over a range of a file; it ends at the range's end.
byte_source range_source(input_range& range);

// Writes to standard output through stdio, so the platform's text line end still applies.
// Returns 0, or the error number of the failed write. Fits write_fn.
int write_stdout(void* context, const char* data, std::size_t size);

// Readies standard output for write_stdout, which hands over whole blocks: no stdio buffer,
// and a larger pipe buffer where the platform allows it.
void prepare_stdout();

// Readies standard input for reading in whole blocks the same way.
void prepare_stdin();

// Standard output's descriptor, switched to binary mode where the platform has a text mode,
// with stdio's buffer flushed first: for bytes written whole, not lines.
int binary_stdout();

}  // namespace sampledump
