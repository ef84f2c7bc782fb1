/*
 * Consumes the header, leaving the stream at the first tag; a shorter file fails on the count,
 * before memcmp runs.
 */
#include "record/header.h"

#include <cstring>

#include "record/format.h"
#include "record/read_primitives.h"

namespace sampledump {

bool accept_header(byte_stream& in) {
  unsigned char header[sizeof header_magic];
  return read_bytes(in, header, sizeof header) == sizeof header &&
         std::memcmp(header, header_magic, sizeof header) == 0;
}

}  // namespace sampledump
