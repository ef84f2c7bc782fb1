// Bytes in memory as a byte source for the record loop: the index decodes pieces of a file that
// its caller has read, wherever they lie in the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "record/byte_stream.h"

namespace sampledump {

using memory_source = memory_bytes;

// Opens the index's stream over `size` bytes that lie at `offset` in the file. One decode runs
// at a time: the index's decodes share one stream, whose 128 KiB block is not cleared again.
byte_stream& open_memory(memory_source& memory, const unsigned char* bytes, std::size_t size,
                         std::uint64_t offset);

}  // namespace sampledump
