// The record loop: every record from the first after the header to the end of the stream.
#pragma once

#include "line_sink.h"
#include "record/byte_stream.h"
#include "record/decoder_state.h"

namespace sampledump {

// Reads records to the end of the stream, writing a line after each A and a record.
// Returns 0 at the end of the file, -1 when a read or a write failed; the line of a record
// whose read failed is not written.
int run_decoder(byte_stream& in, decoder_state& state, line_sink& out);

}  // namespace sampledump
