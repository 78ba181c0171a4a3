// Print jobs appended to a file or piped into a command started with posix_spawnp.
#include "platform/printer_target.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <thread>

extern char** environ;

namespace backlaue {

namespace {

// Writes all of `bytes` to fd, going on after interruptions and short writes.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// A job appended to a file. On a failed write the file is cut back to its length before the job,
// so that a printer file never holds half a job.
class FileChannel final : public PrinterChannel {
 public:
  // start: the length of the file before the job, or -1 when it cannot be cut back.
  FileChannel(int fd, off_t start) : fd_(fd), start_(start) {}
  ~FileChannel() override { Close(); }

  bool Write(std::string_view bytes) override {
    if (fd_ < 0) return false;
    if (!failed_ && !WriteAll(fd_, bytes)) failed_ = true;
    return !failed_;
  }

  bool Close() override {
    if (fd_ < 0) return !failed_;
    if (failed_ && start_ >= 0 && ::ftruncate(fd_, start_) != 0) {
      // Nothing more can be done; the job is reported as failed anyway.
    }
    if (::close(fd_) != 0) failed_ = true;
    fd_ = -1;
    return !failed_;
  }

 private:
  int fd_;
  off_t start_;
  bool failed_ = false;
};

// SIGPIPE is held back while writing to the pipe, so that a command that stops reading makes the
// write fail with EPIPE instead of ending the whole program; a SIGPIPE raised meanwhile is taken
// off the thread's pending set before the old mask comes back.
class PipeSignalGuard {
 public:
  PipeSignalGuard() {
    sigemptyset(&pipe_set_);
    sigaddset(&pipe_set_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    already_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_mask_);
  }
  ~PipeSignalGuard() {
    if (!already_pending_) {
      const timespec no_wait{0, 0};
      while (sigtimedwait(&pipe_set_, nullptr, &no_wait) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }
  PipeSignalGuard(const PipeSignalGuard&) = delete;
  PipeSignalGuard& operator=(const PipeSignalGuard&) = delete;

 private:
  sigset_t pipe_set_;
  sigset_t old_mask_;
  bool already_pending_ = false;
};

// A job piped into a command; it has reached its target when the command exits with status 0.
// The pipe does not block: a command that takes nothing of the job, or that does not end once it
// has all of it, for the stall limit is ended, so that a hung printer never hangs the program.
class PipeChannel final : public PrinterChannel {
 public:
  using Clock = std::chrono::steady_clock;

  PipeChannel(int fd, pid_t pid, std::chrono::milliseconds stall_limit)
      : fd_(fd), pid_(pid), stall_limit_(stall_limit) {}
  ~PipeChannel() override { Close(); }

  bool Write(std::string_view bytes) override {
    if (fd_ < 0) return false;
    if (!failed_) {
      PipeSignalGuard guard;
      if (!WriteWithinLimit(bytes)) failed_ = true;
    }
    return !failed_;
  }

  bool Close() override {
    if (fd_ >= 0) {
      if (::close(fd_) != 0) failed_ = true;
      fd_ = -1;
    }
    if (pid_ > 0) {
      // The command has the whole job (or has stopped taking it); it has the stall limit to end.
      const Clock::time_point deadline = Clock::now() + stall_limit_;
      std::chrono::milliseconds pause{1};
      for (;;) {
        int status = 0;
        const pid_t waited = ::waitpid(pid_, &status, WNOHANG);
        if (waited == pid_) {
          if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed_ = true;
          pid_ = -1;
          break;
        }
        if (waited < 0 && errno != EINTR) {
          failed_ = true;
          pid_ = -1;
          break;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
          EndCommand();
          break;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds{20});
      }
    }
    return !failed_;
  }

 private:
  // Writes all of `bytes`, waiting for room in the pipe at most the stall limit at a time.
  bool WriteWithinLimit(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written >= 0) {
        bytes.remove_prefix(static_cast<size_t>(written));
        continue;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      const Clock::time_point deadline = Clock::now() + stall_limit_;
      int ready = 0;
      do {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd waiting{fd_, POLLOUT, 0};
        ready = ::poll(&waiting, 1,
                       static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
      } while ((ready < 0 && errno == EINTR) || (ready == 0 && Clock::now() < deadline));
      if (ready < 0) return false;
      if (ready == 0) {
        EndCommand();
        return false;
      }
    }
    return true;
  }

  // Ends the stalled command by its process id and collects it; the job is lost.
  void EndCommand() {
    failed_ = true;
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

  int fd_;
  pid_t pid_;
  std::chrono::milliseconds stall_limit_;
  bool failed_ = false;
};

std::unique_ptr<PrinterChannel> OpenFile(const std::filesystem::path& name,
                                         const std::filesystem::path& work_dir) {
  const std::string path = (work_dir / name).string();
  // Jobs are appended by design, so the file is opened in place. O_NONBLOCK keeps the open of a
  // named pipe that nobody reads from waiting for ever (it fails at once instead); the writes
  // themselves block as usual.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) return nullptr;
  struct stat info {};
  const int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &info) != 0 || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return nullptr;
  }
  // A device or a named pipe given as the file is written as it is, without the cut-back.
  return std::make_unique<FileChannel>(fd, S_ISREG(info.st_mode) ? info.st_size : -1);
}

std::unique_ptr<PrinterChannel> OpenCommand(std::string_view line,
                                            std::chrono::milliseconds stall_limit) {
  const auto words = SplitCommandLine(line);
  if (!words || words->empty()) return nullptr;

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return nullptr;
  int read_end = ends[0];
  const int write_end = ends[1];
  // The read end becomes the child's standard input by dup2; it must not itself be 0 to 2, or the
  // duplication would be a no-op that keeps its close-on-exec flag.
  if (read_end <= 2) {
    const int moved = ::fcntl(read_end, F_DUPFD_CLOEXEC, 3);
    ::close(read_end);
    if (moved < 0) {
      ::close(write_end);
      return nullptr;
    }
    read_end = moved;
  }

  std::vector<char*> argv;
  argv.reserve(words->size() + 1);
  for (const std::string& word : *words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, read_end, STDIN_FILENO);
  pid_t pid = -1;
  const int error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(read_end);
  if (error != 0) {
    ::close(write_end);
    return nullptr;
  }
  // Only the program's end of the pipe waits no longer than it must; the command reads as usual.
  const int flags = ::fcntl(write_end, F_GETFL);
  if (flags < 0 || ::fcntl(write_end, F_SETFL, flags | O_NONBLOCK) != 0) {
    ::close(write_end);
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return nullptr;
  }
  return std::make_unique<PipeChannel>(write_end, pid, stall_limit);
}

}  // namespace

std::unique_ptr<PrinterChannel> OpenPrinterTarget(const std::string& target,
                                                  const std::filesystem::path& work_dir,
                                                  std::chrono::milliseconds stall_limit) {
  if (target.empty()) return OpenFile(kDefaultPrinterFile, work_dir);
  if (target.front() == '|') return OpenCommand(std::string_view(target).substr(1), stall_limit);
  return OpenFile(target, work_dir);
}

std::optional<std::vector<std::string>> SplitCommandLine(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;  // a word has begun (an empty quoted word counts)
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
      ++i;
    } else if (c == '\\') {
      if (i + 1 >= line.size()) return std::nullopt;
      if (line[i + 1] != '\n') {  // backslash and line end join two lines
        word += line[i + 1];
        in_word = true;
      }
      i += 2;
    } else if (c == '\'') {
      const size_t close = line.find('\'', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      word.append(line.substr(i + 1, close - i - 1));
      in_word = true;
      i = close + 1;
    } else if (c == '"') {
      in_word = true;
      ++i;
      for (;;) {
        if (i >= line.size()) return std::nullopt;
        const char d = line[i];
        if (d == '"') {
          ++i;
          break;
        }
        if (d == '\\' && i + 1 < line.size()) {
          const char e = line[i + 1];
          if (e == '$' || e == '`' || e == '"' || e == '\\') {
            word += e;
            i += 2;
            continue;
          }
          if (e == '\n') {
            i += 2;
            continue;
          }
        }
        word += d;
        ++i;
      }
    } else {
      word += c;
      in_word = true;
      ++i;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

}  // namespace backlaue
