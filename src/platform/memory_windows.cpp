// Large blocks of memory on Windows: the C runtime's realloc.
#include <cstdlib>

#include "platform/memory.h"

namespace sampledump {

bool resize_block(memory_block& block, std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  void* resized = std::realloc(block.data, bytes);
  if (!resized) return false;
  block.data = resized;
  block.bytes = bytes;
  return true;
}

void free_block(memory_block& block) {
  std::free(block.data);
  block = {};
}

}  // namespace sampledump
