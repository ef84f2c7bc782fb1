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

// Writes bytes to a new file in a fresh temporary folder; returns its path.
std::string write_temp_file(const bytes& content, const std::string& name = "rec.km01");

}  // namespace sampledump::testing
