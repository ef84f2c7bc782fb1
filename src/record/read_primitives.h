// Reading primitives: one field at a time, from the byte stream or from a block cursor.
//
// Inline because they run for every byte of the file. Over the byte stream each field checks
// the block's bounds and may call out to refill; over a block cursor, which the record loop
// uses once it knows the whole record is already in the block, a field is a plain load.
#pragma once

#include <cstdint>

#include "byte_stream.h"

namespace sampledump {

// Takes the next byte, if there is one.
inline bool next_byte(byte_stream& in, std::uint8_t& into) {
  if (in.pos == in.len && !refill(in)) return false;
  into = in.block[in.pos++];
  return true;
}

// Reads one byte into `into`; when no byte is left, `into` keeps its value.
inline void read_u8(byte_stream& in, std::uint8_t& into) { next_byte(in, into); }

// The same for a signed field: the byte's bits are its two's complement value.
inline void read_u8(byte_stream& in, std::int8_t& into) {
  std::uint8_t byte;
  if (next_byte(in, byte)) into = static_cast<std::int8_t>(byte);
}

// Reads `N` bytes as a big-endian number. When the end of the file cuts the field short, the
// bytes present are its most significant ones and the missing ones are zero.
template <int N>
inline std::uint32_t read_big_endian(byte_stream& in) {
  unsigned char bytes[N] = {};
  if (in.len - in.pos >= N) {
    for (int i = 0; i < N; ++i) bytes[i] = in.block[in.pos + i];
    in.pos += N;
  } else {
    read_bytes(in, bytes, N);
  }
  std::uint32_t value = 0;
  for (int i = 0; i < N; ++i) value = value << 8 | bytes[i];
  return value;
}

inline std::uint16_t read_be16(byte_stream& in) {
  return static_cast<std::uint16_t>(read_big_endian<2>(in));
}

inline std::uint32_t read_be32(byte_stream& in) { return read_big_endian<4>(in); }

// The stream's error indicator, which every reader returns.
inline int stream_error(const byte_stream& in) { return in.error; }

// The bytes of a record known to lie whole inside the current block: no bounds, no refill.
struct block_cursor {
  const unsigned char* at;
};

constexpr void read_u8(block_cursor& in, std::uint8_t& into) { into = *in.at++; }

constexpr void read_u8(block_cursor& in, std::int8_t& into) {
  into = static_cast<std::int8_t>(*in.at++);
}

constexpr std::uint16_t read_be16(block_cursor& in) {
  const unsigned char* p = in.at;
  in.at += 2;
  return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

constexpr std::uint32_t read_be32(block_cursor& in) {
  const unsigned char* p = in.at;
  in.at += 4;
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Reading from the block cannot fail: the read that filled it already succeeded.
constexpr int stream_error(const block_cursor&) { return 0; }

}  // namespace sampledump
