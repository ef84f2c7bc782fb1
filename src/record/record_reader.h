// The record readers: each moves one record's body into its destinations, field by field in
// layout order, and returns the stream's error indicator. They never test for the end of the
// file: a field whose bytes are missing is left as the primitives leave it.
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
inline int read_triple(byte_stream& in, std::int8_t& first, std::int8_t& second,
                       std::int8_t& third) {
  read_u8(in, first);
  read_u8(in, second);
  read_u8(in, third);
  return in.error;
}

// A record: time of day, scaled tick, three samples.
inline int read_A(byte_stream& in, std::uint8_t& hour, std::uint8_t& minute,
                  std::uint8_t& second, std::uint32_t& subsecond, std::int8_t& sample_0,
                  std::int8_t& sample_1, std::int8_t& sample_2) {
  read_u8(in, hour);
  read_u8(in, minute);
  read_u8(in, second);
  subsecond = scale_tick(read_be32(in));
  read_u8(in, sample_0);
  read_u8(in, sample_1);
  read_u8(in, sample_2);
  return in.error;
}

// The G, g, R and r readers are rare in recordings and live out of line, keeping the
// record loop small.

// G record: lead byte, two tenths, time of day, raw sub-second, two words, two longs.
int read_G(byte_stream& in, std::uint8_t& lead_0, float& tenths_1, float& tenths_2,
           std::uint8_t& hour, std::uint8_t& minute, std::uint8_t& second,
           std::uint32_t& subsecond, std::uint16_t& word_1, std::uint32_t& long_1,
           std::uint16_t& word_2, std::uint32_t& long_2);

// g record: the first 10 body bytes of a G record.
int read_g(byte_stream& in, std::uint8_t& lead_0, float& tenths_1, float& tenths_2,
           std::uint8_t& hour, std::uint8_t& minute, std::uint8_t& second,
           std::uint32_t& subsecond);

// R record: three lead bytes, time of day, raw sub-second, two words, two longs.
int read_R(byte_stream& in, std::uint8_t& lead_3, std::uint8_t& lead_2, std::uint8_t& lead_1,
           std::uint8_t& hour, std::uint8_t& minute, std::uint8_t& second,
           std::uint32_t& subsecond, std::uint16_t& word_1, std::uint32_t& long_1,
           std::uint16_t& word_2, std::uint32_t& long_2);

// r record: the first 8 body bytes of an R record.
int read_r(byte_stream& in, std::uint8_t& lead_3, std::uint8_t& lead_2, std::uint8_t& lead_1,
           std::uint8_t& hour, std::uint8_t& minute, std::uint8_t& second,
           std::uint32_t& subsecond);

}  // namespace sampledump
