// Libraries loaded while running, and the program's folder, on POSIX: dlopen and /proc.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/modules.h"

namespace sampledump {

void* load_module(const std::string& path, std::string& error) {
  // Bound now, so that a library it lacks fails here and not at the first call; its symbols
  // kept to itself.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* reason = dlerror();
    error = reason ? reason : path + ": cannot be loaded";
  }
  return module;
}

void* module_function(void* module, const char* name) { return dlsym(module, name); }

std::string program_folder() {
  std::string path(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(length));
  return path.substr(0, path.rfind('/') + 1);
}

}  // namespace sampledump
