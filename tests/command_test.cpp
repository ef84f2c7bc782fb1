// The built program end to end: arguments, messages, exit statuses, pipes and full disks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "test_support.h"

namespace sampledump {
namespace {

using testing::bytes;
using testing::recording;
using testing::run_program;
using testing::run_shell;
using testing::write_temp_file;

const bytes worked_example = recording({
    {0x43, 0x01, 0xFE, 0x00},                                            // C: 1, -2, 0
    {0x41, 0x0C, 0x05, 0x09, 0x00, 0x00, 0x80, 0x00, 0xFC, 0x02, 0x7F},  // A: 12:05:09, tick 32768
    {0x61, 0xFC, 0x02, 0x7F},                                            // a
});
const std::string worked_output = "12:05:09.4999\t-3\t0\t127\n::\t-3\t0\t127\n";

// A recording of a million a records: nine megabytes of output, far more than a pipe holds.
std::string big_recording() {
  bytes file{'K', 'M', '0', '1'};
  for (int i = 0; i < 1000000; ++i) file.insert(file.end(), {0x61, 1, 2, 3});
  return write_temp_file(file, "big.km01");
}

TEST(Command, WorkedExampleByteForByte) {
  const auto r = run_program({write_temp_file(worked_example)});
  EXPECT_EQ(r.out, worked_output);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(Command, OnlyTheFirstArgumentCounts) {
  const auto r = run_program({write_temp_file(worked_example), "/no/such/file"});
  EXPECT_EQ(r.out, worked_output);
  EXPECT_EQ(r.status, 0);
}

TEST(Command, FailuresPrintTheirMessageOnStandardOutput) {
  struct {
    std::vector<std::string> args;
    std::string out;
  } const cases[] = {
      {{}, std::string(SAMPLEDUMP_BINARY) + " filename\n"},
      {{"/no/such/file.km01"}, "Error opening [/no/such/file.km01]\n"},
      {{""}, "Error opening []\n"},
      {{write_temp_file({})}, "Incorrect input file\n"},
      {{write_temp_file({'K', 'M', '0'})}, "Incorrect input file\n"},
      {{write_temp_file({'K', 'M', '0', '2', 0x61, 0, 0, 0})}, "Incorrect input file\n"},
      {{"/tmp"}, "Error reading [/tmp]\n"},
  };
  for (const auto& c : cases) {
    const auto r = run_program(c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 255) << c.out;
  }
}

TEST(Command, UsageNamesTheToolWithoutAProgramName) {
  static line_sink out;
  std::string text;
  open_sink(out, testing::append_to_string, &text);
  const char* no_arguments[] = {nullptr};
  EXPECT_EQ(run_command(0, no_arguments, out), -1);
  const char* empty_name[] = {"", nullptr};
  EXPECT_EQ(run_command(1, empty_name, out), -1);
  flush_sink(out);
  EXPECT_EQ(text, "sampledump filename\nsampledump filename\n");
}

TEST(Command, MessageLongerThanAnOutputBlockComesOutWhole) {
  static line_sink out;
  std::string text;
  open_sink(out, testing::append_to_string, &text);
  const std::string path(sink_block_size + 1000, 'x');
  const char* argv[] = {"sampledump", path.c_str(), nullptr};
  EXPECT_EQ(run_command(2, argv, out), -1);
  EXPECT_TRUE(flush_sink(out));
  EXPECT_EQ(text, "Error opening [" + path + "]\n");
}

TEST(Command, HeaderOnlyPrintsNothing) {
  const auto r = run_program({write_temp_file({'K', 'M', '0', '1'})});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
}

TEST(Command, ReadsPathsThatCannotSeek) {
  const std::string path = write_temp_file(worked_example);
  for (const std::string& script : {"exec \"$SAMPLEDUMP\" /dev/stdin <'" + path + "'",
                                    "cat '" + path + "' | \"$SAMPLEDUMP\" /dev/stdin"}) {
    const auto r = run_shell(script);
    EXPECT_EQ(r.out, worked_output) << script;
    EXPECT_EQ(r.status, 0) << script;
  }
}

TEST(Command, ReadsFifosAndProcessSubstitution) {
  // 256 KiB of stray zero bytes before the records: more than a pipe holds, so the writer is
  // still open when the program reopens the FIFO as /dev/stdin. (A FIFO whose writer has
  // already gone blocks that open, for any program.)
  bytes padded = worked_example;
  padded.insert(padded.begin() + 4, 256 * 1024, 0);
  const std::string path = write_temp_file(padded);
  const std::string fifo = path + ".fifo";
  const std::string feed = "rm -f '" + fifo + "' && mkfifo '" + fifo + "' && { cat '" + path +
                           "' >'" + fifo + "' & } && ";
  for (const std::string& script :
       {feed + "exec \"$SAMPLEDUMP\" '" + fifo + "'",
        feed + "exec \"$SAMPLEDUMP\" /dev/stdin <'" + fifo + "'",
        "exec bash -c '\"$SAMPLEDUMP\" <(cat \"$0\")' '" + path + "'"}) {
    const auto r = run_shell(script);
    EXPECT_EQ(r.out, worked_output) << script;
    EXPECT_EQ(r.err, "") << script;
    EXPECT_EQ(r.status, 0) << script;
  }
}

TEST(Command, PathsAreTakenAndPrintedByteForByte) {
  for (const std::string name : {"with spaces .km01", "\xff\xfe", "tab\there\nline"}) {
    const std::string path = write_temp_file(worked_example, name);
    auto r = run_program({path});
    EXPECT_EQ(r.out, worked_output) << path;
    EXPECT_EQ(r.status, 0) << path;
    const std::string missing = path.substr(0, path.rfind('/') + 1) + "not " + name;
    r = run_program({missing});
    EXPECT_EQ(r.out, "Error opening [" + missing + "]\n") << missing;
    EXPECT_EQ(r.status, 255) << missing;
  }
}

TEST(Command, FullDiskIsAWriteError) {
  const auto r =
      run_shell("exec \"$SAMPLEDUMP\" '" + write_temp_file(worked_example) + "' >/dev/full");
  EXPECT_EQ(r.err, "sampledump: write error: No space left on device\n");
  EXPECT_EQ(r.status, 255);
}

TEST(Command, ClosedStandardOutputIsAWriteError) {
  // Even with nothing to print: the failure shows only when standard output is closed.
  for (const bytes& file : {worked_example, recording({})}) {
    const auto r = run_shell("exec \"$SAMPLEDUMP\" '" + write_temp_file(file) + "' >&-");
    EXPECT_EQ(r.err, "sampledump: write error: Bad file descriptor\n");
    EXPECT_EQ(r.status, 255);
  }
}

TEST(Command, ClosedPipe) {
  const std::string big = big_recording();
  // SIGPIPE ignored: the failed write is reported and the status says so.
  auto r = run_shell("trap '' PIPE; { \"$SAMPLEDUMP\" '" + big +
                     "'; echo \"status $?\" >&2; } | head -n 1");
  EXPECT_EQ(r.out, "::\t1\t2\t3\n");
  EXPECT_EQ(r.err, "sampledump: write error: Broken pipe\nstatus 255\n");
  // SIGPIPE at its default: a quiet end, as other tools have.
  r = run_shell("{ \"$SAMPLEDUMP\" '" + big + "'; echo \"status $?\" >&2; } | head -n 1");
  EXPECT_EQ(r.out, "::\t1\t2\t3\n");
  EXPECT_EQ(r.err, "status 141\n");
}

// Finishes a live program however the test ends.
struct finish_at_end {
  testing::live_program& program;
  ~finish_at_end() {
    if (program.pid >= 0) testing::finish_program(program);
  }
};

// A recording written as a recorder writes it, into a pipe that stays open: the lines of the
// records complete so far must come out before the test writes more, whether a write ends on
// a record's end or inside a record, and a record split across writes is completed, not cut.
// The time-outs only stop a test that would otherwise hang: a line held back fails it.
TEST(Command, LinesOfALiveRecordingComeOutAsTheirRecordsArrive) {
  struct step {
    bytes write;
    std::string lines;  // what the records completed by this write print
  };
  const step steps[] = {
      {{'K', 'M', '0', '1'}, ""},
      {{0x61, 0x05, 0x06, 0x07}, "::\t5\t6\t7\n"},
      {{0x43, 0x01, 0xFE, 0x00, 0x61, 0xFC, 0x02}, ""},  // C, then an a short of its last byte
      {{0x7F}, "::\t-3\t0\t127\n"},
      {{0x41, 0x0C, 0x05, 0x09, 0x00, 0x00, 0x80, 0x00, 0xFC, 0x02, 0x7F, 0x61, 0x01},
       "12:05:09.4999\t-3\t0\t127\n"},  // A, then an a cut after a sample
      {{0x02, 0x03, 0x41, 0x17, 0x3B, 0x3B, 0x00}, "::\t2\t0\t3\n"},  // then A cut in its tick
      {{0x01, 0x00}, ""},
      {{0x01, 0x80, 0x80, 0x80}, "23:59:59.10000\t-127\t-130\t-128\n"},
      {{0x47}, ""},  // G, its body in the next write
      {testing::join({bytes(22, 0x33), {0x61, 0x00, 0x00, 0x00}}), "::\t1\t-2\t0\n"},
      {{0x20, 0x61}, ""},  // a stray byte, then a cut after its tag
      {{0x10, 0x20, 0x30}, "::\t17\t30\t48\n"},
  };
  testing::live_program program = testing::start_program({"/dev/stdin"});
  finish_at_end finish{program};
  std::string pending;
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    ASSERT_TRUE(testing::write_within(program.input, steps[i].write, 30)) << "write " << i;
    std::string lines;
    while (lines.size() < steps[i].lines.size()) {
      const std::string line = testing::read_line_within(program.output, pending, 30);
      if (line.empty()) break;
      lines += line;
    }
    ASSERT_EQ(lines, steps[i].lines) << "after write " << i;
  }
  close(program.input);
  program.input = -1;
  EXPECT_EQ(testing::read_line_within(program.output, pending, 30), "") << "nothing more";
  EXPECT_EQ(testing::finish_program(program), 0);
}

// Writes `data` at `offset` of an open file, leaving a hole before it if it lies past the end.
void write_at(int fd, std::uint64_t offset, const bytes& data) {
  ASSERT_EQ(pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset)),
            static_cast<ssize_t>(data.size()));
}

// Over 4 GiB of zero bytes, each a stray byte, with records around and past the 4 GiB mark:
// an A record straddles it, and the file ends inside an A record. Long: the program reads
// every zero byte through the page cache.
TEST(LargeFile, SparseRecordingPast4GiB) {
  const std::string path = write_temp_file({'K', 'M', '0', '1'}, "sparse.km01");
  const int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const std::uint64_t four_gib = std::uint64_t{1} << 32;
  write_at(fd, four_gib - 6, {0x43, 0x01, 0xFE, 0x00});  // C: 1, -2, 0
  write_at(fd, four_gib - 2, {0x41, 0x0C, 0x05, 0x09, 0x00, 0x00, 0x80, 0x00, 0xFC, 0x02, 0x7F});
  write_at(fd, four_gib + 4096, {0x61, 0xFC, 0x02, 0x7F, 0x41, 0x17});  // a, then a cut A
  close(fd);
  const auto r = run_program({path});
  std::remove(path.c_str());
  EXPECT_EQ(r.out, worked_output + "23:05:09.0000\t-3\t0\t127\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace sampledump
