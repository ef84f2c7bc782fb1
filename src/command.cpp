/*
 * Dumps the recording named on the command line to standard output, its header checked before any
 * record is decoded. Usage, open and read messages go through the same sink as the decoded lines,
 * so they keep their order among them. Only a write failure goes to stderr, and it replaces the
 * run's own status with -1.
 */
#include "command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "record/format.h"
#include "record/read_primitives.h"

namespace sampledump {

// Writes a message that names the path: "<message>[<path>]\n".
static void report_path(line_sink& out, const char* message, const char* path) {
  append_text(out, message);
  append_text(out, " [");
  append_text(out, path);
  append_text(out, "]\n");
}

int dump_recording(byte_stream& in, line_sink& out, const char* path) {
  int status = -1;
  if (accept_header(in)) {
    decoder_state state;
    status = run_decoder(in, state, out);
  } else if (!in.error) {
    // Only for a header that was read but not accepted; a failed read gets its message below
    // instead.
    append_text(out, "Incorrect input file\n");
  }
  if (in.error) report_path(out, "Error reading", path);
  return status;
}

int run_command(int argc, const char* const* argv, line_sink& out) {
  if (argc <= 1) {
    // The fixed name serves when argc is 0 or argv[0] is null or empty.
    append_text(out, argc == 1 && argv[0] && *argv[0] ? argv[0] : "sampledump");
    append_text(out, " filename\n");
    return -1;
  }
  const char* path = argv[1];
  input_file file;
  if (!open_input(file, path)) {
    report_path(out, "Error opening", path);
    return -1;
  }
  static byte_stream in;  // 128 KiB: kept off the stack
  open_stream(in, file_source(file));
  const int status = dump_recording(in, out, path);
  close_input(file);
  return status;
}

int sampledump_main(int argc, const char* const* argv) {
  prepare_stdout();
  static line_sink out;
  open_sink(out, write_stdout, nullptr);
  const int status = run_command(argc, argv, out);
  flush_sink(out);
  // Closing flushes what stdio still holds, so a late write failure shows here; an earlier sink
  // error keeps its number.
  if (!out.error && std::fclose(stdout) != 0) out.error = errno;
  if (out.error) {
    std::fprintf(stderr, "sampledump: write error: %s\n", std::strerror(out.error));
    return -1;
  }
  return status;
}

}  // namespace sampledump
