#include "envelope.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "arguments.h"

namespace envelope {

namespace {

// Reads a decimal digit; false for any other byte, the NUL after the data included.
inline bool digit(char c, unsigned& d) {
  d = static_cast<unsigned>(static_cast<unsigned char>(c)) - '0';
  return d <= 9;
}

// Parses a magnitude as "%d" writes it: 0, or 1 to 3 digits without a leading zero, at most
// `limit`; returns the byte after it, or nullptr. A digit after a 0 is left for the caller's
// separator check to refuse.
inline const char* parse_magnitude(const char* p, unsigned limit, unsigned& n) {
  unsigned d;
  if (!digit(p[0], d)) return nullptr;
  n = d;
  if (d == 0 || !digit(p[1], d)) return p + 1;
  n = n * 10 + d;
  if (!digit(p[2], d)) return p + 2;
  n = n * 10 + d;
  return n <= limit ? p + 3 : nullptr;
}

// Parses a value as printf's "%d" writes a sum of two signed bytes, -256 to 254; returns the
// byte after it, or nullptr. Speed: a branch on the sign, where the values of a signal keep
// their sign for many lines and the branch is well predicted; the branch-free `p += negative`
// made every later byte of the line wait for the sign's load and compare.
inline const char* parse_value(const char* p, int& value) {
  unsigned n;
  if (*p == '-') {
    p = parse_magnitude(p + 1, 256, n);
    if (!p || n == 0) return nullptr;  // "-0"
    value = -static_cast<int>(n);
  } else {
    p = parse_magnitude(p, 254, n);
    if (!p) return nullptr;
    value = static_cast<int>(n);
  }
  return p;
}

// Skips between `least` and `most` digits; returns the byte after them, or nullptr.
inline const char* skip_digits(const char* p, int least, int most) {
  unsigned d;
  int n = 0;
  while (n < most && digit(p[n], d)) ++n;
  return n < least ? nullptr : p + n;
}

// Parses the time field "HH:MM:SS.ffff" (two or three digits each, four or five after the
// point); returns the byte after it, or nullptr.
inline const char* parse_time(const char* p) {
  for (int field = 0; field < 3; ++field) {
    p = skip_digits(p, 2, 3);
    if (!p || *p++ != (field < 2 ? ':' : '.')) return nullptr;
  }
  return skip_digits(p, 4, 5);
}

// Copies a time field of `size` bytes and its sample number.
void keep_time(time_text& to, const char* time, std::size_t size, std::uint64_t sample) {
  to.sample = sample;
  to.size = static_cast<std::uint8_t>(size);
  std::memcpy(to.text, time, size);
  to.text[size] = '\0';
}

// Adds column b, which follows a, into a.
void merge_into(column& a, const column& b) {
  a.count += b.count;
  for (int ch = 0; ch < 3; ++ch) {
    a.min[ch] = std::min(a.min[ch], b.min[ch]);
    a.max[ch] = std::max(a.max[ch], b.max[ch]);
    a.sum[ch] += b.sum[ch];
  }
  if (a.first_time.sample == 0) a.first_time = b.first_time;
}

// Doubles the column width: columns 2k and 2k + 1 become column k.
void merge_pairs(envelope& env) {
  std::vector<column>& cols = env.columns;
  const std::size_t n = cols.size();
  for (std::size_t k = 0; 2 * k < n; ++k) {
    cols[k] = cols[2 * k];
    if (2 * k + 1 < n) merge_into(cols[k], cols[2 * k + 1]);
  }
  cols.resize((n + 1) / 2);
  env.width *= 2;
}

// Makes room for sample `number` when the last column is full: a new column, or, when all
// columns are taken, the merged last column if the sample falls into it.
void open_column(envelope& env, std::uint64_t number) {
  const std::uint64_t offset = number - env.from;
  if (env.columns.size() == env.most_columns) merge_pairs(env);
  const std::uint64_t into = offset % env.width;
  if (into == 0) {
    column fresh;
    fresh.first = number;
    fresh.min[0] = fresh.min[1] = fresh.min[2] = INT32_MAX;
    fresh.max[0] = fresh.max[1] = fresh.max[2] = INT32_MIN;
    env.columns.push_back(fresh);
  }
  env.left_in_column = env.width - into;
}

// Parses one line; parse_line's body, inline for the loops below.
inline const char* scan_line(const char* p, sample_line& line) {
  if (p[0] == ':') {
    if (p[1] != ':' || p[2] != '\t') return nullptr;
    line.time = nullptr;
    line.time_size = 0;
    p += 3;
  } else {
    const char* time = p;
    p = parse_time(p);
    if (!p || *p != '\t') return nullptr;
    line.time = time;
    line.time_size = static_cast<std::size_t>(p - time);
    ++p;
  }
  p = parse_value(p, line.value[0]);
  if (!p || *p++ != '\t') return nullptr;
  p = parse_value(p, line.value[1]);
  if (!p || *p++ != '\t') return nullptr;
  p = parse_value(p, line.value[2]);
  if (!p || *p != '\n') return nullptr;
  return p + 1;
}

// Notes the range's timed sample `number`: its column's first, the range's first, its last.
void note_time(envelope& env, const char* time, std::size_t size, std::uint64_t number) {
  ++env.timed_in_range;
  column& c = env.columns.back();
  if (c.first_time.sample == 0) keep_time(c.first_time, time, size, number);
  if (env.first_time.sample == 0) keep_time(env.first_time, time, size, number);
  keep_time(env.last_time, time, size, number);
}

// Parses and counts up to `most` lines outside the range, from p on; returns where it stopped:
// after them, or at the first line the parser does not take, which the NUL after the data
// always is.
const char* skip_lines(envelope& env, const char* p, std::uint64_t most) {
  sample_line line;
  std::uint64_t n = 0;
  for (; n < most; ++n) {
    const char* next = scan_line(p, line);
    if (!next) break;
    p = next;
  }
  env.lines += n;
  return p;
}

// Lines are parsed a batch at a time into arrays of values, which one loop per batch folds
// into the column. Speed: that loop compiles to a few vector instructions per 8 lines; folded
// line by line, the nine running figures left the parser short of registers.
constexpr std::size_t batch_lines = 64;

// Values of a batch of lines, channel by channel, as 16 bits hold them; and its timed lines.
struct batch {
  std::int16_t value[3][batch_lines];
  std::size_t size = 0;
  const char* time[batch_lines];  // each timed line's time field, in the block being read
  std::uint8_t time_size[batch_lines];
  std::uint8_t timed_at[batch_lines];  // its place in the batch
  std::size_t timed_count = 0;
};

// Folds a batch into the column's minima, maxima and sums. Speed: minima and maxima in 16
// bits, as the values are, which vector instructions take 8 at a time.
void fold_batch(column& c, const batch& b) {
  for (int ch = 0; ch < 3; ++ch) {
    std::int16_t low = INT16_MAX;
    std::int16_t high = INT16_MIN;
    std::int32_t sum = 0;  // at most 64 values of at most 256
    for (std::size_t i = 0; i < b.size; ++i) {
      low = std::min(low, b.value[ch][i]);
      high = std::max(high, b.value[ch][i]);
      sum += b.value[ch][i];
    }
    c.min[ch] = std::min<std::int32_t>(c.min[ch], low);
    c.max[ch] = std::max<std::int32_t>(c.max[ch], high);
    c.sum[ch] += sum;
  }
  c.count += b.size;
}

// Adds up to `most` lines from p on to the open column, which has room for them. Returns where
// it stopped, as skip_lines does.
const char* fill_column(envelope& env, const char* p, std::uint64_t most) {
  column& c = env.columns.back();
  batch b;
  sample_line line;
  std::uint64_t added = 0;
  bool stopped = false;  // at the end of the data or at a line the parser does not take
  while (added < most && !stopped) {
    const std::size_t room =
        static_cast<std::size_t>(std::min<std::uint64_t>(batch_lines, most - added));
    b.size = 0;
    b.timed_count = 0;
    while (b.size < room) {
      const char* next = scan_line(p, line);
      if (!next) {
        stopped = true;
        break;
      }
      p = next;
      for (int ch = 0; ch < 3; ++ch)
        b.value[ch][b.size] = static_cast<std::int16_t>(line.value[ch]);
      if (line.time) [[unlikely]] {
        b.time[b.timed_count] = line.time;
        b.time_size[b.timed_count] = static_cast<std::uint8_t>(line.time_size);
        b.timed_at[b.timed_count++] = static_cast<std::uint8_t>(b.size);
      }
      ++b.size;
    }
    fold_batch(c, b);
    for (std::size_t i = 0; i < b.timed_count; ++i)
      note_time(env, b.time[i], b.time_size[i], env.lines + added + b.timed_at[i] + 1);
    added += b.size;
  }
  env.lines += added;
  env.in_range += added;
  env.left_in_column -= added;
  return p;
}

// Adds the lines from p on, up to the NUL at `end` or the first line that parse_line does not
// take; returns where it stopped.
const char* tally_lines(envelope& env, const char* p, const char* end) {
  while (p < end) {
    const char* const start = p;
    if (env.lines + 1 < env.from) {
      p = skip_lines(env, p, env.from - 1 - env.lines);
    } else if (env.lines >= env.to) {
      p = skip_lines(env, p, UINT64_MAX);
    } else {
      if (env.left_in_column == 0) open_column(env, env.lines + 1);
      p = fill_column(env, p, std::min(env.left_in_column, env.to - env.lines));
    }
    if (p == start) break;  // a line the parser does not take
  }
  return p;
}

// Writes a line's text for a message: at most 60 bytes, quoted, other than printable ASCII
// as escapes.
void quote_line(std::FILE* err, const char* p, const char* end) {
  std::fputc('"', err);
  int shown = 0;
  for (; p < end && *p != '\n' && shown < 60; ++p, ++shown) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '\t') {
      std::fputs("\\t", err);
    } else if (c == '"' || c == '\\') {
      std::fprintf(err, "\\%c", c);
    } else if (c < 0x20 || c >= 0x7F) {
      std::fprintf(err, "\\x%02X", c);
    } else {
      std::fputc(c, err);
    }
  }
  std::fputs(p < end && *p != '\n' ? "\"..." : "\"", err);
}

constexpr const char* usage_text =
    "usage: sample_envelope [--columns C] [--from F] [--to L] < LINES\n";

constexpr const char* help_text =
    "Reads sampledump's lines on standard input, numbering the samples from 1, and writes for\n"
    "the samples F to L (default: all) at most C columns (default 1000) of consecutive samples:\n"
    "per channel the minimum, maximum and mean, and the column's first timed sample. Every\n"
    "column holds the same power of two of samples, the smallest that fits the range in C\n"
    "columns, but the last, which may hold fewer.\n";

struct options {
  std::uint64_t from = 1;
  std::uint64_t to = UINT64_MAX;
  std::uint64_t columns = 1000;
};

// Reads the command line; false when it is wrong.
bool parse_options(int argc, const char* const* argv, options& o) {
  for (int i = 1; i < argc; ++i) {
    arguments::option option;
    if (!arguments::take_option(argc, argv, i, option)) return false;
    std::uint64_t* target = option.name == "--from"      ? &o.from
                            : option.name == "--to"      ? &o.to
                            : option.name == "--columns" ? &o.columns
                                                         : nullptr;
    const auto value = arguments::parse_number(option.value);
    if (!target || !value) return false;
    *target = *value;
  }
  return o.from >= 1 && o.to >= o.from && o.columns >= 1 && o.columns <= column_limit;
}

}  // namespace

const char* parse_line(const char* p, sample_line& line) { return scan_line(p, line); }

void start_envelope(envelope& env, std::uint64_t from, std::uint64_t to, std::size_t most_columns) {
  env = envelope{};
  env.from = from;
  env.to = to;
  env.most_columns = std::max<std::size_t>(most_columns, 1);
  env.columns.reserve(env.most_columns);
}

int read_samples(std::FILE* in, envelope& env, std::FILE* err) {
  // Blocks are parsed where they lie; a line cut by the end of a block moves to the front
  // before the next block is read behind it.
  // Speed: behind sampledump, 256 KiB blocks beat 64 and 16 KiB ones; fewer reads, and each
  // block's lines are parsed in one run.
  constexpr std::size_t block_bytes = 256 * 1024;
  // Room for a cut line, the block, a newline and the NUL.
  std::vector<char> buffer(longest_line + block_bytes + 2);
  char* const block = buffer.data();
  std::size_t kept = 0;  // bytes of a cut line at the front
  bool at_end = false;
  while (!at_end) {
    const std::size_t got = std::fread(block + kept, 1, block_bytes, in);
    if (got < block_bytes) {
      if (std::ferror(in)) {
        std::fprintf(err, "sample_envelope: cannot read standard input: %s\n",
                     std::strerror(errno));
        return 1;
      }
      at_end = true;
    }
    std::size_t size = kept + got;
    // The last line may lack its newline; it counts as a line all the same.
    if (at_end && size > 0 && block[size - 1] != '\n') block[size++] = '\n';
    block[size] = '\0';  // stops every parse at the end of the data
    const char* const end = block + size;
    const char* const stop = tally_lines(env, block, end);
    const auto rest = static_cast<std::size_t>(end - stop);
    if (rest > 0 && (at_end || rest >= longest_line || std::memchr(stop, '\n', rest))) {
      std::fprintf(err,
                   "sample_envelope: line %" PRIu64 " is not sampledump output: ", env.lines + 1);
      quote_line(err, stop, end);
      std::fputc('\n', err);
      return 1;
    }
    kept = rest;  // a line cut by the end of the block
    std::memmove(block, stop, kept);
  }
  return 0;
}

bool write_envelope(std::FILE* out, const envelope& env) {
  const std::uint64_t first = env.in_range ? env.columns.front().first : 0;
  const std::uint64_t last = env.in_range ? first + env.in_range - 1 : 0;
  std::fprintf(out,
               "# columns %zu width %" PRIu64 " first %" PRIu64 " last %" PRIu64 " samples %" PRIu64
               " lines %" PRIu64 " timed %" PRIu64 " span %s %s\n",
               env.columns.size(), env.width, first, last, env.in_range, env.lines,
               env.timed_in_range, env.first_time.sample ? env.first_time.text : "-",
               env.last_time.sample ? env.last_time.text : "-");
  std::fputs("# first last min0 max0 mean0 min1 max1 mean1 min2 max2 mean2 timed_at time\n", out);
  for (const column& c : env.columns) {
    std::fprintf(out, "%" PRIu64 " %" PRIu64, c.first, c.first + c.count - 1);
    for (int ch = 0; ch < 3; ++ch)
      std::fprintf(out, " %d %d %.3f", c.min[ch], c.max[ch],
                   static_cast<double>(c.sum[ch]) / static_cast<double>(c.count));
    if (c.first_time.sample)
      std::fprintf(out, " %" PRIu64 " %s\n", c.first_time.sample, c.first_time.text);
    else
      std::fputs(" 0 -\n", out);
  }
  return std::fflush(out) == 0 && !std::ferror(out);
}

int envelope_main(int argc, const char* const* argv, std::FILE* in, std::FILE* out,
                  std::FILE* err) {
  if (arguments::asks_for_help(argc, argv)) {
    std::fputs(usage_text, out);
    std::fputs(help_text, out);
    return 0;
  }
  options o;
  if (!parse_options(argc, argv, o)) {
    std::fputs(usage_text, err);
    std::fprintf(err, "--from at least 1, --to at least --from, --columns 1 to %zu\n",
                 column_limit);
    return 2;
  }
  envelope env;
  start_envelope(env, o.from, o.to, static_cast<std::size_t>(o.columns));
  if (read_samples(in, env, err) != 0) return 1;
  errno = 0;
  if (!write_envelope(out, env)) {
    std::fprintf(err, "sample_envelope: write error: %s\n",
                 errno ? std::strerror(errno) : "unknown error");
    return 1;
  }
  return 0;
}

}  // namespace envelope
