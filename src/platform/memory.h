// Large blocks of memory: an array that grows and is then handed over whole.
#pragma once

#include <cstddef>

namespace sampledump {

// A block of memory for a large array that grows and is then handed over whole.
struct memory_block {
  void* data = nullptr;
  std::size_t bytes = 0;
};

// Gives the block room for `bytes` bytes (at least one), keeping what it holds; it may move.
// Returns false, leaving the block as it was, when there is no memory.
bool resize_block(memory_block& block, std::size_t bytes);

// Returns the block's memory to the system and empties it.
void free_block(memory_block& block);

}  // namespace sampledump
