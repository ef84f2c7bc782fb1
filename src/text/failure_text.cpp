/*
 * Joins a failure's fixed text to the system's words for an error number.
 */
#include "text/failure_text.h"

#include <cstring>

namespace sampledump {

std::string failure_text(failure_kind f, int error) {
  std::string out(failure_text(f));
  out += ": ";
  out += error ? std::strerror(error) : "unknown error";
  return out;
}

}  // namespace sampledump
