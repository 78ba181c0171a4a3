// Long work of the film view (spot search, indexing, refinement) run beside the window, so that
// the window stays responsive, shows the progress and can stop it, and wakes when it is done.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace backlaue {

class FilmJob {
 public:
  // What the work hands back: run on the window's thread once the work is done.
  using Result = std::function<void()>;
  // The work: runs on its own thread; it looks at `cancel` and may set `done` and `total`.
  using Work = std::function<Result(const std::atomic<bool>& cancel, std::atomic<int>& done,
                                    std::atomic<int>& total)>;

  // `wake` is called on the work's thread when the work is done, so that the window's wait ends
  // and the result is taken and drawn at once.
  explicit FilmJob(std::function<void()> wake) : wake_(std::move(wake)) {}
  FilmJob(const FilmJob&) = delete;
  FilmJob& operator=(const FilmJob&) = delete;
  ~FilmJob() { Stop(); }

  // Starts `work` (a running job is stopped first); `label` names it on the status line.
  void Start(std::string label, Work work) {
    Stop();
    state_ = std::make_unique<State>();
    label_ = std::move(label);
    State* state = state_.get();
    state->thread = std::thread([state, work = std::move(work), wake = wake_] {
      state->finish = work(state->cancel, state->done, state->total);
      state->finished = true;
      if (wake) wake();
    });
  }
  bool running() const { return state_ != nullptr; }
  bool finished() const { return state_ && state_->finished; }
  const std::string& label() const { return label_; }
  // "Indexing... 3 of 12" while running.
  std::string Progress() const {
    if (!state_) return "";
    const int total = state_->total;
    if (total <= 0) return label_ + "...";
    return label_ + "... " + std::to_string(state_->done.load()) + " of " + std::to_string(total);
  }
  // Waits for the work and hands its result over.
  void Finish() {
    if (!state_) return;
    state_->thread.join();
    Result finish = std::move(state_->finish);
    state_.reset();
    if (finish) finish();
  }
  // Asks the work to stop, waits for it and drops its result.
  void Stop() {
    if (!state_) return;
    state_->cancel = true;
    state_->thread.join();
    state_.reset();
  }

 private:
  struct State {
    std::thread thread;
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};
    std::atomic<int> done{0};
    std::atomic<int> total{0};
    Result finish;
  };
  std::function<void()> wake_;
  std::unique_ptr<State> state_;
  std::string label_;
};

}  // namespace backlaue
