// The hard-copy dialogue: questions, title, the sending notice and the printer-not-ready notice.
#include "ui/hard_copy_dialogue.h"

#include <string>
#include <vector>

#include "core/files.h"
#include "print/index_map.h"
#include "print/pattern_report.h"
#include "ui/frame_picture.h"

namespace backlaue {

namespace {

constexpr ScreenText kHardCopyQuestion{14, 24, kTextColour, "Hard copy?"};
constexpr ScreenText kIndexesQuestion{14, 19, kTextColour, "Print Miller indexes?"};
constexpr ScreenText kGetReady{16, 9, kTextColour, "Get ready your printer and press any key"};
constexpr ScreenText kTitlePrompt{16, 22, kTextColour, "Title? "};
constexpr ScreenText kSending{16, 20, kTextColour, "SENDING TO PRINTER"};
constexpr ScreenText kNotReady{15, 20, kTextColour, "Printer not ready"};

constexpr size_t kPicturePixels = 7362;

void GetPrinterReady(Screen& screen) {
  ClearMessageArea(screen);
  Write(screen, kGetReady);
  WaitAnyKey(screen);
}

void ShowSending(Screen& screen) {
  ClearMessageArea(screen);
  Write(screen, kSending);
  screen.platform.Present(screen.fb);  // the notice stands while the job is on its way
}

// Sends one job; a target that cannot be opened or that fails on the way gets the notice, and
// the program goes on.
void SendToPrinter(Screen& screen, const std::string& job) {
  bool sent = false;
  if (auto channel = screen.platform.OpenPrinter()) {
    const bool written = channel->Write(job);
    sent = channel->Close() && written;
  }
  if (sent) return;
  ShowNotice(screen, kNotReady);
  ClearMessageArea(screen);
}

// The picture of the report; a missing or unreadable file gives no picture, a short one what it
// has.
std::vector<double> ReadReportPicture(const DataPaths& paths) {
  auto values = ReadNumberFile(DataPath(paths, "p2w.ima"), kPicturePixels, kPictureFileBytes);
  return values ? std::move(*values) : std::vector<double>{};
}

}  // namespace

void AskHardCopy(Screen& screen, ProgramState& state) {
  if (!AskYesNo(screen, kHardCopyQuestion.row, kHardCopyQuestion.column, kHardCopyQuestion.text)) {
    return;
  }
  GetPrinterReady(screen);
  ClearMessageArea(screen);
  const std::string title =
      InputLine(screen, kTitlePrompt.row, kTitlePrompt.column, kTitlePrompt.text);
  ShowSending(screen);
  const std::vector<double> picture = ReadReportPicture(state.paths);
  const std::string job = PrintReport({.crystal = state.crystal,
                                       .kind_of_work = state.kind_of_work,
                                       .intensity_mode = state.intensity_mode,
                                       .simulation = state.simulation,
                                       .search = state.search,
                                       .work = state.work,
                                       .levels = state.levels,
                                       .title = title,
                                       .picture = picture});
  SendToPrinter(screen, job);
}

void AskPrintIndexes(Screen& screen, ProgramState& state) {
  if (!AskYesNo(screen, kIndexesQuestion.row, kIndexesQuestion.column, kIndexesQuestion.text)) {
    return;
  }
  GetPrinterReady(screen);
  ShowSending(screen);
  SendToPrinter(screen, PrintIndexMap(state.work, state.levels, state.intensity_mode));
}

}  // namespace backlaue
