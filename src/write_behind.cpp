#include "write_behind.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

namespace sampledump {

// Four blocks of at most 512 KiB: the writer is two megabytes ahead of the file at most, and
// the two threads meet once a block.
inline constexpr std::size_t behind_blocks = 4;

struct behind_block {
  std::size_t len = 0;
  char bytes[behind_block_size];
};

// A ring of blocks: the producer fills them in turn, the thread writes them in the same turn.
struct write_behind_state {
  write_fn inner = nullptr;
  void* inner_context = nullptr;
  std::size_t block_size = behind_block_size;  // a whole number of units
  std::mutex lock;
  std::condition_variable filled_one;
  std::condition_variable written_one;
  std::size_t filled = 0;  // blocks handed over and not yet written
  bool finishing = false;  // no more blocks come
  std::atomic<int> error{0};
  behind_block blocks[behind_blocks];
  std::size_t filling = 0;  // the block the producer fills
  std::thread thread;
};

// The thread: writes each block in turn until the producer has finished. After a failed write
// it writes nothing more, but still takes the blocks, so that the producer never waits for it.
static void write_blocks(write_behind_state& s) {
  for (std::size_t next = 0;; next = (next + 1) % behind_blocks) {
    {
      std::unique_lock<std::mutex> held(s.lock);
      s.filled_one.wait(held, [&] { return s.filled > 0 || s.finishing; });
      if (s.filled == 0) return;
    }
    behind_block& b = s.blocks[next];
    if (s.error.load(std::memory_order_relaxed) == 0)
      if (const int e = s.inner(s.inner_context, b.bytes, b.len)) s.error.store(e);
    {
      const std::lock_guard<std::mutex> held(s.lock);
      --s.filled;
    }
    s.written_one.notify_one();
  }
}

// Hands the block being filled to the thread and waits until the next one is free.
static void hand_over(write_behind_state& s) {
  std::unique_lock<std::mutex> held(s.lock);
  ++s.filled;
  s.filled_one.notify_one();
  s.filling = (s.filling + 1) % behind_blocks;
  s.written_one.wait(held, [&] { return s.filled < behind_blocks; });
  s.blocks[s.filling].len = 0;
}

static int write_to_blocks(void* context, const char* data, std::size_t size) {
  auto& s = *static_cast<write_behind_state*>(context);
  while (size) {
    behind_block& b = s.blocks[s.filling];
    const std::size_t take = std::min(size, s.block_size - b.len);
    std::memcpy(b.bytes + b.len, data, take);
    b.len += take;
    data += take;
    size -= take;
    if (b.len == s.block_size) hand_over(s);
  }
  return s.error.load(std::memory_order_relaxed);
}

char* behind_room(write_behind& w, std::size_t least, std::size_t& size) {
  write_behind_state& s = *w.state;
  if (s.block_size - s.blocks[s.filling].len < least) hand_over(s);
  behind_block& b = s.blocks[s.filling];
  size = s.block_size - b.len;
  return b.bytes + b.len;
}

void behind_filled(write_behind& w, std::size_t size) {
  write_behind_state& s = *w.state;
  s.blocks[s.filling].len += size;
}

write_behind::write_behind() = default;
write_behind::write_behind(write_behind&&) noexcept = default;
write_behind& write_behind::operator=(write_behind&&) noexcept = default;
write_behind::~write_behind() { finish_write_behind(*this); }

write_behind start_write_behind(write_fn inner, void* inner_context, std::size_t unit,
                                std::size_t block) {
  write_behind w;
  w.write = inner;
  w.context = inner_context;
  // Without memory for the blocks or a thread to spare, the writer writes itself, as slowly
  // and as surely.
  try {
    auto state = std::make_unique<write_behind_state>();
    state->inner = inner;
    state->inner_context = inner_context;
    state->block_size = std::min(block, behind_block_size);
    if (unit > 1 && unit <= state->block_size) state->block_size -= state->block_size % unit;
    state->thread = std::thread(write_blocks, std::ref(*state));
    w.state = std::move(state);
  } catch (const std::exception&) {
    return w;
  }
  w.write = write_to_blocks;
  w.context = w.state.get();
  return w;
}

int finish_write_behind(write_behind& w) {
  write_behind_state* s = w.state.get();
  if (!s || !s->thread.joinable()) return s ? s->error.load() : 0;
  {
    const std::lock_guard<std::mutex> held(s->lock);
    if (s->blocks[s->filling].len) ++s->filled;
    s->finishing = true;
  }
  s->filled_one.notify_one();
  s->thread.join();
  return s->error.load();
}

}  // namespace sampledump
