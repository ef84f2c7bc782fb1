// The record readers: each moves one record's body into its destinations, field by field in
// layout order, and returns the source's error indicator. They never test for the end of the
// file: a field whose bytes are missing is left as the primitives leave it.
//
// Each reader is written once over a `Source`: the byte stream, where every field checks for
// the end of the block, or a block cursor, which the record loop uses when the whole record is
// known to be in the block, so the same field-by-field code compiles down to plain loads.
#pragma once

#include <cstdint>

#include "record/byte_stream.h"
#include "record/decoder_state.h"
#include "record/format.h"
#include "record/read_primitives.h"

namespace sampledump {

// Scales an A record's tick to the four sub-second digits: ×10000 wrapping at 2^32, ÷65537.
constexpr std::uint32_t scale_tick(std::uint32_t tick) { return tick * 10000u / 65537u; }

// Three one-byte fields: the samples of an a record or the offsets of a C record.
template <typename Source>
inline int read_triple(Source& in, std::int8_t& first, std::int8_t& second,
                       std::int8_t& third) {
  read_u8(in, first);
  read_u8(in, second);
  read_u8(in, third);
  return stream_error(in);
}

// A record: time of day, scaled tick, three samples.
template <typename Source>
inline int read_A(Source& in, std::uint8_t& hour, std::uint8_t& minute, std::uint8_t& second,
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
inline float read_tenths(Source& in) {
  return static_cast<float>(static_cast<std::int16_t>(read_be16(in))) / 10.0f;
}

// The words and longs that end both G and R records.
template <typename Source>
inline void read_words(Source& in, std::uint16_t& word_1, std::uint32_t& long_1,
                       std::uint16_t& word_2, std::uint32_t& long_2) {
  word_1 = read_be16(in);
  long_1 = read_be32(in);
  word_2 = read_be16(in);
  long_2 = read_be32(in);
}

// g record: the first 10 body bytes of a G record.
template <typename Source>
inline int read_g(Source& in, std::uint8_t& lead_0, float& tenths_1, float& tenths_2,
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
inline int read_G(Source& in, std::uint8_t& lead_0, float& tenths_1, float& tenths_2,
                  std::uint8_t& hour, std::uint8_t& minute, std::uint8_t& second,
                  std::uint32_t& subsecond, std::uint16_t& word_1, std::uint32_t& long_1,
                  std::uint16_t& word_2, std::uint32_t& long_2) {
  read_g(in, lead_0, tenths_1, tenths_2, hour, minute, second, subsecond);
  read_words(in, word_1, long_1, word_2, long_2);
  return stream_error(in);
}

// r record: the first 8 body bytes of an R record.
template <typename Source>
inline int read_r(Source& in, std::uint8_t& lead_3, std::uint8_t& lead_2, std::uint8_t& lead_1,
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
inline int read_R(Source& in, std::uint8_t& lead_3, std::uint8_t& lead_2, std::uint8_t& lead_1,
                  std::uint8_t& hour, std::uint8_t& minute, std::uint8_t& second,
                  std::uint32_t& subsecond, std::uint16_t& word_1, std::uint32_t& long_1,
                  std::uint16_t& word_2, std::uint32_t& long_2) {
  read_r(in, lead_3, lead_2, lead_1, hour, minute, second, subsecond);
  read_words(in, word_1, long_1, word_2, long_2);
  return stream_error(in);
}

}  // namespace sampledump
