/*
 * Reads the bodies of G, g, R and r records from the byte stream, field by field. The readers for
 * the long kinds run the short kind's reader first, then take the 12 bytes that both long kinds
 * end with. Each field moves the stream on, so the order of statements is the record layout.
 */
#include "record/record_reader.h"

namespace sampledump {

// A 16-bit field taken as signed, in tenths.
static float read_tenths(byte_stream& in) {
  // The cast to int16 must come before the division: bytes FF 85 read as 65413, become -123 and
  // give -12.3.
  return static_cast<float>(static_cast<std::int16_t>(read_be16(in))) / 10.0f;
}

// The words and longs that end both G and R records.
static void read_words(byte_stream& in, std::uint16_t& word_1, std::uint32_t& long_1,
                       std::uint16_t& word_2, std::uint32_t& long_2) {
  word_1 = read_be16(in);
  long_1 = read_be32(in);
  word_2 = read_be16(in);
  long_2 = read_be32(in);
}

int read_g(byte_stream& in, std::uint8_t& lead_0, float& tenths_1, float& tenths_2,
           std::uint8_t& hour, std::uint8_t& minute, std::uint8_t& second,
           std::uint32_t& subsecond) {
  read_u8(in, lead_0);
  tenths_1 = read_tenths(in);
  tenths_2 = read_tenths(in);
  read_u8(in, hour);
  read_u8(in, minute);
  read_u8(in, second);
  // Stored unscaled, 0 to 65535, unlike an A record's tick.
  subsecond = read_be16(in);
  return in.error;
}

int read_G(byte_stream& in, std::uint8_t& lead_0, float& tenths_1, float& tenths_2,
           std::uint8_t& hour, std::uint8_t& minute, std::uint8_t& second,
           std::uint32_t& subsecond, std::uint16_t& word_1, std::uint32_t& long_1,
           std::uint16_t& word_2, std::uint32_t& long_2) {
  // The status is dropped here because in.error is read again after the last field.
  read_g(in, lead_0, tenths_1, tenths_2, hour, minute, second, subsecond);
  read_words(in, word_1, long_1, word_2, long_2);
  return in.error;
}

int read_r(byte_stream& in, std::uint8_t& lead_3, std::uint8_t& lead_2, std::uint8_t& lead_1,
           std::uint8_t& hour, std::uint8_t& minute, std::uint8_t& second,
           std::uint32_t& subsecond) {
  // When the file ends early, a byte field keeps its earlier value, but subsecond is still
  // overwritten, with zeros for missing bytes.
  read_u8(in, lead_3);
  read_u8(in, lead_2);
  read_u8(in, lead_1);
  read_u8(in, hour);
  read_u8(in, minute);
  read_u8(in, second);
  subsecond = read_be16(in);
  return in.error;
}

int read_R(byte_stream& in, std::uint8_t& lead_3, std::uint8_t& lead_2, std::uint8_t& lead_1,
           std::uint8_t& hour, std::uint8_t& minute, std::uint8_t& second,
           std::uint32_t& subsecond, std::uint16_t& word_1, std::uint32_t& long_1,
           std::uint16_t& word_2, std::uint32_t& long_2) {
  read_r(in, lead_3, lead_2, lead_1, hour, minute, second, subsecond);
  read_words(in, word_1, long_1, word_2, long_2);
  return in.error;
}

}  // namespace sampledump
