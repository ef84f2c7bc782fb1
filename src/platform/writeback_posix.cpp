// The writing back of a file started, on Linux; elsewhere the flush does all of it.
#include <fcntl.h>
#include <sys/types.h>

#include "platform/writeback.h"

namespace sampledump {

void start_writeback([[maybe_unused]] int descriptor, [[maybe_unused]] unsigned long long offset,
                     [[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
  sync_file_range(descriptor, static_cast<off_t>(offset), static_cast<off_t>(size),
                  SYNC_FILE_RANGE_WRITE);
#endif
}

}  // namespace sampledump
