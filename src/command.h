// The command: the argument, the file, the header, the messages and the exit status.
#pragma once

#include "line_sink.h"
#include "record/byte_stream.h"

namespace sampledump {

// Reads the four header bytes; true when they are "KM01".
bool accept_header(byte_stream& in);

// Checks the header, then decodes the records, reporting a read error for `path`.
// Returns the exit status: 0, or -1 after writing the failure's message.
int dump_recording(byte_stream& in, line_sink& out, const char* path);

// The whole run for a command line, writing to `out`; returns the exit status.
int run_command(int argc, const char* const* argv, line_sink& out);

// The program: run_command on standard output, then the check that it was all written.
int sampledump_main(int argc, const char* const* argv);

}  // namespace sampledump
