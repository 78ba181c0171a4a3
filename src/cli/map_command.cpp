// The batch command "map": spots, index and refine on many frames, side by side on every core,
// with a summary row a frame, resumable.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/batch_table.h"
#include "cli/command_context.h"
#include "cli/command_table.h"
#include "cli/commands.h"
#include "cli/film_options.h"
#include "cli/map_frame.h"
#include "cli/option_groups.h"
#include "cli/option_rows.h"
#include "core/atomic_file.h"
#include "core/files.h"
#include "core/quoted_text.h"
#include "crystal/index_code.h"
#include "image/image_reader.h"

namespace backlaue {

namespace {

namespace fs = std::filesystem;

// Runs a map from its command line to its summary: settings and frames are read, the folder is
// claimed, kept rows are taken over, and the rest is shared among threads. Each worker draws the
// next index from a counter and fills its own DoneFrame, so the results need no lock; only the
// progress display has one. Files in the folder carry the state between runs, and the order in
// which they are committed makes a kept row trustworthy as a sign of finished work. The summary is
// written after all workers have joined, in the order of the frames.
constexpr std::string_view kSummary =
    "Runs spots, index and refine on every frame, the frames side by side on every core (each\n"
    "frame's own search on one thread), as the three commands would with the same options: the\n"
    "spots found go to index as its --spots-file, and its first orientation to refine as its\n"
    "--solution. FRAMES are image files (a pattern in quotes is expanded as the shell would); an\n"
    "HDF5 or NeXus file (.h5, .hdf5, .hdf, .nxs) of a stack stands for all its frames, and\n"
    "FILE:K for frame K of any file, counted from 0.\n";
constexpr std::string_view kDetails =
    "Writes in DIR: summary.csv, a row a frame in the order of FRAMES whatever the threads:\n"
    "frame,status,spots,matched,rms_deg,rms_px,uniqueness,grains,u11,...,u33, then each refined\n"
    "value with its sigma (NAME,NAME_sigma, as refine's rows), converged and message; status is\n"
    "ok, unindexed (no orientation found), not converged, failed (the frame could not be read or\n"
    "its files written; message says why) or interrupted. NAME.spots.csv, the spots of a frame\n"
    "as the spots command writes them (NAME: the file's name, with -K for frame K of a stack),\n"
    "NAME.row.csv, its summary row, and map.log, what every step said. Every file is written\n"
    "whole or not at all.\n"
    "\n"
    "A frame whose row is kept in DIR, and not failed, is not done again: a map that was stopped\n"
    "(Ctrl-C, or killed) goes on where it stopped when run again with the same options. DIR\n"
    "keeps the options in map.settings; other options are refused. Ctrl-C lets the frames under\n"
    "way end, then writes the summary (the frames not done: interrupted); status 130.\n"
    "\n"
    "Standard error shows a bar (frames done, rate, time left) on a terminal, else a line a\n"
    "frame. The status is 1 when a frame failed, 0 otherwise.\n";
// These two defaults only feed the help text here. MapSettingsOf takes tolerances from the parsed
// options, so changing a number here changes what the help says and not how frames are indexed.
constexpr double kDefaultAngularTolerance = 0.3;
constexpr double kDefaultIndexTolerance = 0.15;

// Set by the signal handler, polled by the workers between frames and handed to MapFrame as its
// cancel flag; it is atomic because the handler and several threads touch it.
std::atomic<bool> interrupted{false};

// Does nothing but store a flag and reset the signal, as little else may be called from a signal
// handler.
extern "C" void OnInterrupt(int) {
  interrupted.store(true);
  // A second Ctrl-C ends the program at once; the next run removes its temporaries.
  ::signal(SIGINT, SIG_DFL);
}

// Catches SIGINT while a map runs, and puts the handler before it back at the end.
class InterruptCatch {
 public:
  InterruptCatch() {
    // Cleared before the handler is installed, so that an earlier map stopped in the same process
    // does not stop this one at once.
    interrupted.store(false);
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previous_);
  }
  ~InterruptCatch() { ::sigaction(SIGINT, &previous_, nullptr); }
  InterruptCatch(const InterruptCatch&) = delete;
  InterruptCatch& operator=(const InterruptCatch&) = delete;

 private:
  struct sigaction previous_ {};
};

// The options that decide the results, as DIR keeps them.
std::string SettingsText(const CommandArguments& arguments) {
  // One "name value" line for each option, such as "--refine orientation". The output folder and
  // the thread count are left out because they do not change results, so a map may go on with
  // another --threads. The operands are not in the text either: frames can be added to a later run
  // in the same folder.
  std::string text;
  for (const auto& [name, value] : arguments.options.values) {
    if (name == "--out" || name == "--threads") continue;
    text += name;
    text += ' ';
    text += value;
    text += '\n';
  }
  return text;
}

// The text holds the header line and then the row, so callers cut off the header by its length.
// The columns must therefore be those the header was made from.
std::string CsvLines(const std::vector<std::string>& columns, const std::vector<BatchCell>& cells) {
  BatchTable table(columns);
  table.AddRow(cells);
  std::ostringstream text;
  table.Write(text, "csv");
  return text.str();
}

// The row line kept for a frame by an earlier run, when it is complete under these columns.
std::optional<std::string> KeptRow(const FrameRef& frame, const fs::path& row_file,
                                   const fs::path& spots_file, const std::string& header) {
  std::error_code error;
  // The spots table is committed before the row, but it may have been removed since; without it
  // the row does not count and the frame is done again.
  if (!fs::is_regular_file(spots_file, error)) return std::nullopt;
  const auto text = ReadBoundedFile(row_file, 1u << 20);
  if (!text) return std::nullopt;
  const size_t end = text->find('\n');
  // The header is compared byte for byte with its newline, so a row written under other columns is
  // not mixed into this summary.
  if (end == std::string::npos || text->substr(0, end + 1) != header) return std::nullopt;
  std::string line = text->substr(end + 1);
  // Exactly one line must follow the header, ended by a newline. This holds for written rows
  // because CsvField turns line breaks in names and messages into spaces.
  if (line.empty() || line.back() != '\n' || line.find('\n') != line.size() - 1)
    return std::nullopt;
  // The row must belong to this very frame: a file of the same name from another folder has the
  // same stem but another first field. The name is compared in its quoted form, so commas in it do
  // no harm.
  const std::string start = CsvField(FrameName(frame)) + ",";
  if (line.rfind(start, 0) != 0) return std::nullopt;
  // A failed frame is tried again: its file may be there now.
  const size_t comma = line.find(',', start.size());
  if (comma == std::string::npos) return std::nullopt;
  // For frame a.tif the start "a.tif," is 6 long; in "a.tif,ok,12,..." the next comma is at 8, so
  // the status is the 2 characters from 6, "ok". No status name holds a comma, so a plain search
  // is enough.
  const std::string status = line.substr(start.size(), comma - start.size());
  if (status == FrameStatusName(FrameStatus::kFailed) ||
      status == FrameStatusName(FrameStatus::kInterrupted)) {
    return std::nullopt;
  }
  return line;
}

std::string DurationText(double seconds) {
  // MapProgress passes -1 when it has no rate yet, which shows as dashes.
  if (!std::isfinite(seconds) || seconds < 0.0) return "--:--";
  const long s = std::lround(seconds);
  std::ostringstream text;
  // Hours appear only from 3600 s on, and minutes are padded only after hours: 65 gives "1:05" and
  // 3725 gives "1:02:05".
  if (s >= 3600) text << s / 3600 << ":";
  const long m = (s / 60) % 60;
  text << (s >= 3600 && m < 10 ? "0" : "") << m << ":" << (s % 60 < 10 ? "0" : "") << s % 60;
  return text.str();
}

// What a frame done now leaves: its row line and its lines of the log.
struct DoneFrame {
  // Stays false when the map stops before or within the frame; WriteMapSummary then makes up an
  // interrupted row for it.
  bool done = false;
  // The row alone, without the header but with its newline, ready to be appended to the summary.
  std::string line;
  std::vector<std::string> log;
  FrameStatus status = FrameStatus::kInterrupted;
};

// Two frames whose files would have the same names, told as the refusal; "" when there are none.
std::string SharedStemProblem(const std::vector<FrameRef>& frames, const fs::path& dir) {
  // Maps each file stem to the first frame that took it. Stems drop the folder, so a/x.tif and
  // b/x.tif collide, as does a frame given twice; two workers would otherwise write the same
  // files.
  std::map<std::string, std::string> stems;
  for (const FrameRef& frame : frames) {
    const auto [it, added] = stems.emplace(FrameFileStem(frame), FrameName(frame));
    if (!added) {
      return "the frames " + QuotedText(it->second) + " and " + QuotedText(FrameName(frame)) +
             " would share the files " + QuotedText(it->first + ".*") + " in " +
             QuotedText(dir.string());
    }
  }
  return "";
}

// Makes the output folder and keeps the options in it, so that a map is only ever continued with
// the options it was begun with. The status to exit with when the folder cannot be used.
std::optional<int> PrepareOutFolder(const CommandContext& command, const fs::path& dir,
                                    const std::string& settings_text) {
  std::error_code fs_error;
  // The error of this call is not looked at, because the test that follows decides: what matters
  // is that a folder is there, whether made now or before.
  fs::create_directories(dir, fs_error);
  if (!fs::is_directory(dir, fs_error))
    return command.Fail("--out: cannot make the folder " + QuotedText(dir.string()), 1);
  const fs::path settings_file = dir / "map.settings";
  if (fs::exists(settings_file, fs_error)) {
    const auto kept = ReadBoundedFile(settings_file, 1u << 20);
    // Kept options that cannot be read are refused like different ones, since nothing then shows
    // that the old rows fit this run.
    if (!kept || *kept != settings_text) {
      return command.Fail(
          "--out: " + QuotedText(dir.string()) +
          " holds a map of other options (map.settings): give another folder or remove it");
    }
  } else {
    // Written before any frame is mapped, so that rows in the folder have their options beside
    // them even if the run is killed early.
    AtomicFile file(settings_file);
    if (!file.Write(settings_text) || !file.Commit()) {
      return command.FailAlone(
          Error{ErrorKind::kCannotWrite,
                "map: cannot write " + QuotedText(settings_file.string()) + ": " + file.reason()});
    }
  }
  return std::nullopt;
}

// Marks in `done` the frames whose rows the folder keeps from an earlier run; the indices of the
// others, which are still to be mapped.
std::vector<size_t> KeepDoneFrames(const std::vector<FrameRef>& frames, const fs::path& dir,
                                   const std::string& header, std::vector<DoneFrame>& done) {
  // Indices into `frames` and not copies, because `done` runs parallel to it and the workers need
  // the same position in both.
  std::vector<size_t> to_do;
  for (size_t i = 0; i < frames.size(); ++i) {
    const std::string stem = FrameFileStem(frames[i]);
    if (auto line =
            KeptRow(frames[i], dir / (stem + ".row.csv"), dir / (stem + ".spots.csv"), header)) {
      done[i].done = true;
      done[i].line = *line;
      // The kept row may say unindexed or not converged; kOk only means here that it does not
      // count as a failure for the exit status. KeptRow has already turned away failed rows.
      done[i].status = FrameStatus::kOk;
      done[i].log.push_back(FrameName(frames[i]) + ": done before; its row is kept");
    } else {
      to_do.push_back(i);
    }
  }
  return to_do;
}

// How far the map has come: a bar on a terminal, else a line for every frame. Every worker
// reports here, so it locks.
class MapProgress {
 public:
  MapProgress(std::ostream& err, bool terminal, size_t total)
      : err_(err), terminal_(terminal), total_(total) {}

  // Holds the lock through the output as well as the count, so that lines of different workers do
  // not mix and the numbers shown never go backwards.
  void Report(const MapRow& row) {
    std::lock_guard<std::mutex> lock(lock_);
    ++finished_;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    const double rate = seconds > 0.0 ? static_cast<double>(finished_) / seconds : 0.0;
    // The mean rate so far is carried forward: 10 of 40 frames in 20 s is 0.5 frames/s, which
    // leaves 30 / 0.5 = 60 s, shown as "1:00".
    const double left = rate > 0.0 ? static_cast<double>(total_ - finished_) / rate : -1.0;
    if (terminal_) {
      constexpr size_t kWidth = 30;
      // Whole-number division rounds down: 10 of 40 fills 30 * 10 / 40 = 7 places. The bar is full
      // only at the last frame, and the maximum with 1 keeps the divisor from being zero.
      const size_t filled = kWidth * finished_ / std::max<size_t>(1, total_);
      std::ostringstream rate_text;
      rate_text.precision(3);
      rate_text << rate;
      // The carriage return draws the bar over the one before; the newline comes only with the
      // last frame.
      err_ << "\rmap: [" << std::string(filled, '#') << std::string(kWidth - filled, '.') << "] "
           << finished_ << "/" << total_ << " frames, " << rate_text.str() << " frames/s, "
           << DurationText(left) << " left " << std::flush;
      if (finished_ == total_) err_ << "\n";
    } else {
      err_ << "map: " << finished_ << "/" << total_ << " " << row.frame << ": "
           << FrameStatusName(row.status);
      if (row.status == FrameStatus::kOk) {
        err_ << ", " << row.spots << " spots, " << row.matched << " matched";
      } else if (!row.message.empty()) {
        err_ << ": " << row.message;
      }
      err_ << "\n";
    }
  }

 private:
  std::ostream& err_;
  const bool terminal_;
  // Counts the frames mapped in this run, not those kept from an earlier one, which would make the
  // rate and the time left wrong.
  const size_t total_;
  // Taken when the object is made, just before the workers start.
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::mutex lock_;
  size_t finished_ = 0;
};

// What one worker needs of the whole map.
struct MapJob {
  // All members are references to locals of RunMapCommand, which joins its threads before those
  // locals go away.
  const MapSettings& settings;
  const std::vector<std::string>& columns;
  const std::string& header;
  const fs::path& dir;
};

// Maps one frame and writes its spots table and row into the folder; `d` takes its summary line
// and log. Nothing when the map was interrupted in the frame.
std::optional<MapRow> MapAndWriteFrame(const MapJob& job, const FrameRef& frame, DoneFrame& d) {
  MapFrameResult result = MapFrame(frame, job.settings, &interrupted);
  MapRow& row = result.row;
  // Leaves before any file is opened and before `d` is touched, so the folder holds no row for
  // this frame and the next run maps it from the start.
  if (row.status == FrameStatus::kInterrupted) return std::nullopt;
  const std::string stem = FrameFileStem(frame);
  // The spots table first, then the row: a row kept means its spots are kept too.
  AtomicFile spots_file(job.dir / (stem + ".spots.csv"));
  AtomicFile row_file(job.dir / (stem + ".row.csv"));
  // A failed frame gets a row that tells why, but no spots table.
  const bool searched = row.status != FrameStatus::kFailed;
  // Turns the frame into a failed one. The first write failure keeps its message, as a later one
  // is often just its consequence; a message of another kind gives way to the write failure.
  const auto write_failed = [&](const AtomicFile& file) {
    if (row.status == FrameStatus::kFailed && row.message.rfind("cannot write", 0) == 0) return;
    row.status = FrameStatus::kFailed;
    row.message = "cannot write " + QuotedText(file.target().string()) + ": " + file.reason();
  };
  // Both tables are written and finished before either is committed, so an error in writing one is
  // known before the other takes its place in the folder.
  bool spots_ok =
      !searched || (spots_file.Write(MapSpotsText(result.spots)) && spots_file.Finish());
  if (!spots_ok) write_failed(spots_file);
  if (row_file.Write(CsvLines(job.columns, MapRowCells(row, job.settings))) && row_file.Finish()) {
    // Here the spots table takes its final name, ahead of the row. A process killed between the
    // two commits leaves spots without a row, which KeptRow reads as not done.
    if (searched && spots_ok && !spots_file.Commit()) {
      spots_ok = false;
      write_failed(spots_file);
    }
    // A row whose spots are not there is no row: the frame is done again.
    if (!spots_ok || !row_file.Commit()) {
      row_file.Abandon();
      // If the spots table was what failed, that has been recorded already; only a failed commit
      // of the row itself is told here.
      if (spots_ok) write_failed(row_file);
    }
  } else {
    // Without a row the spots table would be of no use to a later run, so it is dropped too.
    spots_file.Abandon();
    write_failed(row_file);
  }
  // The cells are made afresh because write_failed may have changed the status and message since
  // the row file was written; the summary then shows the failure.
  d.line = CsvLines(job.columns, MapRowCells(row, job.settings)).substr(job.header.size());
  d.status = row.status;
  d.log.push_back(row.frame + ": " + FrameStatusName(row.status) +
                  (row.message.empty() ? "" : ": " + row.message));
  for (const std::string& note : row.notes) d.log.push_back("  " + note);
  d.done = true;
  // Comes last, since `row` refers to the object that is moved from here.
  return std::move(result.row);
}

// Writes summary.csv and map.log, the frames not done marked as interrupted; the status to exit
// with.
int WriteMapSummary(const MapJob& job, const std::vector<FrameRef>& frames,
                    std::vector<DoneFrame>& done, const std::string& settings_text, bool stopped,
                    bool terminal, std::ostream& err) {
  std::string summary = job.header, log = "map, with the options\n" + settings_text;
  bool any_failed = false;
  for (size_t i = 0; i < frames.size(); ++i) {
    DoneFrame& d = done[i];
    // Either no worker reached the frame or it was stopped within it. The made-up row goes into
    // the summary only, not into a row file, so the next run does the frame.
    if (!d.done) {
      MapRow row;
      row.frame = FrameName(frames[i]);
      row.status = FrameStatus::kInterrupted;
      row.message = "stopped before this frame was done";
      d.line = CsvLines(job.columns, MapRowCells(row, job.settings)).substr(job.header.size());
      d.log.push_back(row.frame + ": interrupted");
    }
    // Frames that were never finished do not count as failed; an interrupted map is told apart by
    // its own status.
    any_failed = any_failed || (d.done && d.status == FrameStatus::kFailed);
    summary += d.line;
    for (const std::string& line : d.log) log += line + "\n";
  }
  if (stopped)
    err << (terminal ? "\n" : "")
        << "map: interrupted: the frames not done are marked so; run again to go on\n";
  // The summary first: on a disk that fills up it matters more than the log.
  for (const auto& [name, text] :
       {std::pair<const char*, const std::string&>{"summary.csv", summary},
        std::pair<const char*, const std::string&>{"map.log", log}}) {
    AtomicFile file(job.dir / name);
    if (!file.Write(text) || !file.Commit()) {
      err << "map: cannot write " << QuotedText((job.dir / name).string()) << ": " << file.reason()
          << "\n";
      // A summary or log that cannot be written outranks an interruption, and once the summary
      // fails the log is not tried.
      return 1;
    }
  }
  // The shell's convention for a program ended by SIGINT: 128 + 2.
  if (stopped) return 130;
  return any_failed ? 1 : 0;
}

}  // namespace

const CommandTable& MapCommandTable() {
  // Built at the first call and shared from then on. MapSettingsOf reads it too, for instance to
  // find the refusal text of --refine, so the rows here and the options read there must go
  // together.
  static const CommandTable table{
      .name = "map",
      .options = {{.name = "FRAMES...",
                   .kind = OptionKind::kOperand,
                   .repeatable = true,
                   .help = "the frames: image files, FILE:K for frame K of a file, an HDF5\n"
                           "stack for all its frames"},
                  CrystalRow(),
                  MatchMaxIndexRow("the largest index of the planes a spot is matched with", true),
                  {.name = "--out",
                   .value = "DIR",
                   .required = true,
                   .help = "the folder of the summary, the spots tables and the log (made when\n"
                           "not there)"},
                  OnNewLine(AngularToleranceRow("index's angular tolerance (default " +
                                                    BoundText(kDefaultAngularTolerance) + ")",
                                                false)),
                  IndexToleranceRow(
                      "index's index tolerance (default " + BoundText(kDefaultIndexTolerance) + ")",
                      false),
                  {.name = "--refine",
                   .value = "LIST",
                   .refusal = "--refine is a list of orientation, distance, centre, tilt and turn",
                   .help = "what refine fits, as its --free (default orientation,distance,centre)"},
                  OnNewLine(
                      ThresholdRow("the spot search's threshold, as spots takes it (default 6)")),
                  MinSeparationRow(),
                  MaxSpotsRow("the N strongest spots of a frame only"),
                  OnNewLine(GrainsRow("up to K grains a frame, as index finds them; the row's\n"
                                      "grains counts them and the first is refined")),
                  MinGrainSpotsRow(),
                  WithHelp(MaterialRow(),
                           "orientations that index nearly the same spots rank by how\n"
                           "well the material's simulated intensities follow the spots'"),
                  OnNewLine(PlacementRow()),
                  CalibrationRow(),
                  PixelSizeRow(),
                  OnNewLine(CentreRow()),
                  FlipRow(),
                  MaskRadiusRow(),
                  DatasetRow(),
                  OnNewLine(WithHelp(ThreadsRow(), "frames done side by side, up to " +
                                                       BoundText(kMostThreads) +
                                                       "; 0 (the default): one on every core"))},
      .operands_refusal = "give one or more FRAMES (image files)",
      .summary = std::string(kSummary),
      .details = std::string(kDetails),
  };
  return table;
}

int RunMapCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const CommandContext command(MapCommandTable(), args, out, err);
  if (const auto ended = command.Ended()) return *ended;
  const CommandArguments* arguments = &command.arguments();
  const auto settings = MapSettingsOf(*arguments);
  if (!settings) return command.Fail(settings.failure());
  const auto threads_given = ThreadsOf(*arguments);
  if (!threads_given) return command.Fail(threads_given.failure());
  const fs::path dir = arguments->Text("--out");

  const std::vector<FrameRef> frames =
      ExpandFrameArguments(arguments->operands, arguments->Text("--dataset"));
  // Checked before the folder is made, so that a refused list of frames leaves nothing on disk.
  if (const std::string shared = SharedStemProblem(frames, dir); !shared.empty())
    return command.Fail(shared);
  const std::string settings_text = SettingsText(*arguments);
  if (const auto refused = PrepareOutFolder(command, dir, settings_text)) return *refused;

  const std::vector<std::string> columns = MapSummaryColumns(*settings);
  // The first line with its newline. KeptRow compares it with old files, and its length is what
  // gets cut from a row's text.
  const std::string header = CsvLines(columns, {}).substr(0, CsvLines(columns, {}).find('\n') + 1);
  // Sized once and never grown, so the references the workers hold to its elements stay valid.
  std::vector<DoneFrame> done(frames.size());
  const std::vector<size_t> to_do = KeepDoneFrames(frames, dir, header, done);
  if (to_do.size() < frames.size()) {
    err << "map: " << frames.size() - to_do.size() << " of the " << frames.size()
        << " frames were done before and are kept\n";
  }

  // hardware_concurrency may return 0 when the number is not known.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // No more threads than frames to do, but at least one: with 8 cores and 3 frames left it is 3,
  // with --threads 2 it is 2, and with nothing left it is 1, whose loop ends at once.
  const size_t threads = std::max<size_t>(
      1, std::min<size_t>(to_do.size(),
                          *threads_given > 0 ? static_cast<size_t>(*threads_given) : cores));
  // The bar needs the real standard error on a terminal; any other stream given as `err` gets
  // plain lines.
  const bool terminal = &err == &std::cerr && ::isatty(STDERR_FILENO) != 0;
  MapProgress progress(err, terminal, to_do.size());
  const MapJob job{*settings, columns, header, dir};

  // Lives until the function returns, so it also covers the writing of the summary: a first Ctrl-C
  // at that point only sets the flag and does not cut the files short.
  InterruptCatch catch_interrupt;
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (;;) {
      if (interrupted.load()) return;
      // Each call yields a different number, so no two workers get the same frame or touch the
      // same element of `done`.
      const size_t n = next.fetch_add(1);
      if (n >= to_do.size()) return;
      const size_t i = to_do[n];
      const std::optional<MapRow> row = MapAndWriteFrame(job, frames[i], done[i]);
      // An empty result means the map was interrupted, so the worker has no reason to look for
      // more.
      if (!row) return;
      progress.Report(*row);
    }
  };
  std::vector<std::thread> pool;
  // Starts at 1 because the calling thread works as well: 4 threads are 3 in the pool and this
  // one.
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  // After the joins every write to `done` is visible here, so the summary reads it without a lock.
  for (std::thread& t : pool) t.join();
  const bool stopped = interrupted.load();
  return WriteMapSummary(job, frames, done, settings_text, stopped, terminal, err);
}

}  // namespace backlaue
