// sample_envelope: the line parser, the column arithmetic against a sample-by-sample model,
// the messages for bad lines and the command line.
#include "envelope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using envelope::column;
using envelope::sample_line;

// A stdio stream over a copy of `text`, for the reader.
std::FILE* stream_of(const std::string& text) {
  std::FILE* f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  return f;
}

// Everything written to a stream so far.
std::string contents(std::FILE* f) {
  std::rewind(f);
  std::string text;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, n);
  return text;
}

// Parses `text` (with the NUL the reader puts after its data); the values and the time, or
// "bad".
std::string parsed(const std::string& text) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.resize(buffer.size() + 64, '\0');
  sample_line line;
  const char* end = envelope::parse_line(buffer.data(), line);
  if (!end) return "bad";
  std::string out = line.time ? std::string(line.time, line.time_size) : "untimed";
  for (int v : line.value) {
    out += ' ';
    out += std::to_string(v);
  }
  if (end != buffer.data() + text.size())
    out += " (ends at " + std::to_string(end - buffer.data()) + ")";
  return out;
}

TEST(ParseLine, TakesEveryFormSampledumpWrites) {
  const struct {
    const char* line;
    const char* expected;
  } cases[] = {
      {"::\t0\t0\t0\n", "untimed 0 0 0"},
      {"::\t-256\t254\t-1\n", "untimed -256 254 -1"},
      {"::\t10\t-99\t100\n", "untimed 10 -99 100"},
      {"12:05:09.4999\t-3\t0\t127\n", "12:05:09.4999 -3 0 127"},
      {"00:00:00.0000\t1\t2\t3\n", "00:00:00.0000 1 2 3"},
      {"255:255:255.65534\t-256\t-256\t-256\n", "255:255:255.65534 -256 -256 -256"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.line), c.expected) << c.line;
}

TEST(ParseLine, RefusesAnythingElse) {
  const char* cases[] = {
      "",                            // nothing
      "\n",                          // an empty line
      "::\t1\t2\t3",                 // no newline: the NUL after the data ends it
      "::\t1\t2\n",                  // three fields
      "::\t1\t2\t3\t4\n",            // five fields
      "::\t1\t2\t3\r\n",             // a carriage return
      "::\t1 \t2\t3\n",              // a space
      "::\t+1\t2\t3\n",              // a plus sign
      "::\t255\t2\t3\n",             // above 254
      "::\t-257\t2\t3\n",            // below -256
      "::\t1000\t2\t3\n",            // four digits
      "::\t-0\t2\t3\n",              // minus zero
      "::\t01\t2\t3\n",              // a leading zero
      "::\t-\t2\t3\n",               // a sign alone
      "::\t\t2\t3\n",                // an empty value
      ":\t1\t2\t3\n",                // one colon
      ":::\t1\t2\t3\n",              // three colons
      "1:05:09.4999\t1\t2\t3\n",     // a one-digit hour
      "12:05:09.499\t1\t2\t3\n",     // three digits after the point
      "12:05:09.499999\t1\t2\t3\n",  // six
      "1205:09.4999\t1\t2\t3\n",     // four digits before a colon
      "12:05:09,4999\t1\t2\t3\n",    // a comma for the point
      "12:05:09.4999 1\t2\t3\n",     // a space after the time
      "Incorrect input file\n",      // sampledump's own message
  };
  for (const char* c : cases) EXPECT_EQ(parsed(c), "bad") << c;
}

// A sample for the model: distinct, irregular values in the whole range, and every seventh
// sample timed.
struct model_sample {
  int value[3];
  std::string time;  // empty: untimed
};

model_sample sample_at(std::uint64_t i) {
  model_sample s;
  s.value[0] = static_cast<int>((i * 37) % 511) - 256;
  s.value[1] = 254 - static_cast<int>((i * i) % 509);
  s.value[2] = static_cast<int>(i % 5) - 2;
  if (i % 7 == 3) {
    char time[32];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d.%04d", static_cast<int>(i / 3600 % 24),
                  static_cast<int>(i / 60 % 60), static_cast<int>(i % 60),
                  static_cast<int>(i % 10000));
    s.time = time;
  }
  return s;
}

// sampledump's lines for samples 1 to n.
std::string lines_for(std::uint64_t n) {
  std::string text;
  for (std::uint64_t i = 1; i <= n; ++i) {
    const model_sample s = sample_at(i);
    text += s.time.empty() ? "::" : s.time;
    for (int v : s.value) {
      text += '\t';
      text += std::to_string(v);
    }
    text += '\n';
  }
  return text;
}

// Runs the envelope over the lines for samples 1 to n.
envelope::envelope run(std::uint64_t n, std::uint64_t from, std::uint64_t to, std::size_t columns) {
  envelope::envelope env;
  envelope::start_envelope(env, from, to, columns);
  std::FILE* in = stream_of(lines_for(n));
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(envelope::read_samples(in, env, err), 0) << contents(err);
  std::fclose(in);
  std::fclose(err);
  return env;
}

// The model: sample i of from..min(to, n) in column (i - from) / width, width the smallest
// power of two for which the samples fill at most `columns` columns.
std::vector<column> expected_columns(std::uint64_t n, std::uint64_t from, std::uint64_t to,
                                     std::size_t columns, std::uint64_t& width) {
  const std::uint64_t last = std::min(to, n);
  const std::uint64_t count = last >= from ? last - from + 1 : 0;
  width = 1;
  while ((count + width - 1) / width > columns) width *= 2;
  std::vector<column> out;
  for (std::uint64_t i = from; i <= last; ++i) {
    if ((i - from) % width == 0) {
      column c;
      c.first = i;
      std::fill_n(c.min, 3, INT32_MAX);
      std::fill_n(c.max, 3, INT32_MIN);
      out.push_back(c);
    }
    column& c = out.back();
    const model_sample s = sample_at(i);
    ++c.count;
    for (int ch = 0; ch < 3; ++ch) {
      c.min[ch] = std::min(c.min[ch], s.value[ch]);
      c.max[ch] = std::max(c.max[ch], s.value[ch]);
      c.sum[ch] += s.value[ch];
    }
    if (!s.time.empty() && c.first_time.sample == 0) {
      c.first_time.sample = i;
      std::copy(s.time.begin(), s.time.end(), c.first_time.text);
    }
  }
  return out;
}

TEST(Columns, MatchTheModelSampleBySample) {
  const struct {
    const char* what;
    std::uint64_t lines, from, to;
    std::size_t columns;
  } cases[] = {
      {"columns divide the samples evenly", 1024, 1, UINT64_MAX, 16},
      {"an odd column count, a short last column", 1000, 1, UINT64_MAX, 7},
      {"fewer samples than columns", 5, 1, UINT64_MAX, 10},
      {"as many samples as columns", 10, 1, UINT64_MAX, 10},
      {"one sample more than columns", 11, 1, UINT64_MAX, 10},
      {"one column", 37, 1, UINT64_MAX, 1},
      {"a range inside the lines", 5000, 1234, 4321, 100},
      {"a range of one sample", 100, 50, 50, 10},
      {"a range that runs past the end", 100, 40, 1000, 8},
      {"a range that starts past the end", 100, 150, 200, 8},
      {"many blocks of input", 300000, 1, UINT64_MAX, 2400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const envelope::envelope env = run(c.lines, c.from, c.to, c.columns);
    std::uint64_t width;
    const std::vector<column> want = expected_columns(c.lines, c.from, c.to, c.columns, width);
    EXPECT_EQ(env.lines, c.lines);
    EXPECT_EQ(env.width, width);
    ASSERT_EQ(env.columns.size(), want.size());
    EXPECT_LE(env.columns.size(), c.columns);
    std::uint64_t in_range = 0;
    for (std::size_t k = 0; k < want.size(); ++k) {
      const column& got = env.columns[k];
      SCOPED_TRACE("column " + std::to_string(k));
      EXPECT_EQ(got.first, want[k].first);
      EXPECT_EQ(got.count, want[k].count);
      for (int ch = 0; ch < 3; ++ch) {
        EXPECT_EQ(got.min[ch], want[k].min[ch]);
        EXPECT_EQ(got.max[ch], want[k].max[ch]);
        EXPECT_EQ(got.sum[ch], want[k].sum[ch]);
      }
      EXPECT_EQ(got.first_time.sample, want[k].first_time.sample);
      EXPECT_STREQ(got.first_time.text, want[k].first_time.text);
      in_range += got.count;
    }
    EXPECT_EQ(env.in_range, in_range);
  }
}

TEST(Columns, KeepTheRangesFirstAndLastTimedSample) {
  // Samples 3, 10, 17, ... are timed; 20 to 60 holds 24, 31, 38, 45, 52 and 59.
  const envelope::envelope env = run(100, 20, 60, 4);
  EXPECT_EQ(env.timed_in_range, 6u);
  EXPECT_EQ(env.first_time.sample, 24u);
  EXPECT_EQ(std::string(env.first_time.text), sample_at(24).time);
  EXPECT_EQ(env.last_time.sample, 59u);
  EXPECT_EQ(std::string(env.last_time.text), sample_at(59).time);
}

// The exit status and standard error of envelope_main over `input`.
struct main_result {
  int status;
  std::string out;
  std::string err;
};

main_result run_main(std::vector<const char*> args, const std::string& input) {
  args.insert(args.begin(), "sample_envelope");
  std::FILE* in = stream_of(input);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  main_result r;
  r.status = envelope::envelope_main(static_cast<int>(args.size()), args.data(), in, out, err);
  r.out = contents(out);
  r.err = contents(err);
  std::fclose(in);
  std::fclose(out);
  std::fclose(err);
  return r;
}

TEST(Reader, NamesTheFirstLineThatIsNotSampledumpOutput) {
  const std::string good = "::\t1\t2\t3\n";
  std::string long_line(300000, 'x');   // longer than a 256 KiB block
  std::string many = lines_for(40000);  // beyond the first 256 KiB block
  const struct {
    const char* what;
    std::string input;
    std::string message;
  } cases[] = {
      {"a word", good + "hello\n" + good, "line 2 is not sampledump output: \"hello\"\n"},
      {"a carriage return", good + good + "::\t1\t2\t3\r\n",
       "line 3 is not sampledump output: \"::\\t1\\t2\\t3\\x0D\"\n"},
      {"a NUL", std::string("::\t1\0\t2\t3\n", 10),
       "line 1 is not sampledump output: \"::\\t1\\x00\\t2\\t3\"\n"},
      {"a line longer than a block", good + long_line + "\n",
       "line 2 is not sampledump output: \"" + std::string(60, 'x') + "\"...\n"},
      {"a bad line past the first block", many + "::\t1\t2\n",
       "line 40001 is not sampledump output"},
      {"a cut last line", good + "::\t1\t2", "line 2 is not sampledump output: \"::\\t1\\t2\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const main_result r = run_main({}, c.input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("sample_envelope: " + c.message), std::string::npos) << r.err;
  }
}

TEST(Reader, WritesTheSummaryAndOneLinePerColumn) {
  // Five samples in two columns of four: the last one is short. A last line without its
  // newline counts.
  const main_result r =
      run_main({"--columns", "2"},
               "::\t1\t-2\t3\n12:00:01.0000\t3\t-4\t5\n::\t5\t0\t7\n::\t-1\t2\t1\n"
               "23:59:59.9999\t0\t0\t0");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "# columns 2 width 4 first 1 last 5 samples 5 lines 5 timed 2 span 12:00:01.0000 "
            "23:59:59.9999\n"
            "# first last min0 max0 mean0 min1 max1 mean1 min2 max2 mean2 timed_at time\n"
            "1 4 -1 5 2.000 -4 2 -1.000 1 7 4.000 2 12:00:01.0000\n"
            "5 5 0 0 0.000 0 0 0.000 0 0 0.000 5 23:59:59.9999\n");
  const main_result empty = run_main({}, "");
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out.substr(0, empty.out.find('\n')),
            "# columns 0 width 1 first 0 last 0 samples 0 lines 0 timed 0 span - -");
}

TEST(CommandLine, RefusesWrongValuesWithStatus2) {
  const std::vector<std::vector<const char*>> cases = {
      {"--columns", "0"}, {"--columns", "65537"}, {"--from", "0"}, {"--from", "5", "--to", "4"},
      {"--to", "-1"},     {"--from=x"},           {"--rows", "3"}, {"--columns"},
      {"extra"},
  };
  for (const auto& args : cases) {
    const main_result r = run_main(args, "::\t1\t2\t3\n");
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.err.rfind("usage: sample_envelope", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
  const main_result ok = run_main({"--columns=65536", "--from=1", "--to", "1"}, "::\t1\t2\t3\n");
  EXPECT_EQ(ok.status, 0) << ok.err;
  const main_result help = run_main({"--help"}, "");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: sample_envelope", 0), 0u);
}

}  // namespace
