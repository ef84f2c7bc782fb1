// Input and the standard streams: a file opened for reading, the source over it, and standard
// input and output readied for whole blocks.
#pragma once

#include <cstddef>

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
