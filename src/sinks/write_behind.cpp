#include "sinks/write_behind.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <thread>

namespace sampledump {

// Four blocks of at most 512 KiB: the writer is two megabytes ahead of the file at most, and
// the two threads meet once a block.
inline constexpr std::size_t behind_blocks = 4;

// The blocks handed over and written are counted modulo 2^31; the top bit of the count handed
// over says that no more come.
inline constexpr std::uint32_t no_more_blocks = std::uint32_t{1} << 31;
inline constexpr std::uint32_t block_count_mask = no_more_blocks - 1;

struct behind_block {
  std::size_t len = 0;
  alignas(64) char bytes[behind_block_size];  // on a cache line's start
};

// A ring of blocks: the producer fills them in turn, the thread writes them in the same turn.
struct write_behind_state {
  write_fn inner = nullptr;
  void* inner_context = nullptr;
  std::size_t block_size = behind_block_size;  // a whole number of units
  // Each thread waits on the other's count alone. Speed: where blocks are small and come
  // fast, a wait that finds its block at once costs no call into the system.
  std::atomic<std::uint32_t> handed{0};   // by the producer, with no_more_blocks at the end
  std::atomic<std::uint32_t> written{0};  // by the thread
  std::atomic<int> error{0};
  behind_block blocks[behind_blocks];
  std::size_t filling = 0;  // the block the producer fills
  std::thread thread;
};

// Waits until `count` is no longer `seen`: first by looking again for a while, as the other
// thread is usually about to change it, then in the system. Speed: where blocks are small,
// waking a sleeping thread for each costs the other one a call into the system.
static void wait_for_change(const std::atomic<std::uint32_t>& count, std::uint32_t seen) {
  for (int look = 0; look < 20000; ++look)
    if (count.load(std::memory_order_acquire) != seen) return;
  count.wait(seen, std::memory_order_acquire);
}

// The thread: writes each block in turn until the producer has finished. After a failed write
// it writes nothing more, but still takes the blocks, so that the producer never waits for it.
static void write_blocks(write_behind_state& s) {
  std::uint32_t written = 0;
  for (std::size_t next = 0;; next = (next + 1) % behind_blocks) {
    for (std::uint32_t handed;
         ((handed = s.handed.load(std::memory_order_acquire)) & block_count_mask) == written;) {
      if (handed & no_more_blocks) return;
      wait_for_change(s.handed, handed);
    }
    behind_block& b = s.blocks[next];
    if (s.error.load(std::memory_order_relaxed) == 0)
      if (const int e = s.inner(s.inner_context, b.bytes, b.len)) s.error.store(e);
    written = (written + 1) & block_count_mask;
    s.written.store(written, std::memory_order_release);
    s.written.notify_one();
  }
}

// Hands the block being filled to the thread; returns the count handed over.
static std::uint32_t hand_over_block(write_behind_state& s, std::uint32_t more = 0) {
  const std::uint32_t handed =
      ((s.handed.load(std::memory_order_relaxed) + 1) & block_count_mask) | more;
  s.handed.store(handed, std::memory_order_release);
  s.handed.notify_one();
  return handed & block_count_mask;
}

// Hands the block being filled to the thread and waits until the next one is free.
static void hand_over(write_behind_state& s) {
  const std::uint32_t handed = hand_over_block(s);
  s.filling = (s.filling + 1) % behind_blocks;
  for (std::uint32_t written; ((handed - (written = s.written.load(std::memory_order_acquire))) &
                               block_count_mask) >= behind_blocks;)
    wait_for_change(s.written, written);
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
    // Default-initialised: the blocks' 2 MiB are not cleared, as each byte is written before
    // it is read, and sampledump-cut --every starts a writer for each piece.
    std::unique_ptr<write_behind_state> state(new write_behind_state);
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
  if (s->blocks[s->filling].len) {
    hand_over_block(*s, no_more_blocks);
  } else {
    s->handed.fetch_or(no_more_blocks, std::memory_order_release);
    s->handed.notify_one();
  }
  s->thread.join();
  return s->error.load();
}

}  // namespace sampledump
