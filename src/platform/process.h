// Another program run as a filter: the bytes given on its standard input, its standard output
// and standard error taken whole. The spectrum's pictures run gnuplot so.
#pragma once

#include <string>
#include <vector>

namespace sampledump {

struct filter_run {
  int status = -1;     // its exit status; -1 when it could not be run or ended by a signal
  int error = 0;       // the error number when it could not be run
  std::string output;  // its standard output
  std::string errors;  // its standard error
};

// Runs `argv[0]`, found on PATH, with the arguments after it, `input` on its standard input,
// and waits for it to end.
filter_run run_filter(const std::vector<std::string>& argv, const std::string& input);

// Whether a program of that name is on PATH.
bool program_on_path(const std::string& name);

}  // namespace sampledump
