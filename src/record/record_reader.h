// The record readers: each moves one record's body into its destinations, field by field in
// layout order, and returns the source's error indicator. They never test for the end of the
// file: a field whose bytes are missing is left as the primitives leave it.
//
// Each reader is written once over a `Source`: the byte stream, where every field checks for
// the end of the block, or a block cursor, which the record loop uses when the whole record is
// known to be in the block, so the same field-by-field code compiles down to plain loads.
#pragma once

#include <cstdint>

#include "byte_stream.h"
#include "decoder_state.h"
#include "format.h"
#include "read_primitives.h"

namespace sampledump {

// Scales an A record's tick to the four sub-second digits: ×10000 wrapping at 2^32, ÷65537.
constexpr std::uint32_t scale_tick(std::uint32_t tick) { return tick * 10000u / 65537u; }

// The least tick that scale_tick turns into `subsecond` (0 to 65534, as an A record's reader
// makes it): each is reached by some tick below 2^32 / 10000, where the scaling does not wrap.
constexpr std::uint32_t least_tick(std::uint32_t subsecond) {
  return static_cast<std::uint32_t>((std::uint64_t{subsecond} * 65537 + 9999) / 10000);
}

// Writes an A record's time fields, which read back as the decoder's time of day: hour,
// minute, second and the least tick, 7 bytes; returns the end.
constexpr unsigned char* write_A_time(const decoder_state& s, unsigned char* into) {
  const std::uint32_t tick = least_tick(s.subsecond);
  const unsigned char time[7] = {s.hour,
                                 s.minute,
                                 s.second,
                                 static_cast<unsigned char>(tick >> 24),
                                 static_cast<unsigned char>(tick >> 16),
                                 static_cast<unsigned char>(tick >> 8),
                                 static_cast<unsigned char>(tick)};
  for (const unsigned char byte : time) *into++ = byte;
  return into;
}

// Three one-byte fields: the samples of an a record or the offsets of a C record.
template <typename Source>
constexpr int read_triple(Source& in, std::int8_t& first, std::int8_t& second, std::int8_t& third) {
  read_u8(in, first);
  read_u8(in, second);
  read_u8(in, third);
  return stream_error(in);
}

// A record: time of day, scaled tick, three samples.
template <typename Source>
constexpr int read_A(Source& in, std::uint8_t& hour, std::uint8_t& minute, std::uint8_t& second,
                     std::uint32_t& subsecond, std::int8_t& sample_0, std::int8_t& sample_1,
                     std::int8_t& sample_2) {
  read_u8(in, hour);
  read_u8(in, minute);
  read_u8(in, second);
  subsecond = scale_tick(read_be32(in));
  read_u8(in, sample_0);
  read_u8(in, sample_1);
  read_u8(in, sample_2);
  return stream_error(in);
}

// A 16-bit field taken as signed, in tenths.
template <typename Source>
constexpr float read_tenths(Source& in) {
  return static_cast<float>(static_cast<std::int16_t>(read_be16(in))) / 10.0f;
}

// The words and longs that end both G and R records.
template <typename Source>
constexpr void read_words(Source& in, std::uint16_t& word_1, std::uint32_t& long_1,
                          std::uint16_t& word_2, std::uint32_t& long_2) {
  word_1 = read_be16(in);
  long_1 = read_be32(in);
  word_2 = read_be16(in);
  long_2 = read_be32(in);
}

// g record: the first 10 body bytes of a G record.
template <typename Source>
constexpr int read_g(Source& in, std::uint8_t& lead_0, float& tenths_1, float& tenths_2,
                     std::uint8_t& hour, std::uint8_t& minute, std::uint8_t& second,
                     std::uint32_t& subsecond) {
  read_u8(in, lead_0);
  tenths_1 = read_tenths(in);
  tenths_2 = read_tenths(in);
  read_u8(in, hour);
  read_u8(in, minute);
  read_u8(in, second);
  subsecond = read_be16(in);
  return stream_error(in);
}

// G record: lead byte, two tenths, time of day, raw sub-second, two words, two longs.
template <typename Source>
constexpr int read_G(Source& in, std::uint8_t& lead_0, float& tenths_1, float& tenths_2,
                     std::uint8_t& hour, std::uint8_t& minute, std::uint8_t& second,
                     std::uint32_t& subsecond, std::uint16_t& word_1, std::uint32_t& long_1,
                     std::uint16_t& word_2, std::uint32_t& long_2) {
  read_g(in, lead_0, tenths_1, tenths_2, hour, minute, second, subsecond);
  read_words(in, word_1, long_1, word_2, long_2);
  return stream_error(in);
}

// r record: the first 8 body bytes of an R record.
template <typename Source>
constexpr int read_r(Source& in, std::uint8_t& lead_3, std::uint8_t& lead_2, std::uint8_t& lead_1,
                     std::uint8_t& hour, std::uint8_t& minute, std::uint8_t& second,
                     std::uint32_t& subsecond) {
  read_u8(in, lead_3);
  read_u8(in, lead_2);
  read_u8(in, lead_1);
  read_u8(in, hour);
  read_u8(in, minute);
  read_u8(in, second);
  subsecond = read_be16(in);
  return stream_error(in);
}

// R record: three lead bytes, time of day, raw sub-second, two words, two longs.
template <typename Source>
constexpr int read_R(Source& in, std::uint8_t& lead_3, std::uint8_t& lead_2, std::uint8_t& lead_1,
                     std::uint8_t& hour, std::uint8_t& minute, std::uint8_t& second,
                     std::uint32_t& subsecond, std::uint16_t& word_1, std::uint32_t& long_1,
                     std::uint16_t& word_2, std::uint32_t& long_2) {
  read_r(in, lead_3, lead_2, lead_1, hour, minute, second, subsecond);
  read_words(in, word_1, long_1, word_2, long_2);
  return stream_error(in);
}

// Reads the body of a record of `kind` into the state fields it carries; returns the reader's
// status. A stray byte has no body. Speed: always inlined, because the record loop keeps the
// state in registers across records and a call here would spill and reload it; in a loop
// that size the compiler's own heuristics stop inlining it.
template <typename Source>
[[gnu::always_inline]] constexpr int read_record(Source& in, record_kind kind, decoder_state& s) {
  switch (kind) {
    case record_kind::timed_sample:
      return read_A(in, s.hour, s.minute, s.second, s.subsecond, s.sample[0], s.sample[1],
                    s.sample[2]);
    case record_kind::sample: return read_triple(in, s.sample[0], s.sample[1], s.sample[2]);
    case record_kind::offsets: return read_triple(in, s.offset[0], s.offset[1], s.offset[2]);
    case record_kind::tenths_long:
      return read_G(in, s.lead_bytes[0], s.tenths_1, s.tenths_2, s.hour, s.minute, s.second,
                    s.subsecond, s.word_1, s.long_1, s.word_2, s.long_2);
    case record_kind::tenths_short:
      return read_g(in, s.lead_bytes[0], s.tenths_1, s.tenths_2, s.hour, s.minute, s.second,
                    s.subsecond);
    case record_kind::words_long:
      return read_R(in, s.lead_bytes[3], s.lead_bytes[2], s.lead_bytes[1], s.hour, s.minute,
                    s.second, s.subsecond, s.word_1, s.long_1, s.word_2, s.long_2);
    case record_kind::words_short:
      return read_r(in, s.lead_bytes[3], s.lead_bytes[2], s.lead_bytes[1], s.hour, s.minute,
                    s.second, s.subsecond);
    case record_kind::stray: break;
  }
  return stream_error(in);
}

// True when every reader takes exactly its record's body from a block. The record loop reads
// whole records without bounds checks once `longest_record` bytes are in the block, so a
// reader that took more than the layout table says would read past the block's end; run at
// compile time, such a reader reads past this array and fails the build.
constexpr bool readers_match_layouts() {
  for (int tag = 0; tag < 256; ++tag) {
    const unsigned char block[longest_record] = {};
    block_cursor cursor{block};
    decoder_state state;
    read_record(cursor, record_kinds[tag], state);
    if (static_cast<std::size_t>(cursor.at - block) != body_length(tag & 0xFF)) return false;
  }
  return true;
}
static_assert(readers_match_layouts(), "a record reader disagrees with the layout table");

}  // namespace sampledump
