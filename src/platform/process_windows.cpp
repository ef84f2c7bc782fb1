#include <cerrno>

#include "platform/process.h"

namespace sampledump {

// The Windows build runs no other program: the spectrum, the one caller, is not part of it.
filter_run run_filter(const std::vector<std::string>&, const std::string&) {
  filter_run r;
  r.error = ENOSYS;
  return r;
}

bool program_on_path(const std::string&) { return false; }

}  // namespace sampledump
