#include "cut/cut_parallel.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "parallel/chain_walk.h"
#include "record/format.h"

namespace sampledump {

namespace {

// What a chunk read on its own holds: its samples, and its timed samples' first and last
// readings with the steps into the next day between them.
struct chunk_summary {
  std::uint64_t samples = 0;
  bool timed = false;
  clock_reading first;
  clock_reading last;
  std::int64_t steps = 0;
  bool offsets_read = false;  // a C record, the last one's offsets `offsets`
  std::int8_t offsets[3] = {0, 0, 0};
  bool cut = false;  // the end of the input cut its last record short:
  std::uint8_t cut_tag = 0;
  std::uint64_t cut_offset = 0;  // where that record opens
  decoder_state end_state;       // the decoder's state at the end
  bool failed = false;
};

// The days before a chunk, as the one-thread cut counts them: whether a timed sample came
// before, the latest one's time of day, and the steps into the next day so far.
struct days_before {
  bool timed = false;
  time_units last = 0;
  std::int64_t next_days = 0;
};

// A cut reader over the records from `from` to `to`, which starts with the offsets in force
// there, after `samples` samples, with the days before it.
struct chunk_reader {
  input_range range;
  std::unique_ptr<cut_reader> reader = std::make_unique<cut_reader>();
  chunk_reader(const input_file& file, std::uint64_t from, std::uint64_t to,
               const chunk_offsets& offsets, std::uint64_t samples, const days_before& days)
      : range{&file, from, to} {
    decoder_state state;
    std::memcpy(state.offset, offsets.offset, sizeof state.offset);
    open_cut_at(*reader, range_source(range), from, state, samples);
    cut_sink& k = reader->sink;
    k.timed = days.timed;
    k.last_time = days.last;
    k.next_days = days.next_days;
  }
};

chunk_summary summarise(const input_file& file, std::uint64_t from, std::uint64_t to) {
  chunk_reader c(file, from, to, {}, 0, {});
  cut_reader& r = *c.reader;
  r.sink.report_from = 1;
  chunk_summary s;
  s.samples = read_chunk(r, s.offsets_read);
  std::memcpy(s.offsets, r.state.offset, sizeof s.offsets);
  s.failed = r.stream.error;
  s.cut = r.sink.cut;
  s.cut_tag = r.sink.cut_tag;
  s.cut_offset = r.sink.cut_offset;
  s.end_state = r.state;
  s.timed = r.sink.report.timed;
  s.first = r.sink.report.first_time;
  s.last = r.sink.report.last_time;
  s.steps = r.sink.next_days;
  return s;
}

// The timed samples of a piece that a chunk holds: its first and last, with their days.
struct timed_part {
  bool timed = false;
  clock_reading first, last;
  std::int64_t first_day = 0, last_day = 0;
};

timed_part part_of(const piece_report& p) {
  return {p.timed, p.first_time, p.last_time, p.first_day, p.last_day};
}

// Whether a whole A record lies on the record chain between `from`, a record start, and `to`,
// the start of the record that the end of the input cuts short. After one, a chunk read from
// its start holds every field that the record cut short keeps from the state before it: the
// time and the samples. Speed: only the last 4 KiB before `to` are walked, from where walks
// there join.
bool timed_before(const input_file& file, std::uint64_t from, std::uint64_t to) {
  constexpr std::uint64_t tail = 4096;
  if (to - from > tail)
    if (const auto join = find_join(file, to - tail, to + longest_record, 4096))
      if (*join <= to) from = *join;
  std::vector<unsigned char> bytes(static_cast<std::size_t>(to - from));
  if (read_input_at(file, from, bytes.data(), bytes.size()) !=
      static_cast<std::ptrdiff_t>(bytes.size()))
    return false;
  for (std::size_t at = 0; at < bytes.size(); at += 1 + body_lengths[bytes[at]])
    if (bytes[at] == tag_timed_sample) return true;
  return false;
}

}  // namespace

bool find_piece_on_threads(const input_file& file, std::uint64_t size, std::uint64_t from,
                           std::uint64_t to, const parallel_options& options,
                           parallel_piece& piece) {
  unsigned char header[sizeof header_magic];
  if (size < sizeof header ||
      read_input_at(file, 0, header, sizeof header) != static_cast<std::ptrdiff_t>(sizeof header) ||
      std::memcmp(header, header_magic, sizeof header) != 0)
    return false;
  const unsigned threads = thread_count(options);
  // Four chunks a thread, none under least_chunk: a thread that the machine holds back takes
  // fewer of them, where with one a thread every thread waits for the slowest.
  parallel_options chunked = options;
  if (!chunked.chunk_size && threads > 1 && size >= 2 * least_chunk)
    chunked.chunk_size = std::max<std::uint64_t>(least_chunk, size / (4 * std::uint64_t{threads}));
  const chunk_plan plan = plan_chunks(file, sizeof header_magic, size, chunked);
  const std::size_t count = plan.chunks();
  if (count < 2 || from == 0 || to < from) return false;
  std::vector<chunk_summary> chunks(count);
  for_each_index(count, threads, [&](std::size_t k) {
    chunks[k] = summarise(file, plan.starts[k], plan.starts[k + 1]);
  });
  // A sample that the end of the input cuts short is written whole with the values the decoder
  // took for it, some of them from the state before it: exact after a whole A record.
  const chunk_summary& tail = chunks.back();
  const bool sample_cut =
      tail.cut && (tail.cut_tag == tag_sample || tail.cut_tag == tag_timed_sample);
  if (sample_cut && !timed_before(file, plan.starts[count - 1], tail.cut_offset)) return false;
  for (const chunk_summary& s : chunks)
    if (s.failed) return false;

  // In order: the samples and the days before each chunk, and each chunk's first day.
  std::vector<std::uint64_t> before(count + 1, 0);
  std::vector<days_before> days(count + 1);
  std::vector<std::int64_t> first_days(count, 0);
  std::vector<chunk_offsets> offsets(count + 1);
  for (std::size_t k = 0; k < count; ++k) {
    const chunk_summary& s = chunks[k];
    before[k + 1] = before[k] + s.samples;
    offsets[k + 1] = offsets[k];
    if (s.offsets_read) std::memcpy(offsets[k + 1].offset, s.offsets, sizeof s.offsets);
    days[k + 1] = days[k];
    if (!s.timed) continue;
    const time_units first = time_of_day(s.first);
    std::int64_t base = days[k].next_days;
    if (days[k].timed && into_next_day(days[k].last, first)) ++base;
    first_days[k] = base + 1;
    days[k + 1] = {true, time_of_day(s.last), base + s.steps};
  }
  const std::uint64_t total = before[count];
  if (from > total) return false;
  const std::uint64_t last = std::min(to, total);
  const auto chunk_of = [&](std::uint64_t sample) {
    return static_cast<std::size_t>(std::upper_bound(before.begin() + 1, before.end(), sample - 1) -
                                    before.begin() - 1);
  };
  const std::size_t first_chunk = chunk_of(from), last_chunk = chunk_of(last);
  const auto whole = [&](std::size_t k) {
    timed_part p;
    p.timed = chunks[k].timed;
    p.first = chunks[k].first;
    p.last = chunks[k].last;
    p.first_day = first_days[k];
    p.last_day = first_days[k] + chunks[k].steps;
    return p;
  };
  std::vector<timed_part> parts(last_chunk - first_chunk + 1);
  for (std::size_t k = first_chunk + 1; k < last_chunk; ++k) parts[k - first_chunk] = whole(k);

  // The piece's first sample: its record's start, the offsets there, and the timed samples of
  // the piece in its chunk.
  const auto chunk_end = [&](std::size_t k) { return plan.starts[k + 1]; };
  chunk_reader start(file, plan.starts[first_chunk], chunk_end(first_chunk), offsets[first_chunk],
                     before[first_chunk], days[first_chunk]);
  cut_reader& r = *start.reader;
  skip_samples(r, from - 1);
  if (!find_piece(r)) return false;
  piece.start = r.piece_start;
  std::memcpy(piece.offsets, r.state.offset, sizeof piece.offsets);
  const std::uint64_t first_chunk_last = std::min(last, before[first_chunk + 1]);
  if (from == before[first_chunk] + 1 && first_chunk_last == before[first_chunk + 1] &&
      first_chunk != last_chunk) {
    parts.front() = whole(first_chunk);
  } else {
    if (skip_samples(r, first_chunk_last) != first_chunk_last || r.stream.error) return false;
    parts.front() = part_of(r.sink.report);
  }

  // Its end: the input's, or the end of its last sample's record.
  piece.end = size;
  if (to <= total) {
    if (first_chunk == last_chunk) {
      piece.end = stream_offset(r.stream);
    } else {
      chunk_reader end(file, plan.starts[last_chunk], chunk_end(last_chunk), offsets[last_chunk],
                       before[last_chunk], days[last_chunk]);
      cut_reader& e = *end.reader;
      e.sink.report_from = before[last_chunk] + 1;
      if (skip_samples(e, last) != last || e.stream.error) return false;
      piece.end = stream_offset(e.stream);
      parts.back() = part_of(e.sink.report);
    }
  } else if (first_chunk != last_chunk) {
    parts.back() = whole(last_chunk);
  }
  // A piece to the end of the input leaves out a record that the end cuts short, or ends with
  // it rebuilt when it is a sample.
  piece.tail_length = 0;
  if (tail.cut && (sample_cut ? last == total : to > total)) {
    piece.end = tail.cut_offset;
    if (sample_cut) piece.tail_length = rebuild_sample(tail.cut_tag, tail.end_state, piece.tail);
  }

  piece.samples = last;
  piece.report = {};
  piece.report.first = from;
  piece.report.last = last;
  for (const timed_part& p : parts) {
    if (!p.timed) continue;
    if (!piece.report.timed) {
      piece.report.timed = true;
      piece.report.first_time = p.first;
      piece.report.first_day = p.first_day;
    }
    piece.report.last_time = p.last;
    piece.report.last_day = p.last_day;
  }
  return true;
}

bool copy_input_bytes(const input_file& file, std::uint64_t from, std::uint64_t to,
                      piece_writer& out, unsigned threads) {
  constexpr std::size_t block = 512 * 1024;
  const std::uint64_t blocks = to > from ? (to - from + block - 1) / block : 0;
  if (threads < 2 || blocks < 4) {
    const std::unique_ptr<unsigned char[]> bytes(new unsigned char[block]);  // not cleared
    for (std::uint64_t at = from; at < to && !out.error;) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block, to - at));
      const std::ptrdiff_t got = read_input_at(file, at, bytes.get(), want);
      if (got <= 0) return false;
      out.error = out.write(out.context, reinterpret_cast<const char*>(bytes.get()),
                            static_cast<std::size_t>(got));
      at += static_cast<std::uint64_t>(got);
    }
    return !out.error;
  }
  // The blocks are read ahead on the threads, two slots a thread, and written in order on the
  // calling thread: the reading, the kernel's copy of the file's pages, is what costs. Two
  // readers keep up with the writing, and bound the slots' memory to 2 MiB on any machine.
  threads = std::min(threads, 2u);
  struct slot {
    std::uint64_t block = 0;  // the block it holds or waits to be read into
    std::size_t length = 0;
    bool ready = false;
    int failed = 0;  // the read's error number (EIO at an end that came early), or 0
    std::unique_ptr<unsigned char[]> bytes;
  };
  const std::size_t slots = 2 * std::size_t{threads};
  std::vector<slot> ring(slots);
  for (slot& s : ring) s.bytes.reset(new unsigned char[block]);  // not cleared
  std::mutex lock;
  std::condition_variable readable, writable;  // a slot is read; a slot is written out
  std::uint64_t written = 0;                   // the blocks written out
  std::atomic<std::uint64_t> next{0};
  bool stop = false;
  const auto reader = [&] {
    for (std::uint64_t i; (i = next.fetch_add(1)) < blocks;) {
      slot& s = ring[i % slots];
      {
        std::unique_lock hold(lock);
        writable.wait(hold, [&] { return stop || i < written + slots; });
        if (stop) return;
      }
      const std::uint64_t at = from + i * block;
      std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(block, to - at));
      errno = 0;
      const bool read = read_whole(file, at, s.bytes.get(), length) && length > 0;
      const int error = read ? 0 : errno ? errno : EIO;
      const std::scoped_lock hold(lock);
      s.block = i;
      s.length = length;
      s.failed = error;
      s.ready = true;
      readable.notify_all();
    }
  };
  bool good = true;
  {
    joined_threads helpers;
    for (unsigned t = 0; t < threads; ++t) helpers.start(reader);
    for (std::uint64_t i = 0; i < blocks && good; ++i) {
      slot& s = ring[i % slots];
      {
        std::unique_lock hold(lock);
        readable.wait(hold, [&] { return s.ready && s.block == i; });
      }
      good = s.failed == 0;
      if (!good) errno = s.failed;  // for the caller's message, as on one thread
      if (good) {
        out.error = out.write(out.context, reinterpret_cast<const char*>(s.bytes.get()), s.length);
        good = !out.error;
      }
      const std::scoped_lock hold(lock);
      s.ready = false;
      ++written;
      if (!good) stop = true;
      writable.notify_all();
    }
  }
  return good;
}

}  // namespace sampledump
