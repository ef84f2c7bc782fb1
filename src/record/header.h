// The file's header: the four bytes "KM01" that open every recording.
#pragma once

#include "byte_stream.h"

namespace sampledump {

// Reads the four header bytes; true when they are "KM01".
bool accept_header(byte_stream& in);

}  // namespace sampledump
