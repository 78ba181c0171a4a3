// Running a piece of a test in a child process: bounded in time, with a file size limit that
// stands for a full disk, or killed in the middle of its work.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace backlaue {

struct ChildOutcome {
  bool finished = false;  // exited by itself within the time given
  std::string message;    // what the work returned
};

// A disk that is full after `bytes` bytes of a file: writes past it fail with EFBIG ("File too
// large") instead of raising SIGXFSZ. Children started from here inherit both.
inline void LimitFileSize(rlim_t bytes) {
  ::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{bytes, bytes};
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

// Runs `work` in a child process and hands back the text it returns. A child that does not end
// within `seconds` (a write that blocks for ever) is ended by its alarm and reported unfinished.
inline ChildOutcome RunInChild(const std::function<std::string()>& work, unsigned seconds = 60,
                               std::optional<rlim_t> file_limit = std::nullopt) {
  int ends[2];
  if (::pipe(ends) != 0) return {};
  const pid_t pid = ::fork();
  if (pid < 0) return {};
  if (pid == 0) {
    ::close(ends[0]);
    ::alarm(seconds);
    if (file_limit) LimitFileSize(*file_limit);
    const std::string message = work();
    for (size_t done = 0; done < message.size();) {
      const ssize_t n = ::write(ends[1], message.data() + done, message.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(ends[1]);
  ChildOutcome outcome;
  char buffer[4096];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    outcome.message.append(buffer, static_cast<size_t>(n));
  }
  ::close(ends[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return outcome;
}

// Starts `work` in a child, waits until `ready` says the child is in the middle of its write (or
// `seconds` pass), and kills it with SIGKILL. True when `ready` was seen before the kill.
inline bool KillInTheMiddle(const std::function<void()>& work, const std::function<bool()>& ready,
                            unsigned seconds = 60) {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::alarm(seconds * 2);
    work();
    ::_exit(0);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  bool seen = false;
  while (!(seen = ready()) && std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return false;  // ended before it was caught
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return seen;
}

// The names in `dir` that end in ".tmp": the temporaries of atomic writes.
inline std::vector<std::string> Temporaries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) names.push_back(name);
  }
  return names;
}

}  // namespace backlaue
