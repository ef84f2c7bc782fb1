/*
 * Starts a child program with its three standard streams joined to pipes, feeds and drains them
 * from one poll loop, then collects its exit status. The steps depend on their order: the parent
 * drops the child's pipe ends right after the spawn, and waits for the child only after the loop
 * is over. The PATH lookup stands apart and starts nothing.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <string_view>

#include "platform/process.h"

extern char** environ;

namespace sampledump {
namespace {

// Both ends of a pipe, closed on exec so that only the child's copies stay open in it.
bool make_pipe(int (&ends)[2]) {
  if (pipe(ends) != 0) return false;
  fcntl(ends[0], F_SETFD, FD_CLOEXEC);
  fcntl(ends[1], F_SETFD, FD_CLOEXEC);
  return true;
}

void close_all(std::initializer_list<int> fds) {
  for (const int fd : fds)
    if (fd >= 0) close(fd);
}

}  // namespace

filter_run run_filter(const std::vector<std::string>& argv, const std::string& input) {
  filter_run r;
  // -1 marks an end not opened, which close_all skips, so a failure at the second or third pipe
  // releases just what exists.
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  if (!make_pipe(in) || !make_pipe(out) || !make_pipe(err)) {
    r.error = errno;
    close_all({in[0], in[1], out[0], out[1], err[0], err[1]});
    return r;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> args;
  // The pointers borrow argv's strings, which must outlive the spawn; argv needs at least one
  // element, as args[0] names the program.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held out[1] or err[1], its reads would never meet the end of the file and the
  // loop would not finish.
  close_all({in[0], out[1], err[1]});
  if (spawned != 0) {
    r.error = spawned;
    close_all({in[1], out[0], err[0]});
    return r;
  }
  // The input goes in while the output comes out, so that neither pipe's filling stops the
  // child. A child that stops reading early makes the writes fail, which is not an error here:
  // its status says.
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  std::size_t sent = 0;
  // With no input the pipe closes at once, so the child reads end of file; poll passes over a
  // descriptor of -1.
  int to_child = input.empty() ? (close(in[1]), -1) : in[1];
  int from[2] = {out[0], err[0]};
  std::string* into[2] = {&r.output, &r.errors};
  // Ignored only after the spawn, so the child doesn't inherit it; a write to a closed pipe then
  // returns EPIPE instead of killing this process.
  void (*previous)(int) = signal(SIGPIPE, SIG_IGN);
  while (to_child >= 0 || from[0] >= 0 || from[1] >= 0) {
    pollfd fds[3] = {{to_child, POLLOUT, 0}, {from[0], POLLIN, 0}, {from[1], POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (to_child >= 0 && fds[0].revents) {
      const ssize_t n = write(to_child, input.data() + sent, input.size() - sent);
      if (n > 0) sent += static_cast<std::size_t>(n);
      // Counting everything as sent makes the next test close the pipe.
      if (n < 0 && errno != EAGAIN && errno != EINTR) sent = input.size();
      if (sent == input.size()) {
        close(to_child);
        to_child = -1;
      }
    }
    for (int k = 0; k < 2; ++k) {
      if (from[k] < 0 || !fds[k + 1].revents) continue;
      char block[65536];
      const ssize_t n = read(from[k], block, sizeof block);
      if (n > 0) {
        into[k]->append(block, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        close(from[k]);
        from[k] = -1;
      }
    }
  }
  signal(SIGPIPE, previous);
  close_all({to_child, from[0], from[1]});
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

bool program_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  // An empty entry means the current folder: "/usr/bin::/bin" tries /usr/bin, then ".", then /bin.
  for (std::string_view rest = path; !rest.empty();) {
    const std::size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    const std::string candidate =
        (folder.empty() ? std::string(".") : std::string(folder)) + "/" + name;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0)
      return true;
  }
  return false;
}

}  // namespace sampledump
