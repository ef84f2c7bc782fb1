/*
 * Runs the built binary for the tests, either to completion under a shell with its output captured
 * in files, or live with its input on a pipe. A live run goes from start_program through
 * write_within and read_line_within to finish_program, which reaps the process. The SIGPIPE
 * disposition saved at the start is shared by the whole test process, so one live run must finish
 * before the next starts; a second start would save the ignored state as the one to restore.
 */
#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace sampledump::testing {

// Quotes a word for the shell.
static std::string quoted(const std::string& word) {
  std::string q = "'";
  // A single quote cannot be escaped inside single quotes, so each one closes the string, adds an
  // escaped quote and reopens it: it's becomes 'it'\''s'.
  for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream all;
  all << file.rdbuf();
  return all.str();
}

static std::string temp_folder() {
  // mkdtemp overwrites the X's in place, so this has to be a writable array.
  char pattern[] = "/tmp/sampledump-test-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

run_result run_shell(const std::string& script) {
  const std::string dir = temp_folder();
  // Quoting the script keeps the outer shell from expanding $SAMPLEDUMP before the assignment has
  // put it in the inner shell's environment.
  const std::string command = "SAMPLEDUMP=" + quoted(SAMPLEDUMP_BINARY) + " sh -c " +
                              quoted(script) + " >" + dir + "/out 2>" + dir + "/err";
  const int raw = std::system(command.c_str());
  run_result result{read_file(dir + "/out"), read_file(dir + "/err"), -1};
  if (WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) result.status = 128 + WTERMSIG(raw);
  std::system(std::string("rm -rf ").append(quoted(dir)).c_str());
  return result;
}

run_result run_program(const std::vector<std::string>& args) {
  // With exec the program replaces the inner shell, so the status seen is the program's own.
  std::string script = "exec \"$SAMPLEDUMP\"";
  for (const std::string& arg : args) script.append(" ").append(quoted(arg));
  return run_shell(script);
}

// The folders write_temp_file made, removed when the test program ends.
struct temp_folders {
  std::vector<std::string> paths;
  ~temp_folders() {
    // The error_code overload reports failures without throwing, which matters in a destructor.
    std::error_code ignored;
    for (const std::string& path : paths) std::filesystem::remove_all(path, ignored);
  }
};

std::string write_temp_file(const bytes& content, const std::string& name) {
  static temp_folders made;
  made.paths.push_back(temp_folder());
  const std::string path = made.paths.back() + "/" + name;
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(content.data()),
             static_cast<std::streamsize>(content.size()));
  return path;
}

// The test's SIGPIPE disposition while a program runs, put back by finish_program.
static struct sigaction saved_sigpipe;

live_program start_program(const std::vector<std::string>& args, const std::string& output_path) {
  live_program program;
  int input[2], output[2] = {-1, -1};
  if (pipe(input) != 0) throw std::runtime_error("pipe failed");
  // With an output file only output[1] is set; output[0] stays -1, which the close loop and
  // finish_program both skip.
  if (output_path.empty()
          ? pipe(output) != 0
          : (output[1] = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)) < 0)
    throw std::runtime_error("cannot make the program's standard output");
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, input[0], 0);
  posix_spawn_file_actions_adddup2(&files, output[1], 1);
  // If the program kept input[1], it would hold its own standard input open and never see end of
  // file. Descriptors up to 2 are spared because they may be the ones just put in place.
  for (int descriptor : {input[0], input[1], output[0], output[1]})
    if (descriptor > 2) posix_spawn_file_actions_addclose(&files, descriptor);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t default_signals;
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &default_signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::vector<std::string> words{SAMPLEDUMP_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  // These pointers refer to the strings in words, which must stay unchanged until the spawn.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid;
  const int failed =
      posix_spawn(&pid, SAMPLEDUMP_BINARY, &files, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  // While the test held output[1], its reads would never reach end of file; while it held
  // input[0], writes to an ended program would not fail.
  close(input[0]);
  close(output[1]);
  if (failed) throw std::runtime_error("posix_spawn failed");
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &saved_sigpipe);
  // Non-blocking on the test's side only, so that no write can outlast its time-out.
  fcntl(input[1], F_SETFL, fcntl(input[1], F_GETFL) | O_NONBLOCK);
  program.pid = pid;
  program.input = input[1];
  program.output = output[0];
  return program;
}

// Waits at most `seconds` for `events` on a descriptor; true when they came.
static bool wait_for(int descriptor, short events, int seconds) {
  pollfd watched{descriptor, events, 0};
  int ready;
  // A hang-up also makes poll return a positive count, so the read or write that follows finds out
  // about it.
  do ready = poll(&watched, 1, seconds * 1000);
  while (ready < 0 && errno == EINTR);
  return ready > 0;
}

bool write_within(int descriptor, const bytes& data, int seconds) {
  std::size_t done = 0;
  while (done < data.size()) {
    if (!wait_for(descriptor, POLLOUT, seconds)) return false;
    const ssize_t wrote = write(descriptor, data.data() + done, data.size() - done);
    if (wrote < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

// Text already pending is searched before any read: "a\nb" yields "a\n" at once and leaves "b".
std::string read_line_within(int descriptor, std::string& pending, int seconds) {
  for (;;) {
    const std::size_t end = pending.find('\n');
    if (end != std::string::npos) {
      std::string line = pending.substr(0, end + 1);
      pending.erase(0, end + 1);
      return line;
    }
    char piece[4096];
    if (!wait_for(descriptor, POLLIN, seconds)) break;
    const ssize_t got = read(descriptor, piece, sizeof piece);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(piece, static_cast<std::size_t>(got));
  }
  std::string rest;
  rest.swap(pending);
  return rest;
}

int finish_program(live_program& program, int seconds) {
  if (program.input >= 0) close(program.input);
  int raw = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (waitpid(program.pid, &raw, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      // SIGKILL is signal 9, giving 128 + 9 = 137; the blocking waitpid then collects that status.
      kill(program.pid, SIGKILL);
      waitpid(program.pid, &raw, 0);
      break;
    }
    usleep(1000);  // only paces the wait: the program's end is what the loop waits for
  }
  if (program.output >= 0) close(program.output);
  program = {};
  sigaction(SIGPIPE, &saved_sigpipe, nullptr);
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

}  // namespace sampledump::testing
