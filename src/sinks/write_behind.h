// Writing behind: a second thread writes the blocks a writer hands over while the writer goes
// on, so that the system's copy into the file costs the writer no time. The cut copies records
// without formatting them, and writing the copy into a file's pages costs the system about as
// much as finding the records does.
#pragma once

#include <cstddef>
#include <memory>

#include "sinks/write_fn.h"

namespace sampledump {

struct write_behind_state;

// The writer a producer writes through: `write` with `context` takes the bytes and gives them
// to the thread. A failed write's error number comes back from a later write, or from
// finish_write_behind; once one has failed, no more bytes reach the inner writer.
struct write_behind {
  write_fn write = nullptr;
  void* context = nullptr;
  std::unique_ptr<write_behind_state> state;
  write_behind();
  write_behind(write_behind&&) noexcept;
  write_behind& operator=(write_behind&&) noexcept;
  ~write_behind();  // waits for the thread, after what it holds is written
};

// The most a block of the ring holds, and what it holds unless told less.
inline constexpr std::size_t behind_block_size = 512 * 1024;

// Starts writing behind through `inner`, in blocks of `block` bytes (at most
// behind_block_size). Where no thread can be started, the result is `inner` itself, whose
// errors come back from each write. Where every write is of `unit` bytes, the inner writer is
// given whole units: none is split between two of its calls.
write_behind start_write_behind(write_fn inner, void* inner_context, std::size_t unit = 1,
                                std::size_t block = behind_block_size);

// For a producer that writes in place rather than through `write`, where the writer writes
// behind (`state` is set): the room left in the block being filled, handing it over first if
// it has less than `least` bytes left, and sets `size` to it. behind_filled takes the bytes
// written there, from its start.
char* behind_room(write_behind& w, std::size_t least, std::size_t& size);
void behind_filled(write_behind& w, std::size_t size);

// Hands over what is held and waits until all is written; returns 0, or the error number of
// the first failed write. After it, the inner writer's file may be closed.
int finish_write_behind(write_behind& w);

}  // namespace sampledump
