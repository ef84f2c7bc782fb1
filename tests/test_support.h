// Running the built program and writing temporary files, for the tests; with the test kit.
#pragma once

#include <string>
#include <vector>

#include "io_kit.h"

namespace sampledump::testing {

// The output, standard error and exit status of the built program.
struct run_result {
  std::string out;
  std::string err;
  int status;  // as a shell sees it: 0..255, or 128 + signal
};
run_result run_program(const std::vector<std::string>& args);

// The same for a shell script, which names the program as "$SAMPLEDUMP".
run_result run_shell(const std::string& script);

// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::string& path);

// Writes bytes to a new file in a fresh temporary folder; returns its path.
std::string write_temp_file(const bytes& content, const std::string& name = "rec.km01");

// The built program, running, with its standard input a pipe that the test writes.
struct live_program {
  int pid = -1;
  int input = -1;   // the write end of the program's standard input
  int output = -1;  // the read end of its standard output, when that is a pipe
};

// Starts the program with `args`. Its standard output is a pipe the test reads, or the file
// `output_path` when one is given. SIGPIPE is at its default in the program, and ignored in
// the test until finish_program, so that a program that ends early fails the test's write.
live_program start_program(const std::vector<std::string>& args,
                           const std::string& output_path = "");

// Writes all of `data`, waiting at most `seconds` for room each time; false on a failure or
// when the program took nothing for that long.
bool write_within(int descriptor, const bytes& data, int seconds);

// The next line, newline included, read from the program's output: waits at most `seconds`
// for each piece, and returns what had come (no newline) when the time is up or the output
// ends. Bytes read past the line stay in `pending` for the next call.
std::string read_line_within(int descriptor, std::string& pending, int seconds);

// Closes the program's input, waits for it to end, closes its output; returns its exit status
// as a shell sees it. A program still running after `seconds` is killed: status 137.
int finish_program(live_program& program, int seconds = 60);

}  // namespace sampledump::testing
