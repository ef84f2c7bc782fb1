#include "spectrum/segment_threads.h"

#include <algorithm>
#include <complex>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "parallel/record_pass.h"

namespace sampledump {
namespace {

// What a thread makes a segment's periodograms with.
struct workspace {
  std::unique_ptr<real_transform> transform;
  std::vector<float> input;
  std::vector<std::complex<float>> output;
};

bool ready(workspace& w, const welch_estimate& e, transform_maker make) {
  w.transform = make(e.segment());
  w.input.resize(e.segment());
  w.output.resize(e.bins());
  return w.transform != nullptr;
}

// Segment k in slot k % window: where its values begin, whether its periodograms are made,
// and the periodograms. A thread takes up the segments in the order they were started.
class segment_threads final : public segment_workers {
 public:
  segment_threads(const welch_estimate& e, std::size_t window)
      : estimate_(e),
        window_(window),
        wake_at_(std::min<std::size_t>(window, 4)),
        values_(static_cast<std::size_t>(e.channels()) * e.bins()),
        power_(window * values_),
        at_(window),
        made_(window) {}
  ~segment_threads() override {
    {
      const std::scoped_lock hold(lock_);
      stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  segment_threads(const segment_threads&) = delete;
  segment_threads& operator=(const segment_threads&) = delete;

  // `workers` threads besides the calling one; false when a transform cannot be made.
  bool start_threads(std::size_t workers, transform_maker make) {
    spaces_.resize(workers);
    if (!ready(caller_, estimate_, make)) return false;
    for (workspace& w : spaces_)
      if (!ready(w, estimate_, make)) return false;
    // A thread the system will not start leaves its segments to the others, and to the
    // calling thread.
    try {
      for (workspace& w : spaces_) threads_.emplace_back([this, &w] { work(w); });
    } catch (const std::system_error&) {
    }
    return true;
  }

  std::size_t window() const override { return window_; }

  // Speed: waking a thread costs the calling thread a system call, so a sleeping thread is
  // woken only once a few segments wait for one; it makes every segment waiting before it
  // sleeps again, and the calling thread makes one that nobody took when it needs it.
  void start(std::uint64_t index, std::size_t at) override {
    bool wake = false;
    {
      const std::scoped_lock hold(lock_);
      at_[index % window_] = at;
      made_[index % window_] = false;
      started_ = index + 1;
      wake = sleeping_ > 0 && started_ - taken_ >= wake_at_;
    }
    if (wake) work_.notify_one();
  }

  const double* wait(std::uint64_t index) override {
    const std::size_t slot = index % window_;
    std::unique_lock hold(lock_);
    // Meanwhile the calling thread makes the segments no thread has taken up.
    while (!made_[slot]) {
      if (taken_ < started_)
        make_next(hold, caller_);
      else
        made_cv_.wait(hold);
    }
    return power_.data() + slot * values_;
  }

 private:
  void work(workspace& w) {
    std::unique_lock hold(lock_);
    for (;;) {
      ++sleeping_;
      work_.wait(hold, [&] { return stopping_ || taken_ < started_; });
      --sleeping_;
      if (stopping_) return;
      make_next(hold, w);
      made_cv_.notify_one();
    }
  }

  // Takes up the oldest segment not taken up and makes it, unlocked meanwhile.
  void make_next(std::unique_lock<std::mutex>& hold, workspace& w) {
    const std::size_t slot = taken_++ % window_;
    const std::size_t at = at_[slot];
    hold.unlock();
    estimate_.transform_segment(at, *w.transform, w.input.data(), w.output.data(),
                                power_.data() + slot * values_);
    hold.lock();
    made_[slot] = true;
  }

  const welch_estimate& estimate_;
  const std::size_t window_;
  const std::size_t wake_at_;  // segments waiting that wake a sleeping thread
  const std::size_t values_;   // a segment's periodograms: channels rows of bins
  std::vector<double> power_;
  std::vector<std::size_t> at_;
  std::vector<bool> made_;
  std::uint64_t started_ = 0;  // segments started
  std::uint64_t taken_ = 0;    // segments a thread has taken up
  std::size_t sleeping_ = 0;   // threads waiting for a segment
  bool stopping_ = false;
  std::mutex lock_;
  std::condition_variable work_;     // a segment was started, or the threads are to stop
  std::condition_variable made_cv_;  // a segment was made
  workspace caller_;
  std::vector<workspace> spaces_;  // one a worker thread
  std::vector<std::thread> threads_;
};

}  // namespace

std::unique_ptr<segment_workers> make_segment_threads(const welch_estimate& estimate,
                                                      unsigned threads, transform_maker make) {
  const std::size_t slot_bytes = static_cast<std::size_t>(estimate.channels()) *
                                 (estimate.step() + estimate.bins()) * sizeof(double);
  const std::size_t window = std::clamp<std::size_t>(segment_window_bytes / slot_bytes, 1,
                                                     4 * static_cast<std::size_t>(threads));
  auto workers = std::make_unique<segment_threads>(estimate, window);
  // No more workers than segments in flight: each would hold a transform and wait.
  if (!workers->start_threads(std::min<std::size_t>(threads - 1, window), make)) return nullptr;
  return workers;
}

unsigned spectrum_threads(long long input_size, unsigned asked) {
  if (input_size < 0) return 1;
  if (asked) return asked;
  if (static_cast<unsigned long long>(input_size) < least_chunk) return 1;
  parallel_options options;
  return thread_count(options);
}

}  // namespace sampledump
