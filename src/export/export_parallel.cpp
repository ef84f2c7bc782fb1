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

struct parallel_text::block {
  std::unique_ptr<sample_row[]> rows;
  std::unique_ptr<char[]> text;  // not cleared: only what the rows' lines write is touched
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
      block_rows_(block_rows ? block_rows : parallel_block_rows),
      window_(std::max(1u, workers) + 2),
      decoding_(std::make_unique<sample_row[]>(block_rows_)),
      clock_(clock) {
  threads_.emplace_back([this] { run_clock(); });
  for (unsigned k = 0; k < std::max(1u, workers); ++k) threads_.emplace_back([this] { work(); });
  threads_.emplace_back([this] { write_blocks(); });
}

parallel_text::~parallel_text() {
  {
    const std::scoped_lock hold(lock_);
    stop_ = true;
  }
  decoded_.notify_all();
  work_ready_.notify_all();
  formatted_.notify_all();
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
  freed_.wait(
      hold, [&] { return stop_ || !free_.empty() || blocks_.size() - waiting_.size() < window_; });
  if (stop_) return nullptr;
  if (free_.empty()) {
    auto b = std::make_unique<block>();
    b->rows = std::make_unique<sample_row[]>(block_rows_);
    b->text.reset(new char[block_rows_ * most_line_bytes]);
    free_.push_back(b.get());
    blocks_.push_back(std::move(b));
  }
  filling_ = free_.back();
  free_.pop_back();
  return decoding_.get();
}

void parallel_text::release_waiting(double next, std::uint64_t run) {
  std::size_t count = 0;
  {
    const std::scoped_lock hold(lock_);
    for (block* b : waiting_) {
      b->next = next;
      b->run = run;
      todo_.push_back(b);
    }
    count = waiting_.size();
    waiting_.clear();
  }
  for (std::size_t k = 0; k < count; ++k) work_ready_.notify_one();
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
  {
    const std::scoped_lock hold(lock_);
    if (stop_) return false;
    decoded_rows_.push_back(&b);
  }
  decoded_.notify_one();
  return true;
}

// The clock's stage: each block's rows in order, the clock before them kept with them.
// Speed: the clock runs over the timed rows alone, and nothing is written per row.
void parallel_text::clock_block(block& b) {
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
    release_waiting(now, run_ + (first_timed - first));
    advance_clock(c.clock, rows, first_timed + 1, last_timed + 1, c.next_sample - first);
    c.last_elapsed = to_seconds(elapsed(c.clock) - c.first_elapsed);
  }
  c.next_sample += stop - first;
  std::size_t tail = 0;  // the block's rows that wait for a timed row
  if (c.spread && c.any) tail = timed ? stop - 1 - last_timed : stop - first;
  run_ = timed ? tail : run_ + tail;
  {
    const std::scoped_lock hold(lock_);
    if (stop == first) {
      free_.push_back(&b);  // no row of the range: nothing to write
    } else {
      order_.push_back(&b);
      if (tail)
        waiting_.push_back(&b);
      else
        todo_.push_back(&b);
    }
  }
  if (stop == first || tail)
    freed_.notify_one();  // a block freed, or one that waits and leaves room for another
  else
    work_ready_.notify_one();
}

void parallel_text::run_clock() {
  for (;;) {
    block* b = nullptr;
    {
      std::unique_lock hold(lock_);
      decoded_.wait(hold, [&] { return stop_ || decoding_done_ || !decoded_rows_.empty(); });
      if (stop_) return;
      if (decoded_rows_.empty()) break;
      b = decoded_rows_.front();
      decoded_rows_.pop_front();
    }
    clock_block(*b);
  }
  release_waiting(none, 0);  // the range has ended: no timed row comes after them
  {
    const std::scoped_lock hold(lock_);
    done_ = true;
  }
  work_ready_.notify_all();
  formatted_.notify_all();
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
  char* at = b.text.get();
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
  b.text_size = static_cast<std::size_t>(at - b.text.get());
}

void parallel_text::work() {
  std::vector<export_row> out(std::min(block_rows_, piece_rows));
  for (;;) {
    block* b = nullptr;
    {
      std::unique_lock hold(lock_);
      work_ready_.wait(hold, [&] { return stop_ || done_ || !todo_.empty(); });
      if (stop_ || todo_.empty()) return;
      b = todo_.front();
      todo_.pop_front();
    }
    format(*b, out);
    bool next = false;  // the writer waits for it
    {
      const std::scoped_lock hold(lock_);
      b->formatted = true;
      next = order_.front() == b;
    }
    if (next) formatted_.notify_one();
  }
}

void parallel_text::write_blocks() {
  for (;;) {
    block* b = nullptr;
    {
      std::unique_lock hold(lock_);
      formatted_.wait(hold, [&] {
        return stop_ || (done_ && order_.empty()) || (!order_.empty() && order_.front()->formatted);
      });
      if (stop_ || order_.empty()) return;
      b = order_.front();
    }
    const int e = b->text_size ? write_(context_, b->text.get(), b->text_size) : 0;
    {
      const std::scoped_lock hold(lock_);
      order_.pop_front();
      free_.push_back(b);
      if (e) {
        error_ = e;
        stop_ = true;
      }
    }
    freed_.notify_one();
    if (e) {
      work_ready_.notify_all();
      return;
    }
  }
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
