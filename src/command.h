// The command: the argument, the file, the header, the messages and the exit status.
#pragma once

#include "record/byte_stream.h"
#include "record/header.h"
#include "sinks/line_sink.h"

namespace sampledump {

// Checks the header, then decodes the records, reporting a read error for `path`.
// Returns the exit status: 0, or -1 after writing the failure's message.
int dump_recording(byte_stream& in, line_sink& out, const char* path);

// The whole run for a command line, writing to `out`; returns the exit status.
int run_command(int argc, const char* const* argv, line_sink& out);

// The program: run_command on standard output, then the check that it was all written.
int sampledump_main(int argc, const char* const* argv);

}  // namespace sampledump
