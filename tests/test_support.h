// Fixtures and harnesses shared by the tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "driver.h"

namespace sampledump::testing {

using bytes = std::vector<unsigned char>;

// Concatenates byte groups, so a fixture can be written a record to a line.
bytes join(std::initializer_list<bytes> parts);

// "KM01" followed by the given records.
bytes recording(std::initializer_list<bytes> records);

// The output and status of dump_recording over bytes in memory.
struct dump_result {
  std::string out;
  int status;
};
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

// Writes bytes to a new file in a fresh temporary folder; returns its path.
std::string write_temp_file(const bytes& content, const std::string& name = "rec.km01");

}  // namespace sampledump::testing
