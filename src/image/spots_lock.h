// The advisory lock by which one film view at a time keeps the spots of an image.
#pragma once

#include <filesystem>
#include <string>

namespace backlaue {

// IMAGE.spots.csv.lock for IMAGE. The spots file itself is replaced by a rename at every save,
// and a lock on a file that is replaced is lost with it: the lock is taken on this file instead,
// which is never replaced nor removed.
std::filesystem::path FilmSpotsLockPath(const std::filesystem::path& image);

enum class SpotsLockState {
  kHeld,         // this process holds the lock until the SpotsLock ends
  kTaken,        // another view holds it
  kUnavailable,  // no lock could be taken (`problem` says why)
};

class SpotsLock {
 public:
  // Tries once, without waiting, to take the lock of the image's spots.
  static SpotsLock Take(const std::filesystem::path& image);

  SpotsLock() = default;
  SpotsLock(SpotsLock&& other) noexcept;
  SpotsLock& operator=(SpotsLock&& other) noexcept;
  SpotsLock(const SpotsLock&) = delete;
  SpotsLock& operator=(const SpotsLock&) = delete;
  ~SpotsLock();

  SpotsLockState state() const { return state_; }
  const std::string& problem() const { return problem_; }

 private:
  int fd_ = -1;
  SpotsLockState state_ = SpotsLockState::kUnavailable;
  std::string problem_;
};

}  // namespace backlaue
