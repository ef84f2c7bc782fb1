// The input byte stream: large block reads from a byte source, handed out a field at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sampledump {

// Fills up to `capacity` bytes at `into`; returns the count, 0 at the end of the data, or -1
// on a read error. A plain function pointer keeps the seam open for tests and the fuzzer.
using read_fn = std::ptrdiff_t (*)(void* context, unsigned char* into, std::size_t capacity);

// True when a read would return at once, without waiting for data to arrive.
using ready_fn = bool (*)(void* context);

// `ready` may be null: a source that never makes a reader wait, such as a regular file or
// memory, or one that cannot tell; the stream then goes by the size of the last read alone.
struct byte_source {
  read_fn read = nullptr;
  void* context = nullptr;
  ready_fn ready = nullptr;
};

// 128 KiB: few enough system calls that reading costs nothing beside decoding.
inline constexpr std::size_t stream_block_size = 128 * 1024;

// Behaves as a standard buffered stream does for the readers: `eof` is set only by a read
// that finds no more data, `error` by a read that fails. Both stay set, and once either is
// set no further data is read, so a record cut short reads nothing after the cut. A read may
// return fewer bytes than the block holds (a pipe or a terminal gives what has arrived); the
// readers then take the rest of a field or record from the next read, as if it had come whole.
struct byte_stream {
  byte_source source;
  std::uint64_t offset = 0;  // where the block starts in the file: counted once a block
  std::size_t pos = 0;
  std::size_t len = 0;
  bool eof = false;
  bool error = false;
  bool short_read = false;  // the last read gave less than a block: the next one may wait
  unsigned char block[stream_block_size];
};

// Bytes in memory as a source: each read copies the next of them, up to the last.
struct memory_bytes {
  const unsigned char* at = nullptr;
  std::size_t left = 0;
};
byte_source memory_bytes_source(memory_bytes& bytes);

// Starts a stream over a source whose first byte lies at `offset` in the file: 0, or a record
// boundary that an earlier run noted, to go on from there with the decoder's state of then.
void open_stream(byte_stream& in, byte_source source, std::uint64_t offset = 0);

// Reads the next block; false, with `eof` or `error` set, when none comes.
bool refill(byte_stream& in);

// Copies up to `count` bytes; returns how many there were.
std::size_t read_bytes(byte_stream& in, unsigned char* into, std::size_t count);

// Where the next byte lies in the file; after the end, the file's size.
inline std::uint64_t stream_offset(const byte_stream& in) { return in.offset + in.pos; }

// True when the next read may have to wait for its data: the last read was short, or the
// source says nothing is ready. False once the stream has ended, when no read follows.
inline bool read_may_wait(const byte_stream& in) {
  if (in.eof || in.error) return false;
  return in.short_read || (in.source.ready && !in.source.ready(in.source.context));
}

}  // namespace sampledump
