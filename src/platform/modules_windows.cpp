// Libraries loaded while running, and the program's folder, on Windows: LoadLibrary and the
// program's module name.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#include "platform/modules.h"

namespace sampledump {

void* load_module(const std::string& path, std::string& error) {
  const HMODULE module = LoadLibraryA(path.c_str());
  if (!module) error = path + ": cannot be loaded (error " + std::to_string(GetLastError()) + ")";
  return reinterpret_cast<void*>(module);
}

void* module_function(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

std::string program_folder() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  const std::string whole(path, length);
  return whole.substr(0, whole.find_last_of("\\/") + 1);
}

}  // namespace sampledump
