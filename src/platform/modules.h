// Shared libraries of the project loaded while running, and the folder that holds the running
// program, where such a library is looked for. sampledump-export loads its HDF5 writer so,
// for --format hdf5 alone (export/export_hdf5.h).
#pragma once

#include <string>

namespace sampledump {

// Loads the library at `path`, with everything it needs, for the rest of the process; null
// with `error` set to the system's reason when it cannot.
void* load_module(const std::string& path, std::string& error);

// The address of the function `name` that the loaded library exports, or null.
void* module_function(void* module, const char* name);

// The folder of the running program, ending in its separator; empty when it cannot be told.
std::string program_folder();

}  // namespace sampledump
