// The record loop: every record from the first after the header to the end of the stream.
#pragma once

#include "line_sink.h"
#include "record/byte_stream.h"
#include "record/decoder_state.h"
#include "sample_row.h"

namespace sampledump {

// Reads records to the end of the stream, writing a line after each A and a record.
// Returns 0 at the end of the file, -1 when a read or a write failed; the line of a record
// whose read failed is not written.
int run_decoder(byte_stream& in, decoder_state& state, line_sink& out);

// Reads records until `out` is full or the stream ends, adding a row after each A and a
// record; `out.len` must be below `out.capacity`. Returns 0, or -1 when a read failed (the
// row of a record whose read failed is not added). The stream has ended when `in.eof` is set;
// otherwise the buffer is full, and a later call with room in it goes on from the same record.
int fill_rows(byte_stream& in, decoder_state& state, row_sink& out);

}  // namespace sampledump
