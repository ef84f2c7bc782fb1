// The input byte stream: large block reads from a byte source, handed out a field at a time.
#pragma once

#include <cstddef>
#include <cstdio>

namespace sampledump {

// Fills up to `capacity` bytes at `into`; returns the count, 0 at the end of the data, or -1
// on a read error. A plain function pointer keeps the seam open for tests and the fuzzer.
using read_fn = std::ptrdiff_t (*)(void* context, unsigned char* into, std::size_t capacity);

struct byte_source {
  read_fn read = nullptr;
  void* context = nullptr;
};

// 128 KiB: few enough system calls that reading costs nothing beside decoding.
inline constexpr std::size_t stream_block_size = 128 * 1024;

// Behaves as a standard buffered stream does for the readers: `eof` is set only by a read
// that finds no more data, `error` by a read that fails. Both stay set, and once either is
// set no further data is read, so a record cut short reads nothing after the cut.
struct byte_stream {
  byte_source source;
  std::size_t pos = 0;
  std::size_t len = 0;
  bool eof = false;
  bool error = false;
  unsigned char block[stream_block_size];
};

// Starts a stream over a source.
void open_stream(byte_stream& in, byte_source source);

// Reads the next block; false, with `eof` or `error` set, when none comes.
bool refill(byte_stream& in);

// Copies up to `count` bytes; returns how many there were.
std::size_t read_bytes(byte_stream& in, unsigned char* into, std::size_t count);

// A source over a file opened with mode "rb".
byte_source file_source(std::FILE* file);

}  // namespace sampledump
