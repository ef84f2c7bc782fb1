// Large blocks of memory on POSIX.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "platform/memory.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace sampledump {

// Speed, on Linux: an array handed to other code may be several times the recording's size,
// and faulting fresh memory in 4 KiB at a time cost more than the decoding where it was
// measured. So a block is a mapping of its own that asks for 2 MiB pages, and it grows by
// remapping its pages rather than copying (madvise on part of a malloc'd block would split
// its mapping, and realloc would then copy). Elsewhere, plain realloc.
#ifdef __linux__

bool resize_block(memory_block& block, std::size_t bytes) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  if (bytes == 0) bytes = 1;
  if (bytes > SIZE_MAX - page) return false;
  bytes = (bytes + page - 1) / page * page;
  void* resized =
      block.data ? mremap(block.data, block.bytes, bytes, MREMAP_MAYMOVE)
                 : mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (resized == MAP_FAILED) return false;
  if (!block.data) madvise(resized, bytes, MADV_HUGEPAGE);
  block.data = resized;
  block.bytes = bytes;
  return true;
}

void free_block(memory_block& block) {
  if (block.data) munmap(block.data, block.bytes);
  block = {};
}

#else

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

#endif

}  // namespace sampledump
