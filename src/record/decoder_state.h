// The decoder's current values, carried from record to record for the whole run.
#pragma once

#include <cstdint>

namespace sampledump {

// Each record overwrites the fields it carries and leaves the rest. Everything starts at zero,
// so lines before the first C record show the raw samples.
struct decoder_state {
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint32_t subsecond = 0;  // A: scaled to 0..65534; G, g, R, r: the raw 16-bit value
  std::int8_t sample[3] = {0, 0, 0};
  std::int8_t offset[3] = {0, 0, 0};
  // Read past but never printed.
  std::uint8_t lead_bytes[4] = {0, 0, 0, 0};
  float tenths_1 = 0;
  float tenths_2 = 0;
  std::uint16_t word_1 = 0;
  std::uint16_t word_2 = 0;
  std::uint32_t long_1 = 0;
  std::uint32_t long_2 = 0;
};

}  // namespace sampledump
