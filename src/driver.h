// The driver: the command line, the header check and the record loop.
#pragma once

#include "line_sink.h"
#include "record/byte_stream.h"
#include "record/decoder_state.h"

namespace sampledump {

// Reads records to the end of the stream, writing a line after each A and a record.
// Returns 0 at the end of the file, -1 when a read or a write failed; the line of a record
// whose read failed is not written.
int run_decoder(byte_stream& in, decoder_state& state, line_sink& out);

// Checks the header, then decodes the records, reporting a read error for `path`.
// Returns the exit status: 0, or -1 after writing the failure's message.
int dump_recording(byte_stream& in, line_sink& out, const char* path);

// The whole run for a command line, writing to `out`; returns the exit status.
int run_command(int argc, const char* const* argv, line_sink& out);

// The program: run_command on standard output, then the check that it was all written.
int sampledump_main(int argc, const char* const* argv);

}  // namespace sampledump
