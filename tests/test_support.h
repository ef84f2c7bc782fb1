// Fixtures and harnesses shared by the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "command.h"

namespace sampledump::testing {

using bytes = std::vector<unsigned char>;

// Concatenates byte groups, so a fixture can be written a record to a line.
bytes join(std::initializer_list<bytes> parts);

// "KM01" followed by the given records.
bytes recording(std::initializer_list<bytes> records);

// A writer that appends everything to the std::string its context points to.
int append_to_string(void* context, const char* data, std::size_t size);

// Hands out a file `chunk` bytes a call, and fails once `fail_at` bytes are out: block ends
// and read errors anywhere in a record.
struct piece_source {
  const bytes* file;
  std::size_t chunk;
  std::size_t fail_at = SIZE_MAX;
  std::size_t given = 0;
};
byte_source pieces(piece_source& source);

// The output and status of dump_recording over a byte source.
struct dump_result {
  std::string out;
  int status;
};
dump_result dump_source(byte_source source, const char* path = "test.km01");

// The same over bytes in memory.
dump_result dump_bytes(const bytes& file, const char* path = "test.km01");

// The output, standard error and exit status of the built program.
struct run_result {
  std::string out;
  std::string err;
  int status;  // as a shell sees it: 0..255, or 128 + signal
};
run_result run_program(const std::vector<std::string>& args);

// The same for a shell script, which names the program as "$SAMPLEDUMP".
run_result run_shell(const std::string& script);

// make_recording's output for one profile, seed and size; empty when it could not run.
bytes generate(const std::string& profile, int seed, std::size_t size);

// Writes bytes to a new file in a fresh temporary folder; returns its path.
std::string write_temp_file(const bytes& content, const std::string& name = "rec.km01");

}  // namespace sampledump::testing
