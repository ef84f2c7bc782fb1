// The platform layer: everything sampledump asks of the operating system. Reading a file,
// telling whether a read would wait, writing standard output, pipe buffers and large blocks
// of memory, for POSIX and Windows alike; the rest of the code holds no platform call.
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

// Closes a file that open_input opened.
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

}  // namespace sampledump
