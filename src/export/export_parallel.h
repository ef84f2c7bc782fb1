// The rows of a CSV or TSV table written on threads, in blocks of rows that pass four stages:
// the calling thread decodes them; a thread of the clock runs the clock over their timed rows;
// worker threads give each block its elapsed seconds and its text; and the worker that formats
// the first block not yet written writes it, and the formatted blocks after it, in order. The text
// is byte for byte what one thread writes (export_rows.h, export_text.h).
//
// What a block needs to be written alone is known once the rows before it are decoded: its
// first sample's number and the clock before it (the last timed row's elapsed seconds, the
// untimed rows since), so a worker runs the clock again over the block's own timed rows. The
// untimed rows after a block's last timed row are spread up to the next timed row, which a
// later block may hold: such a block waits until that row is decoded, or the range ends.
//
// Memory: a window of blocks in flight, a few more than the workers, each block's rows and its
// text, the blocks the smaller the more workers, so that the window stays within a few MiB;
// beyond it only blocks that wait for a timed row, as the one-thread export holds the untimed
// rows between two timed rows. The clock thread is woken for a batch of blocks at a time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "export/export_rows.h"
#include "export/export_text.h"
#include "sinks/write_fn.h"

namespace sampledump {

// The most rows in a block: their text is about a MiB.
inline constexpr std::size_t most_block_rows = 16384;

// The blocks in flight on `workers` threads, and the rows in a block by default: as many as a
// window of a few MiB holds, more for fewer workers, up to most_block_rows.
std::size_t parallel_window(unsigned workers);
std::size_t parallel_block_rows(unsigned workers);

class parallel_text {
 public:
  // Writes through `write`, on `workers` threads (at least one), a clock's and a writer, in
  // blocks of `block_rows` rows (0: parallel_block_rows(workers)); `clock` is the clock before the
  // first rows, which the table's rows then advance.
  parallel_text(const text_layout& layout, const export_clock& clock, write_fn write, void* context,
                unsigned workers, std::size_t block_rows);
  ~parallel_text();  // stops, drops what is not written, and joins the threads
  parallel_text(const parallel_text&) = delete;
  parallel_text& operator=(const parallel_text&) = delete;

  // The next block's rows to decode into, room for `capacity()` of them; null once a write
  // has failed.
  sample_row* next_rows();
  std::size_t capacity() const { return block_rows_; }

  // Takes the rows of the buffer next_rows gave: rows [0, passed) into the clock alone, as
  // pass_rows does, before the range; then rows [first, stop), with first >= passed, as rows
  // of the range, as take_rows does. False once a write has failed.
  bool take(std::size_t passed, std::size_t first, std::size_t stop);

  // The range has ended: writes what is left and waits for it; returns 0, or the error number
  // of the write that failed.
  int finish();

  // The error number of a write that failed, or 0.
  int error();

 private:
  struct block;
  void run_clock();
  void clock_block(block& b, std::vector<block*>& ready, std::vector<block*>& unused);
  void hand_on(const std::vector<block*>& batch, std::vector<block*>& ready,
               std::vector<block*>& unused);
  void work(std::vector<export_row>& piece);
  bool write_in_order(block& formatted);
  bool wakes_worker() const;
  void format(block& b, std::vector<export_row>& out);
  void release_held(double next, std::uint64_t run, std::vector<block*>& ready);

  text_layout layout_;
  write_fn write_;
  void* context_;
  std::size_t block_rows_;
  std::size_t window_;
  std::size_t text_limit_;  // the most text buffers
  // Speed: the rows are decoded into a buffer of this thread's, which stays in its cache, and
  // copied into the block: decoded straight into blocks that other threads had read, the
  // record loop ran at a third of its speed, waiting for their cache lines.
  std::unique_ptr<sample_row[]> decoding_;

  std::mutex lock_;
  std::condition_variable decoded_;             // a block for the clock, or the end
  std::condition_variable work_ready_;          // a block to format, or the end
  std::condition_variable freed_;               // a block's buffer is free again, or a write failed
  std::vector<std::unique_ptr<block>> blocks_;  // every buffer
  std::vector<block*> free_;
  // The text buffers, of block_rows * most_line_bytes each: a block takes one when a worker
  // starts on it, and gives it back once written. Memory: no more than the workers and two.
  std::vector<std::unique_ptr<char[]>> texts_;
  std::vector<char*> free_text_;
  std::deque<block*> decoded_rows_;  // for the clock
  std::deque<block*> order_;         // past the clock, not yet written, in order
  std::deque<block*> todo_;          // ready to format
  std::size_t held_count_ = 0;       // held_.size(), for next_rows
  block* filling_ = nullptr;         // the buffer next_rows gave
  bool decoding_done_ = false;       // no more blocks come to the clock
  bool done_ = false;                // nor past it
  bool stop_ = false;                // a write failed, or the table is dropped
  bool decoder_waiting_ = false;     // next_rows waits for room
  bool writing_ = false;             // a worker writes the blocks in order
  std::size_t busy_ = 0;             // workers formatting a block
  int error_ = 0;

  // The clock thread's: the clock, and the untimed rows since the range's last timed row.
  export_clock clock_;
  std::uint64_t run_ = 0;
  std::vector<block*> held_;  // blocks whose last rows wait for the next timed row

  std::vector<std::vector<export_row>> pieces_;  // a worker's rows for put_rows
  std::vector<std::thread> threads_;
};

}  // namespace sampledump
