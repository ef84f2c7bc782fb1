// Where written bytes go: a function and its context, which every writer of a stream takes.
#pragma once

#include <cstddef>

namespace sampledump {

// Writes `size` bytes; returns 0, or the error number of a failed write.
using write_fn = int (*)(void* context, const char* data, std::size_t size);

}  // namespace sampledump
