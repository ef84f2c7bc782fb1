#include "export/export_parallel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "time/row_range.h"

namespace sampledump {

static constexpr double none = std::numeric_limits<double>::quiet_NaN();

// The rows a worker turns into text at a time.
static constexpr std::size_t piece_rows = 512;

// Memory: the blocks in flight, their rows and their text buffers, take about this many bytes,
// whatever the threads; a row's text is some 40 to 90 bytes (about 44 on the mix profile), and
// its row 12.
static constexpr std::size_t window_bytes = std::size_t{4} << 20;
static constexpr std::size_t text_row_bytes = 48;
static constexpr std::size_t least_block_rows = 1024;

// The clock thread is woken once this many blocks wait for it (or the decoding thread must
// wait, or the range has ended), and takes them all: a wake-up costs the decoding thread about
// as much as decoding a few hundred rows.
static constexpr std::size_t clock_batch = 4;

// The decoding thread, once it waits for room, is woken for this many free blocks, or when no
// more are being written.
static constexpr std::size_t free_batch = 4;

std::size_t parallel_window(unsigned workers) { return std::max(1u, workers) + clock_batch + 2; }

static std::size_t text_buffers(unsigned workers) { return std::max(1u, workers) + 2; }

std::size_t parallel_block_rows(unsigned workers) {
  const std::size_t row_bytes =
      text_buffers(workers) * text_row_bytes + parallel_window(workers) * sizeof(sample_row);
  return std::clamp(window_bytes / row_bytes, least_block_rows, most_block_rows);
}

// Memory: the buffers are not cleared, so that only what is written to them is touched.
struct parallel_text::block {
  std::unique_ptr<sample_row[]> rows;
  char* text = nullptr;  // from the text buffers, while it is formatted and written
  std::size_t text_size = 0;
  std::size_t passed = 0;  // rows[0, passed) lie before the range, rows[first, stop) in it
  std::size_t first = 0;
  std::size_t stop = 0;
  export_clock start;            // the clock before rows[first]
  std::uint64_t run_before = 0;  // the untimed rows waiting to be spread, before rows[first]
  // The untimed rows after the block's last timed row: the elapsed seconds of the timed row
  // after them (NaN: none, the range ended) and how many untimed rows lie before that one.
  double next = none;
  std::uint64_t run = 0;
  bool formatted = false;
};

parallel_text::parallel_text(const text_layout& layout, const export_clock& clock, write_fn write,
                             void* context, unsigned workers, std::size_t block_rows)
    : layout_(layout),
      write_(write),
      context_(context),
      block_rows_(block_rows ? block_rows : parallel_block_rows(workers)),
      window_(parallel_window(workers)),
      text_limit_(text_buffers(workers)),
      decoding_(new sample_row[block_rows_]),
      clock_(clock) {
  // Memory: each worker's piece of rows comes from this thread's heap, not from a heap of the
  // worker's own, which the allocator would start for it.
  pieces_.resize(std::max(1u, workers));
  for (std::vector<export_row>& piece : pieces_) piece.resize(std::min(block_rows_, piece_rows));
  threads_.emplace_back([this] { run_clock(); });
  for (std::vector<export_row>& piece : pieces_)
    threads_.emplace_back([this, &piece] { work(piece); });
}

parallel_text::~parallel_text() {
  {
    const std::scoped_lock hold(lock_);
    stop_ = true;
  }
  decoded_.notify_all();
  work_ready_.notify_all();
  freed_.notify_all();
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
}

int parallel_text::error() {
  const std::scoped_lock hold(lock_);
  return error_;
}

sample_row* parallel_text::next_rows() {
  std::unique_lock hold(lock_);
  const auto room = [&] {
    return stop_ || !free_.empty() || blocks_.size() - held_count_ < window_;
  };
  if (!room()) {
    // The blocks the clock thread has not been woken for must go on, for room to come.
    decoder_waiting_ = true;
    if (!decoded_rows_.empty()) decoded_.notify_one();
    freed_.wait(hold, room);
    decoder_waiting_ = false;
  }
  if (stop_) return nullptr;
  if (free_.empty()) {
    auto b = std::make_unique<block>();
    b->rows.reset(new sample_row[block_rows_]);
    free_.push_back(b.get());
    blocks_.push_back(std::move(b));
  }
  filling_ = free_.back();
  free_.pop_back();
  return decoding_.get();
}

// The blocks that wait for a timed row, given its elapsed seconds (NaN: none) and the untimed
// rows before it, go on to the workers, ahead of the blocks after them.
void parallel_text::release_held(double next, std::uint64_t run, std::vector<block*>& ready) {
  for (block* b : held_) {
    b->next = next;
    b->run = run;
    ready.push_back(b);
  }
  held_.clear();
}

// Takes the timed rows of rows[from, to) into the clock `t`, rows[0] being sample number
// `sample`. Speed: the timed rows found without a branch, and taken as take_any_steps takes
// them, not one by one; most rows of most recordings are untimed.
static void advance_clock(timeline& t, const sample_row* rows, std::size_t from, std::size_t to,
                          std::uint64_t sample) {
  constexpr std::size_t stretch = 256;
  std::uint32_t timed[stretch];
  timed_point points[stretch];
  for (std::size_t i = from; i < to;) {
    const std::size_t end = std::min(to, i + stretch);
    std::size_t n = 0;
    for (std::size_t j = i; j < end; ++j) {
      timed[n] = static_cast<std::uint32_t>(j - i);
      n += rows[j].timed;
    }
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t j = i + timed[k];
      points[k] = {row_time(rows[j]), sample + j};
    }
    i = end;
    for (std::size_t k = 0; k < n;) {
      const timed_point* const rest = points + k;
      k += take_any_steps(t, n - k, [rest](std::size_t j) { return rest[j]; }).taken;
      if (k < n) {
        advance_timeline(t, points[k].time, points[k].sample);
        ++k;
      }
    }
  }
}

bool parallel_text::take(std::size_t passed, std::size_t first, std::size_t stop) {
  block& b = *filling_;
  filling_ = nullptr;
  const std::size_t count = std::max(passed, stop);
  std::memcpy(b.rows.get(), decoding_.get(), count * sizeof(sample_row));
  b.passed = passed;
  b.first = first;
  b.stop = stop;
  bool wake = false;
  {
    const std::scoped_lock hold(lock_);
    if (stop_) return false;
    decoded_rows_.push_back(&b);
    wake = decoded_rows_.size() == clock_batch;
  }
  if (wake) decoded_.notify_one();
  return true;
}

// The clock's stage: each block's rows in order, the clock before them kept with them; the
// block, and those it releases, go to `ready` or to the held blocks, or to `unused` when no
// row of the range is in it. Speed: the clock runs over the timed rows alone, and nothing is
// written per row.
void parallel_text::clock_block(block& b, std::vector<block*>& ready, std::vector<block*>& unused) {
  export_clock& c = clock_;
  const sample_row* const rows = b.rows.get();
  pass_rows(c, rows, b.passed);
  const std::size_t first = b.first, stop = b.stop;
  b.start = c;
  b.run_before = run_;
  b.next = none;
  b.run = 0;
  b.formatted = false;
  // The block's first timed row as take_rows takes it, which may be the range's first; the
  // clock alone over the others; the elapsed seconds of the last.
  std::size_t first_timed = first;
  while (first_timed < stop && !rows[first_timed].timed) ++first_timed;
  const bool timed = first_timed < stop;
  std::size_t last_timed = stop;
  if (timed) {
    while (!rows[last_timed - 1].timed) --last_timed;
    --last_timed;
    std::int64_t day;
    const double now =
        take_timed_row(c, rows[first_timed], c.next_sample + (first_timed - first), day);
    release_held(now, run_ + (first_timed - first), ready);
    advance_clock(c.clock, rows, first_timed + 1, last_timed + 1, c.next_sample - first);
    c.last_elapsed = to_seconds(elapsed(c.clock) - c.first_elapsed);
  }
  c.next_sample += stop - first;
  std::size_t tail = 0;  // the block's rows that wait for a timed row
  if (c.spread && c.any) tail = timed ? stop - 1 - last_timed : stop - first;
  run_ = timed ? tail : run_ + tail;
  if (stop == first)
    unused.push_back(&b);
  else if (tail)
    held_.push_back(&b);
  else
    ready.push_back(&b);
}

// Hands on, under one lock, what a batch of blocks gave: the blocks with rows of the range in
// order, those ready for the workers, the unused ones free again.
void parallel_text::hand_on(const std::vector<block*>& batch, std::vector<block*>& ready,
                            std::vector<block*>& unused) {
  bool wake_decoder = false, wake_worker = false;
  {
    const std::scoped_lock hold(lock_);
    for (block* b : batch)
      if (b->stop != b->first) order_.push_back(b);
    todo_.insert(todo_.end(), ready.begin(), ready.end());
    free_.insert(free_.end(), unused.begin(), unused.end());
    // A held block leaves room for another; a free one is room.
    wake_decoder = decoder_waiting_ && (held_.size() != held_count_ || !unused.empty());
    held_count_ = held_.size();
    wake_worker = wakes_worker();
  }
  if (wake_worker) work_ready_.notify_one();
  if (wake_decoder) freed_.notify_one();
  ready.clear();
  unused.clear();
}

void parallel_text::run_clock() {
  std::deque<block*> taken;
  std::vector<block*> batch, ready, unused;
  for (;;) {
    {
      std::unique_lock hold(lock_);
      decoded_.wait(hold, [&] {
        return stop_ || decoding_done_ || decoded_rows_.size() >= clock_batch ||
               (decoder_waiting_ && !decoded_rows_.empty());
      });
      if (stop_) return;
      if (decoded_rows_.empty()) break;
      taken.swap(decoded_rows_);
    }
    batch.assign(taken.begin(), taken.end());
    taken.clear();
    for (block* b : batch) clock_block(*b, ready, unused);
    hand_on(batch, ready, unused);
  }
  release_held(none, 0, ready);  // the range has ended: no timed row comes after them
  hand_on({}, ready, unused);
  {
    const std::scoped_lock hold(lock_);
    done_ = true;
  }
  work_ready_.notify_all();
  freed_.notify_all();
}

// A block's rows with their elapsed seconds, as take_rows gives them (export_rows.cpp): a
// timed row's from the clock; the k-th of the n untimed rows between two timed rows, from
// `last` to `next`, last + k * ((next - last) / (n + 1)), where the rows before the block and
// the block after it, which the decoding thread saw, tell n and `next` for the first and the
// last run of the block. Speed and memory: the rows go into the text a piece at a time, the
// timed row after a run taken into the clock as soon as the run's first row needs it.
void parallel_text::format(block& b, std::vector<export_row>& piece) {
  export_clock c = b.start;
  const sample_row* const rows = b.rows.get() + b.first;
  const std::size_t count = b.stop - b.first;
  char* at = b.text;
  double last = c.last_elapsed;         // the timed row before the run of untimed rows
  std::uint64_t in_run = b.run_before;  // the run's rows so far
  bool run_known = false;               // its timed row after, `ahead`, and its length
  std::uint64_t run = 0;
  double next = none;
  struct timed_ahead {
    std::size_t at = static_cast<std::size_t>(-1);
    double elapsed = 0;
    std::int64_t day = 0;
  } ahead;
  std::size_t used = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const sample_row& row = rows[i];
    export_row& o = piece[used];
    o = {row, c.next_sample + i, 0, none};
    if (row.timed) {
      if (ahead.at == i) {
        o.elapsed = ahead.elapsed;
        o.day = ahead.day;
      } else {
        o.elapsed = take_timed_row(c, row, o.sample, o.day);
      }
      last = o.elapsed;
      in_run = 0;
      run_known = false;
    } else if (c.spread && c.any) {
      if (!run_known) {
        std::size_t j = i + 1;
        while (j < count && !rows[j].timed) ++j;
        if (j < count) {
          ahead.at = j;
          ahead.elapsed = take_timed_row(c, rows[j], c.next_sample + j, ahead.day);
          next = ahead.elapsed;
          run = in_run + (j - i);
        } else {
          next = b.next;
          run = b.run;
        }
        run_known = true;
      }
      ++in_run;
      if (!std::isnan(next))
        o.elapsed =
            last + (next - last) / static_cast<double>(run + 1) * static_cast<double>(in_run);
    }
    if (++used == piece.size() || i + 1 == count) {
      at = put_rows(layout_, piece.data(), used, c.first_place, at);
      used = 0;
    }
  }
  b.text_size = static_cast<std::size_t>(at - b.text);
}

// Takes a block ready to format, and a text buffer for it, in the blocks' order, so that the
// text buffers, fewer than the blocks, always reach the first block not written; then formats
// it and, if it is the first, writes it and the formatted blocks after it (one worker writes at
// a time). Speed: no writer thread to wake for every block.
// Speed: a worker is woken only when the busy ones fall behind, by two blocks, or none is busy;
// when the decoding thread sets the pace, a few workers stay busy and the rest sleep, rather
// than each block waking one, whose wake-ups took the processor from the decoding thread.
bool parallel_text::wakes_worker() const {
  return todo_.size() >= 2 || (!todo_.empty() && busy_ == 0);
}

void parallel_text::work(std::vector<export_row>& out) {
  for (;;) {
    block* b = nullptr;
    bool more = false;  // another worker may start on a block too
    {
      std::unique_lock hold(lock_);
      const auto text_free = [&] { return !free_text_.empty() || texts_.size() < text_limit_; };
      work_ready_.wait(hold, [&] {
        return stop_ || (done_ && todo_.empty()) || (!todo_.empty() && text_free());
      });
      if (stop_ || todo_.empty()) return;
      b = todo_.front();
      todo_.pop_front();
      if (free_text_.empty()) {
        texts_.emplace_back(new char[block_rows_ * most_line_bytes]);
        free_text_.push_back(texts_.back().get());
      }
      b->text = free_text_.back();
      free_text_.pop_back();
      ++busy_;
      more = wakes_worker() && (!free_text_.empty() || texts_.size() < text_limit_);
    }
    if (more) work_ready_.notify_one();
    format(*b, out);
    if (!write_in_order(*b)) return;
  }
}

bool parallel_text::write_in_order(block& formatted) {
  std::unique_lock hold(lock_);
  --busy_;
  formatted.formatted = true;
  if (writing_ || order_.front() != &formatted) return !stop_;
  writing_ = true;
  while (!stop_ && !order_.empty() && order_.front()->formatted) {
    block* const b = order_.front();
    const bool wake_decoder = decoder_waiting_ && free_.size() >= free_batch;
    const bool wake_worker = !todo_.empty() && !free_text_.empty();
    hold.unlock();
    if (wake_decoder) freed_.notify_all();
    if (wake_worker) work_ready_.notify_one();  // a text buffer is free for it
    const int e = b->text_size ? write_(context_, b->text, b->text_size) : 0;
    hold.lock();
    order_.pop_front();
    free_text_.push_back(b->text);
    b->text = nullptr;
    free_.push_back(b);
    if (e) {
      error_ = e;
      stop_ = true;
    }
  }
  writing_ = false;
  // The decoding thread is never left waiting while a block is free, nor a worker while a text
  // buffer is.
  const bool wake_decoder =
      stop_ || (decoder_waiting_ && !free_.empty()) || (done_ && order_.empty());
  const bool wake_workers = stop_ || (!todo_.empty() && !free_text_.empty());
  const bool ok = !stop_;
  hold.unlock();
  if (wake_decoder) freed_.notify_all();
  if (wake_workers) work_ready_.notify_all();
  return ok;
}

int parallel_text::finish() {
  {
    const std::scoped_lock hold(lock_);
    if (filling_) free_.push_back(filling_);
    filling_ = nullptr;
    decoding_done_ = true;
  }
  decoded_.notify_all();
  std::unique_lock hold(lock_);
  freed_.wait(hold, [&] { return stop_ || (done_ && order_.empty()); });
  return error_;
}

}  // namespace sampledump
