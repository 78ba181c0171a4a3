// Indexing from many spots: orientations from pairs of strong spots, scored against every spot.
#include "identify/many_spot_index.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <limits>
#include <mutex>
#include <numeric>
#include <span>
#include <thread>

#include "core/number_form.h"
#include "core/parallel_parts.h"
#include "geometry/geometry.h"
#include "identify/chance_matches.h"
#include "identify/close_spots.h"
#include "identify/laue_group.h"
#include "identify/plane_directions.h"
#include "identify/search_types.h"
#include "identify/solution_search.h"
#include "identify/spot_normal.h"

namespace backlaue {

namespace {

// Spots scored before an orientation is looked at closely, and spots it is scored on then:
// the strongest ones. Only the orientations kept are scored on every spot.
constexpr size_t kFirstLookSpots = 64;
constexpr size_t kScoringSpots = 512;
// An orientation is looked at closely when its first look scores at least this share of the
// best first look so far, and at most this many of each pair search, best first looks first.
constexpr double kFirstLookShare = 0.5;
constexpr size_t kCloseLooksPerPair = 32;
// Distinct orientations kept between pair searches, and the best first looks kept in reserve
// to find a runner-up when the best orientation stands alone.
constexpr size_t kKeptClusters = 64;
constexpr size_t kReserve = 8;
constexpr int kLargestFurtherSpots = kMaxSpots - 2;
// The largest index an index code of the pair search holds.
constexpr int kLargestIndex = 39;
// Rounds of best rotation and matching again for one orientation.
constexpr int kBestRotationRounds = 6;

bool UsableSpot(const LaueSpot& spot) {
  if (!spot.normal) return std::isfinite(spot.x_cm) && std::isfinite(spot.y_cm);
  const double length = math::Norm(*spot.normal);
  return std::isfinite(length) && length > 0.5;
}

// The unit plane normal of a usable spot: the detector's, else that of a back film at the
// crystal's distance.
math::Vec3d NormalOfSpot(const LaueSpot& spot, float distance) {
  if (!spot.normal) return SpotNormal(spot.x_cm, spot.y_cm, distance);
  return math::Normalised(math::Vec3d{spot.normal->x, spot.normal->y, spot.normal->z});
}

}  // namespace

math::Vec3f PairSearchNormal(const LaueSpot& spot, float distance) {
  if (!spot.normal)
    return SpotToNormal(static_cast<float>(spot.x_cm), static_cast<float>(spot.y_cm), distance);
  const math::Vec3d n =
      math::Normalised(math::Vec3d{spot.normal->x, spot.normal->y, spot.normal->z});
  return {static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])};
}

namespace {

struct Cluster {
  IndexedOrientation best;  // scored on the scoring spots
  std::vector<int> pairs;   // the pair searches that found it
};

bool Better(const IndexedOrientation& a, const IndexedOrientation& b) {
  if (a.matched != b.matched) return a.matched > b.matched;
  return a.rms_degrees < b.rms_degrees;
}

struct PairTrial {
  size_t first = 0, second = 0;  // spots
  int max_index = 0;             // of the pair search
};

// Pair searches numbered 0 to total - 1, made on worker threads at most a few ahead of the one
// taken, and taken in order. Without workers each is made when it is taken. The workers start
// once a search made here shows that the rest is worth them, so that an indexing that ends after
// a few quick searches costs no threads.
class PairSearches {
 public:
  PairSearches(int total, int workers, std::function<SolutionTable(int)> search)
      : total_(total),
        workers_(workers),
        search_(std::move(search)),
        tables_(static_cast<size_t>(total)),
        errors_(static_cast<size_t>(total)),
        ready_(static_cast<size_t>(total), false),
        ahead_(2 * workers) {}
  ~PairSearches() {
    {
      const std::lock_guard<std::mutex> lock(lock_);
      stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : pool_) t.join();
  }
  PairSearches(const PairSearches&) = delete;
  PairSearches& operator=(const PairSearches&) = delete;

  SolutionTable Take(int number) {
    std::unique_lock<std::mutex> lock(lock_);
    taken_ = number;
    changed_.notify_all();
    if (pool_.empty() || (next_ <= number && !ready_[static_cast<size_t>(number)])) {
      // Nobody has begun it: make it here.
      if (next_ <= number) next_ = number + 1;
      const bool weigh = pool_.empty() && workers_ > 0;
      lock.unlock();
      const auto start = std::chrono::steady_clock::now();
      SolutionTable table = search_(number);
      if (weigh) {
        // Each later search is taken to cost as much as this one.
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        StartWorkers(ThreadsWorthHaving(took * (total_ - 1 - number), workers_ + 1) - 1);
      }
      return table;
    }
    changed_.wait(lock, [&] { return ready_[static_cast<size_t>(number)]; });
    if (errors_[static_cast<size_t>(number)])
      std::rethrow_exception(errors_[static_cast<size_t>(number)]);
    return std::move(tables_[static_cast<size_t>(number)]);
  }

 private:
  void StartWorkers(int count) {
    try {
      for (int w = 0; w < count && w < total_; ++w) pool_.emplace_back([this] { Work(); });
    } catch (...) {
      // No thread to be had: those started go on, and Take makes the rest.
    }
  }

  void Work() {
    for (;;) {
      std::unique_lock<std::mutex> lock(lock_);
      changed_.wait(lock, [&] { return stop_ || next_ >= total_ || next_ <= taken_ + ahead_; });
      if (stop_ || next_ >= total_) return;
      const int number = next_++;
      lock.unlock();
      SolutionTable table;
      std::exception_ptr error;
      try {
        table = search_(number);
      } catch (...) {
        error = std::current_exception();  // thrown again where the search is taken
      }
      lock.lock();
      tables_[static_cast<size_t>(number)] = std::move(table);
      errors_[static_cast<size_t>(number)] = error;
      ready_[static_cast<size_t>(number)] = true;
      changed_.notify_all();
    }
  }

  const int total_;
  const int workers_;
  const std::function<SolutionTable(int)> search_;
  std::vector<SolutionTable> tables_;
  std::vector<std::exception_ptr> errors_;
  std::vector<bool> ready_;
  const int ahead_;
  int next_ = 0;   // the next search to begin
  int taken_ = 0;  // the search taken last
  bool stop_ = false;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::thread> pool_;
};

class Indexer {
 public:
  Indexer(const CrystalDefinition& crystal, const std::vector<LaueSpot>& spots,
          const ManySpotSettings& settings, const IndexControl& control);
  ManySpotIndex Run();

 private:
  bool Cancelled() const { return control_.cancel && control_.cancel->load(); }
  std::vector<PairTrial> PlanTrials() const;
  SolutionTable SearchPair(const PairTrial& trial, int number, int threads) const;
  void ScoreCandidates(const SolutionTable& table, int pair);
  // The best rotation from `start` onto the normals it matches, and its score on them.
  IndexedOrientation Evaluate(const math::Mat3d& start, std::span<const math::Vec3d> normals,
                              std::vector<PlaneMatch>& matches) const;
  // The cluster an orientation is equivalent to, or -1.
  int ClusterOf(const math::Mat3d& u) const;
  // Looks closely at an orientation found by pair search `pair` (-1: none) and adds it to its
  // cluster.
  void Add(const math::Mat3d& u, int pair);
  // Add with the close look at u already taken (Evaluate on the scoring spots).
  void AddEvaluated(const math::Mat3d& u, int pair, IndexedOrientation o);
  void KeepInReserve(const math::Mat3d& u, int look);
  // Looks at the seeds; true when the best of them is confirmed by its spots alone.
  bool SeedsConfirmed();
  void SortClusters();

  const CrystalDefinition& crystal_;
  const std::vector<LaueSpot>& spots_;
  const ManySpotSettings& settings_;
  const IndexControl& control_;
  PlaneDirections planes_;
  LaueGroup group_;
  AngleWindow window_, loose_window_;
  double merge_degrees_;
  std::vector<size_t> order_;  // spots, strongest first, less those merged into others
  std::vector<math::Vec3d> normals_;
  std::vector<size_t> merged_into_;  // for each spot
  std::vector<size_t> distinct_;     // order_ in list order
  std::vector<math::Vec3d> distinct_normals_;
  std::vector<math::Vec3d> first_look_;
  std::vector<math::Vec3d> scoring_;
  std::vector<Cluster> clusters_;
  std::vector<std::pair<int, math::Mat3d>> reserve_;  // first look, orientation; best first
  int best_first_look_ = 0;
  int candidates_ = 0;
  int threads_ = 1;
};

Indexer::Indexer(const CrystalDefinition& crystal, const std::vector<LaueSpot>& spots,
                 const ManySpotSettings& settings, const IndexControl& control)
    : crystal_(crystal),
      spots_(spots),
      settings_(settings),
      control_(control),
      planes_(crystal, settings.max_index),
      group_(CrystalLaueGroup(crystal)),
      window_(MakeAngleWindow(settings.angular_tolerance)),
      loose_window_(MakeAngleWindow(2.0 * settings.angular_tolerance)),
      merge_degrees_(std::max(1.0, 3.0 * settings.angular_tolerance)),
      threads_(ThreadsFor(settings.threads)) {
  // A spot without finite coordinates, or whose detector gave no normal, takes no part; one
  // without a finite intensity is taken as the weakest.
  for (size_t i = 0; i < spots.size(); ++i) {
    const bool usable = UsableSpot(spots[i]);
    normals_.push_back(usable ? NormalOfSpot(spots[i], crystal.distance) : math::Vec3d{});
    if (usable) order_.push_back(i);
  }
  if (settings.by_intensity) {
    const auto strength = [&spots](size_t i) {
      return std::isfinite(spots[i].intensity) ? spots[i].intensity
                                               : -std::numeric_limits<double>::infinity();
    };
    std::stable_sort(order_.begin(), order_.end(),
                     [&strength](size_t a, size_t b) { return strength(a) > strength(b); });
  }
  merged_into_ = MergeCloseSpots(normals_, order_, settings.angular_tolerance);
  std::erase_if(order_, [this](size_t i) { return merged_into_[i] != i; });
  distinct_ = order_;
  std::sort(distinct_.begin(), distinct_.end());
  for (const size_t i : distinct_) distinct_normals_.push_back(normals_[i]);
  for (size_t i = 0; i < std::min(kFirstLookSpots, order_.size()); ++i) {
    first_look_.push_back(normals_[order_[i]]);
  }
  for (size_t i = 0; i < std::min(kScoringSpots, order_.size()); ++i)
    scoring_.push_back(normals_[order_[i]]);
}

std::vector<PairTrial> Indexer::PlanTrials() const {
  // Pairs of the strongest spots, the weaker one in the outer loop, each with a pair search up
  // to the first pair index, then twice it, and so on; then the pairs with the next strongest,
  // up to the first pair index only: they are wanted when stray spots are among the strongest,
  // and strong spots have small indices.
  std::vector<int> levels;
  const int largest = settings_.largest_pair_index > 0
                          ? std::min(settings_.largest_pair_index, settings_.max_index)
                          : settings_.max_index;
  for (int level = std::clamp(settings_.first_pair_index, 1, largest);; level *= 2) {
    levels.push_back(std::min(level, largest));
    if (level >= largest) break;
  }
  const size_t first_pool =
      std::min(order_.size(), static_cast<size_t>(std::max(2, settings_.fundamental_spots)));
  const size_t whole_pool =
      std::min(order_.size(),
               first_pool + static_cast<size_t>(std::max(0, settings_.extra_fundamental_spots)));
  const double smallest_angle = 2.0 * window_.radians;
  std::vector<PairTrial> trials;
  const auto add_pairs = [&](size_t low, size_t high, int level) {
    for (size_t j = low; j < high; ++j) {
      for (size_t i = 0; i < j; ++i) {
        const size_t a = order_[i], b = order_[j];
        // Fundamental spots on nearly one line leave the twist about them undetermined.
        const double angle = std::acos(std::clamp(math::Dot(normals_[a], normals_[b]), -1.0, 1.0));
        if (angle < smallest_angle) continue;
        trials.push_back({a, b, level});
      }
    }
  };
  for (const int level : levels) add_pairs(1, first_pool, level);
  add_pairs(first_pool, whole_pool, levels.front());
  return trials;
}

SolutionTable Indexer::SearchPair(const PairTrial& trial, int number, int threads) const {
  SearchSettings search;
  search.max_test_index = static_cast<int16_t>(trial.max_index);
  search.angular_tolerance = static_cast<float>(settings_.angular_tolerance);
  search.index_tolerance = static_cast<float>(settings_.index_tolerance);
  // The other spots, strongest first, the strong ones taken from a place that moves with the
  // trial so that no one spot confirms every pair.
  std::vector<size_t> others;
  for (const size_t spot : order_) {
    if (spot != trial.first && spot != trial.second) others.push_back(spot);
  }
  const size_t pool = std::min(
      others.size(), static_cast<size_t>(std::max(
                         0, settings_.fundamental_spots + settings_.extra_fundamental_spots - 2)));
  if (pool > 1) {
    std::rotate(others.begin(),
                others.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(number) % pool),
                others.begin() + static_cast<std::ptrdiff_t>(pool));
  }
  SolutionTable table;
  for (int further = std::clamp(settings_.further_spots, 0, kLargestFurtherSpots);;
       further = std::min(kLargestFurtherSpots, 2 * further + 1)) {
    MeasuredSpots measured;
    const auto add = [&](size_t spot) {
      const size_t i = static_cast<size_t>(measured.count++);
      measured.x[i] = static_cast<float>(spots_[spot].x_cm);
      measured.y[i] = static_cast<float>(spots_[spot].y_cm);
      measured.normal[i] = PairSearchNormal(spots_[spot], crystal_.distance);
    };
    add(trial.first);
    add(trial.second);
    for (size_t i = 0; i < others.size() && measured.count < 2 + further; ++i) add(others[i]);
    SearchOptions options;
    options.threads = threads;
    table = RunSearchAnyPlacement(crystal_, search, measured, options).table;
    // A full table stopped in loop order and may lack the orientation: confirm by more spots.
    if (!table.overflowed || further >= kLargestFurtherSpots || measured.count < 2 + further) break;
  }
  return table;
}

IndexedOrientation Indexer::Evaluate(const math::Mat3d& start, std::span<const math::Vec3d> normals,
                                     std::vector<PlaneMatch>& matches) const {
  math::Mat3d u = start;
  // The orientation of a pair is exact on its first spot only: match loosely, turn onto the
  // matched spots, and match again until the matches stay.
  matches = MatchPlanes(u, normals, planes_, loose_window_);
  for (int round = 0; round < kBestRotationRounds; ++round) {
    const auto rotation = BestRotationOfMatches(matches, normals, planes_);
    if (!rotation) {
      matches = MatchPlanes(u, normals, planes_, window_);
      break;
    }
    // The best rotation carries crystal directions onto the normals: it is the orientation.
    u = *rotation;
    std::vector<PlaneMatch> again = MatchPlanes(u, normals, planes_, window_);
    bool same = true;
    for (size_t i = 0; i < again.size() && same; ++i) same = again[i].plane == matches[i].plane;
    matches = std::move(again);
    if (same) break;
  }
  IndexedOrientation o;
  o.u = u;
  const MatchSummary summary = SummariseMatches(matches);
  o.matched = summary.matched;
  o.rms_degrees = summary.rms_radians * kRadToDeg;
  return o;
}

int Indexer::ClusterOf(const math::Mat3d& u) const {
  for (size_t c = 0; c < clusters_.size(); ++c) {
    if (MisorientationDegrees(clusters_[c].best.u, u, group_) < merge_degrees_)
      return static_cast<int>(c);
  }
  return -1;
}

void Indexer::Add(const math::Mat3d& u, int pair) {
  if (ClusterOf(u) < 0) {
    std::vector<PlaneMatch> matches;
    AddEvaluated(u, pair, Evaluate(u, scoring_, matches));
  } else {
    AddEvaluated(u, pair, IndexedOrientation{});
  }
}

void Indexer::AddEvaluated(const math::Mat3d& u, int pair, IndexedOrientation o) {
  int cluster = ClusterOf(u);
  if (cluster < 0) {
    if (o.matched < 2) return;
    cluster = ClusterOf(o.u);
    if (cluster < 0) {
      clusters_.push_back({o, {}});
      cluster = static_cast<int>(clusters_.size()) - 1;
    } else if (Better(o, clusters_[static_cast<size_t>(cluster)].best)) {
      o.equivalents = clusters_[static_cast<size_t>(cluster)].best.equivalents;
      clusters_[static_cast<size_t>(cluster)].best = o;
    }
  }
  Cluster& into = clusters_[static_cast<size_t>(cluster)];
  ++into.best.equivalents;
  if (pair >= 0 && std::find(into.pairs.begin(), into.pairs.end(), pair) == into.pairs.end()) {
    into.pairs.push_back(pair);
  }
}

void Indexer::KeepInReserve(const math::Mat3d& u, int look) {
  if (reserve_.size() == kReserve && look <= reserve_.back().first) return;
  if (reserve_.size() == kReserve) reserve_.pop_back();
  const auto at = std::find_if(reserve_.begin(), reserve_.end(),
                               [look](const auto& r) { return r.first < look; });
  reserve_.insert(at, {look, u});
}

void Indexer::SortClusters() {
  std::stable_sort(clusters_.begin(), clusters_.end(),
                   [](const Cluster& a, const Cluster& b) { return Better(a.best, b.best); });
}

void Indexer::ScoreCandidates(const SolutionTable& table, int pair) {
  // The first looks of every orientation of the table, on every core.
  std::vector<std::pair<int, math::Mat3d>> looked(
      table.solutions.size());  // first look, orientation
  RunParts(looked.size(), threads_, [&](size_t i) {
    const math::Mat3d u = SolutionMatrix(table.solutions[i], crystal_);
    looked[i] = {SummariseMatches(MatchPlanes(u, first_look_, planes_, window_)).matched, u};
  });
  for (const auto& [look, u] : looked) best_first_look_ = std::max(best_first_look_, look);
  candidates_ += static_cast<int>(looked.size());
  std::stable_sort(looked.begin(), looked.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  const double threshold = std::max(3.0, kFirstLookShare * best_first_look_);
  // The close looks are taken in order, since each may found a cluster that the next joins; the
  // looks that the next ones would take are worked out ahead on every core, some in vain.
  std::vector<std::optional<IndexedOrientation>> close(looked.size());
  size_t scanned = 0;  // the looks up to here were worked out ahead, or were in a cluster then
  const auto look_ahead = [&](size_t from) {
    std::vector<size_t> ahead = {from};
    // One thread looks at the one wanted only.
    const size_t most = threads_ > 1 ? 2 * static_cast<size_t>(threads_) : 1;
    for (size_t j = std::max(from + 1, scanned); j < looked.size() && ahead.size() < most; ++j) {
      scanned = j + 1;
      if (looked[j].first < threshold) break;
      if (!close[j] && ClusterOf(looked[j].second) < 0) ahead.push_back(j);
    }
    RunParts(ahead.size(), threads_, [&](size_t k) {
      std::vector<PlaneMatch> matches;
      close[ahead[k]] = Evaluate(looked[ahead[k]].second, scoring_, matches);
    });
  };
  size_t close_looks = 0;
  for (size_t i = 0; i < looked.size(); ++i) {
    const auto& [look, u] = looked[i];
    if (Cancelled()) return;
    if (look < threshold || close_looks >= kCloseLooksPerPair) {
      KeepInReserve(u, look);
      continue;
    }
    // An orientation equivalent to a known one only adds to its count.
    const int cluster = ClusterOf(u);
    if (cluster < 0) {
      ++close_looks;
      if (!close[i]) look_ahead(i);
      AddEvaluated(u, pair, *close[i]);
    } else {
      Cluster& into = clusters_[static_cast<size_t>(cluster)];
      ++into.best.equivalents;
      if (std::find(into.pairs.begin(), into.pairs.end(), pair) == into.pairs.end())
        into.pairs.push_back(pair);
    }
  }
}

bool Indexer::SeedsConfirmed() {
  const std::vector<math::Mat3d>& seeds = settings_.seeds;
  if (seeds.empty()) return false;
  std::vector<std::pair<int, math::Mat3d>> looked(seeds.size());  // first look, orientation
  RunParts(looked.size(), threads_, [&](size_t i) {
    looked[i] = {SummariseMatches(MatchPlanes(seeds[i], first_look_, planes_, window_)).matched,
                 seeds[i]};
  });
  candidates_ += static_cast<int>(looked.size());
  std::stable_sort(looked.begin(), looked.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  const int best_look = looked.front().first;
  const double threshold = std::max(3.0, kFirstLookShare * best_look);
  // The rest wait in reserve for a runner-up, as a pair search's do.
  std::vector<size_t> close;
  for (size_t i = 0; i < looked.size(); ++i) {
    if (looked[i].first < threshold || close.size() >= kCloseLooksPerPair) {
      KeepInReserve(looked[i].second, looked[i].first);
    } else {
      close.push_back(i);
    }
  }
  std::vector<IndexedOrientation> evaluated(close.size());
  RunParts(close.size(), threads_, [&](size_t k) {
    std::vector<PlaneMatch> matches;
    evaluated[k] = Evaluate(looked[close[k]].second, scoring_, matches);
  });
  for (size_t k = 0; k < close.size(); ++k) AddEvaluated(looked[close[k]].second, -1, evaluated[k]);
  best_first_look_ = std::max(best_first_look_, best_look);
  SortClusters();
  if (settings_.seed_spots <= 0 || clusters_.empty() ||
      clusters_.front().best.matched < settings_.seed_spots)
    return false;
  // Many seeds are looked at: the best must beat chance on every spot, as a result must.
  std::vector<PlaneMatch> matches;
  const IndexedOrientation o = Evaluate(clusters_.front().best.u, distinct_normals_, matches);
  if (o.matched < settings_.seed_spots) return false;
  std::vector<double> angles;
  for (const PlaneMatch& m : matches) {
    if (m.plane >= 0) angles.push_back(m.angle * kRadToDeg);
  }
  const double share = ChanceShare(o.u, distinct_normals_, planes_, window_);
  return TestAgainstChance(share, static_cast<int>(distinct_normals_.size()), angles, o.rms_degrees,
                           settings_.angular_tolerance)
      .significant;
}

ManySpotIndex Indexer::Run() {
  ManySpotIndex result;
  for (size_t i = 0; i < merged_into_.size(); ++i)
    result.merged_spots += merged_into_[i] != i ? 1 : 0;
  result.spot_count = static_cast<int>(spots_.size()) - result.merged_spots;
  if (order_.size() < 2) return result;
  const bool seeded = SeedsConfirmed();
  const std::vector<PairTrial> trials =
      seeded || !settings_.pair_searches ? std::vector<PairTrial>{} : PlanTrials();
  const int total = static_cast<int>(trials.size());
  if (seeded && control_.progress) control_.progress(1, 1);
  // The pair searches are independent: they run ahead on worker threads while the scoring takes
  // their tables in order, so that the confirmation stops the indexing where one thread would
  // (the searches begun beyond it are in vain).
  std::optional<PairSearches> searches;
  searches.emplace(total, threads_ > 1 ? threads_ : 0, [&](int number) {
    return Cancelled() ? SolutionTable{}
                       : SearchPair(trials[static_cast<size_t>(number)], number, 1);
  });
  for (int t = 0; t < total; ++t) {
    if (Cancelled()) break;
    SolutionTable table = searches->Take(t);
    if (Cancelled()) break;
    ScoreCandidates(table, t);
    result.pairs_tried = t + 1;
    SortClusters();
    if (clusters_.size() > kKeptClusters) clusters_.resize(kKeptClusters);
    const bool confirmed = !clusters_.empty() && static_cast<int>(clusters_.front().pairs.size()) >=
                                                     std::max(1, settings_.confirmations);
    if (control_.progress) control_.progress(confirmed ? total : t + 1, total);
    if (confirmed) break;
  }
  searches.reset();  // the searches begun beyond the last one taken end here
  result.cancelled = Cancelled();
  // When the best stands alone, the best of the rest is its runner-up.
  const size_t wanted = static_cast<size_t>(std::max(2, settings_.top));
  for (const auto& [look, u] : reserve_) {
    if (clusters_.size() >= wanted || result.cancelled) break;
    if (look >= 2 && ClusterOf(u) < 0) Add(u, -1);
  }
  SortClusters();
  result.candidates = candidates_;
  // The orientations kept, and the runner-up, scored on every spot, each as its preferred
  // equivalent.
  const size_t kept = std::min(clusters_.size(), wanted);
  clusters_.resize(kept);
  std::vector<std::vector<PlaneMatch>> all_matches(kept);
  RunParts(kept, threads_, [&](size_t c) {
    const int equivalents = clusters_[c].best.equivalents;
    IndexedOrientation o = Evaluate(clusters_[c].best.u, distinct_normals_, all_matches[c]);
    const math::Mat3d preferred = PreferredEquivalent(o.u, group_, crystal_);
    if (preferred != o.u) {
      o.u = preferred;
      all_matches[c] = MatchPlanes(o.u, distinct_normals_, planes_, window_);
      const MatchSummary summary = SummariseMatches(all_matches[c]);
      o.matched = summary.matched;
      o.rms_degrees = summary.rms_radians * kRadToDeg;
    }
    o.equivalents = equivalents;
    clusters_[c].best = o;
  });
  std::vector<size_t> rank(kept);
  std::iota(rank.begin(), rank.end(), size_t{0});
  std::stable_sort(rank.begin(), rank.end(), [this](size_t a, size_t b) {
    return Better(clusters_[a].best, clusters_[b].best);
  });
  constexpr size_t kNotDistinct = std::numeric_limits<size_t>::max();
  std::vector<size_t> position(spots_.size(), kNotDistinct);  // of each distinct spot in distinct_
  for (size_t d = 0; d < distinct_.size(); ++d) position[distinct_[d]] = d;
  const int distinct_count = static_cast<int>(distinct_.size());
  const size_t shown = std::min(kept, static_cast<size_t>(std::max(1, settings_.top)));
  for (size_t r = 0; r < shown; ++r) {
    IndexedOrientation o = clusters_[rank[r]].best;
    const std::vector<PlaneMatch>& matches = all_matches[rank[r]];
    o.indices.assign(spots_.size(), std::nullopt);
    o.angle_degrees.assign(spots_.size(), 0.0);
    std::vector<double> matched_angles;
    for (size_t d = 0; d < matches.size(); ++d) {
      if (matches[d].plane >= 0) matched_angles.push_back(matches[d].angle * kRadToDeg);
    }
    // A spot merged into another takes the plane nearest to its own normal, which is the other's
    // for a spot read twice; one with none within the tolerance takes the other's plane.
    const math::Mat3d to_crystal = math::Transpose(o.u);
    for (size_t i = 0; i < spots_.size(); ++i) {
      const size_t into = merged_into_[i];
      if (position[into] == kNotDistinct) continue;
      const PlaneMatch& m = matches[position[into]];
      int plane = m.plane;
      double angle = m.angle;
      if (into != i) {
        double cosine = 0.0;
        const int own = planes_.Nearest(to_crystal * normals_[i], window_, cosine);
        if (own >= 0) plane = own;
        if (plane >= 0) {
          angle = std::acos(
              std::clamp(math::Dot(o.u * planes_.Direction(plane), normals_[i]), -1.0, 1.0));
        }
      }
      if (plane < 0) continue;
      o.indices[i] = planes_.Indices(plane);
      o.angle_degrees[i] = angle * kRadToDeg;
    }
    const double share = ChanceShare(o.u, distinct_normals_, planes_, window_);
    const ChanceTest chance = TestAgainstChance(share, distinct_count, matched_angles,
                                                o.rms_degrees, settings_.angular_tolerance);
    o.chance_matched = chance.expected;
    o.log10_chance = chance.log10_chance;
    if (r == 0 && !chance.significant) {
      // No more than chance: nothing is reported, and the best is kept to say so.
      result.below_chance = std::move(o);
      return result;
    }
    result.orientations.push_back(std::move(o));
  }
  if (kept >= 2) {
    const IndexedOrientation& best = clusters_[rank[0]].best;
    const IndexedOrientation& runner_up = clusters_[rank[1]].best;
    result.has_runner_up = true;
    result.uniqueness = best.matched - runner_up.matched;
    result.runner_up_misorientation = MisorientationDegrees(best.u, runner_up.u, group_);
  }
  return result;
}

}  // namespace

ManySpotIndex IndexManySpots(const CrystalDefinition& crystal, const std::vector<LaueSpot>& spots,
                             const ManySpotSettings& settings, const IndexControl& control) {
  if (settings.max_index < 1 || settings.max_index > kLargestIndex ||
      !(settings.angular_tolerance > 0.0) || !(settings.angular_tolerance <= 90.0) ||
      !(crystal.distance > 0.0f)) {
    ManySpotIndex nothing;
    nothing.spot_count = static_cast<int>(spots.size());
    return nothing;
  }
  Indexer indexer(crystal, spots, settings, control);
  return indexer.Run();
}

std::string UniquenessNote(const ManySpotIndex& index) {
  if (index.orientations.empty() && index.below_chance) {
    const IndexedOrientation& best = *index.below_chance;
    return "No orientation: the best found indexes " + std::to_string(best.matched) + " of " +
           std::to_string(index.spot_count) +
           " spots, not significantly more than chance alone would (about " +
           FixedText(best.chance_matched, 1) + " at this tolerance and maximum index)";
  }
  if (index.orientations.empty()) return "No orientation indexes the spots";
  const IndexedOrientation& best = index.orientations.front();
  const std::string of_spots =
      std::to_string(best.matched) + " of " + std::to_string(index.spot_count) + " spots";
  if (!index.has_runner_up) {
    return "Uniqueness: the best orientation indexes " + of_spots +
           "; no other orientation was found";
  }
  const std::string apart = FixedText(index.runner_up_misorientation, 2) + " degrees apart";
  if (index.uniqueness <= 0) {
    return "Two orientations that are not equivalent fit equally well (" + of_spots + " each, " +
           apart + "): pseudo-symmetry, a twin, or too few spots";
  }
  return "Uniqueness: the best orientation indexes " + of_spots + ", " +
         std::to_string(index.uniqueness) +
         " more than the best orientation not equivalent to it (" + apart + ")";
}

std::string ChanceNote(const ManySpotIndex& index) {
  if (index.orientations.empty()) return "";
  return "Chance alone would index about " +
         FixedText(index.orientations.front().chance_matched, 1) + " of the " +
         std::to_string(index.spot_count) +
         " spots under the best orientation at this tolerance and maximum index";
}

}  // namespace backlaue
