// What the standard streams do alike on every platform: standard output written through the C
// library, unbuffered once prepare_stdout has run.
#include <cerrno>
#include <cstdio>

#include "platform/streams.h"

namespace sampledump {

int write_stdout(void*, const char* data, std::size_t size) {
  errno = 0;
  if (std::fwrite(data, 1, size, stdout) == size) return 0;
  return errno ? errno : EIO;
}

}  // namespace sampledump
