// The writer as a module of its own, loaded on the first call that needs it, so that a
// program that exports CSV or TSV never maps the HDF5 library. The module is looked for where
// SAMPLEDUMP_HDF5_MODULE names it, else beside the program (a build folder), else in the
// installation's folder for it, found from the program's folder (CMake gives both names).
#include <cstdlib>
#include <string>

#include "export/export_hdf5.h"
#include "platform/files.h"
#include "platform/modules.h"

#ifndef SAMPLEDUMP_HDF5_MODULE_NAME
#error "CMake names the module: SAMPLEDUMP_HDF5_MODULE_NAME"
#endif
#ifndef SAMPLEDUMP_HDF5_INSTALLED_FOLDER
#error "CMake names the module's folder from the programs': SAMPLEDUMP_HDF5_INSTALLED_FOLDER"
#endif

namespace sampledump {

namespace {

constexpr const char* advice = "; install libhdf5-dev and rebuild";

// The module at `path`, loaded and asked for its calls; null with `error` set.
const hdf5_calls* load_writer(const std::string& path, std::string& error) {
  std::string reason;
  void* module = load_module(path, reason);
  if (!module) {
    error = "this build's HDF5 writer cannot be loaded: " + reason + advice;
    return nullptr;
  }
  const auto get =
      reinterpret_cast<hdf5_calls_getter>(module_function(module, hdf5_calls_function));
  const hdf5_calls* calls = get ? get() : nullptr;
  if (!calls || calls->layout != hdf5_calls_layout) {
    error = "this build's HDF5 writer cannot be loaded: " + path +
            " is not the writer of this build of sampledump-export" + advice;
    return nullptr;
  }
  return calls;
}

const hdf5_calls* find_writer(std::string& error) {
  if (const char* named = std::getenv("SAMPLEDUMP_HDF5_MODULE"); named && *named)
    return load_writer(named, error);
  const std::string folder = program_folder();
  if (folder.empty()) {
    error = std::string(
                "this build's HDF5 writer is not found: the program's folder is not known"
                "; SAMPLEDUMP_HDF5_MODULE may name ") +
            SAMPLEDUMP_HDF5_MODULE_NAME;
    return nullptr;
  }
  const std::string beside = folder + SAMPLEDUMP_HDF5_MODULE_NAME;
  const std::string installed =
      folder + SAMPLEDUMP_HDF5_INSTALLED_FOLDER "/" SAMPLEDUMP_HDF5_MODULE_NAME;
  for (const std::string& path : {beside, installed})
    if (path_exists(path.c_str())) return load_writer(path, error);
  error = "this build's HDF5 writer is missing: " + beside + " and " + installed +
          " are not there" + advice;
  return nullptr;
}

}  // namespace

const hdf5_calls* hdf5_writer(std::string& error) {
  static std::string failed;
  static const hdf5_calls* const calls = find_writer(failed);
  if (!calls) error = failed;
  return calls;
}

}  // namespace sampledump
