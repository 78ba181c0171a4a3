// The batch command "preview": a printer file drawn as a PDF document or PNG pages.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>

#include "cli/batch_table.h"
#include "cli/command_context.h"
#include "cli/command_table.h"
#include "cli/commands.h"
#include "core/files.h"
#include "core/quoted_text.h"
#include "print/pcl_preview.h"

namespace backlaue {

namespace {
// The longest printer file drawn: a job of this program is a few kilobytes, and a file that
// collects jobs for years stays far below this.
constexpr size_t kPrinterFileBytes = size_t{64} * 1024 * 1024;

// The parameter is an unsigned char because std::tolower is undefined for negative values other
// than EOF, which a byte above 127 becomes where char is signed.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Quotes a field when it holds a comma, a quote or a line break, and doubles each quote inside:
// a"b becomes "a""b".
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}
}  // namespace

const CommandTable& PreviewCommandTable() {
  static const CommandTable table{
      .name = "preview",
      .options = {{.name = "--paper",
                   .choices = {std::string(kA4.name), std::string(kLetter.name)},
                   .refusal = "--paper is {choices}",
                   .help = "the paper the pages are drawn on (a4 by default)"},
                  {.name = "IN.pcl", .kind = OptionKind::kOperand, .help = "the printer file"},
                  {.name = "OUT.pdf|OUT.png",
                   .kind = OptionKind::kOperand,
                   .help = "a PDF document, or PNG pages (OUT.png, OUT-2.png, ...)"}},
      .operands_refusal = "expected an input and an output file",
  };
  return table;
}

int RunPreviewCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const CommandContext command(PreviewCommandTable(), args, out, err);
  if (const auto ended = command.Ended()) return *ended;
  const CommandArguments& options = command.arguments();
  const Paper* paper = &kA4;
  if (options.Has("--paper")) {
    // The paper's name in any case.
    const std::string name = Lower(options.Text("--paper"));
    // The typed name is already in lower case, so the names in the paper constants must be too. A
    // new paper needs a branch here as well as a choice in the table.
    if (name == kA4.name) {
      paper = &kA4;
    } else if (name == kLetter.name) {
      paper = &kLetter;
    } else {
      return command.Refuse("--paper");
    }
  }
  const std::vector<std::string>& files = options.operands;
  const std::filesystem::path input = files[0];
  const std::filesystem::path output = files[1];
  // Only the last extension counts, in any case: plot.v2.PDF gives .pdf. A name without one gives
  // an empty text and is refused below.
  const std::string extension = Lower(output.extension().string());
  PreviewFormat format;
  if (extension == ".pdf") {
    format = PreviewFormat::kPdf;
  } else if (extension == ".png") {
    format = PreviewFormat::kPng;
  } else {
    return command.Fail("the output must end in .pdf or .png: " + QuotedText(output.string()));
  }
  const auto pcl = ReadBoundedFile(input, kPrinterFileBytes);
  if (!pcl) return command.Fail("cannot read " + QuotedText(input.string()), 1);

  // A page is slow to render: find out first whether the output can be written at all.
  std::error_code error;
  // A bare file name has an empty parent path, which stands for the current folder. The error_code
  // overload makes a failed look-up return false instead of throwing.
  const std::filesystem::path folder = output.has_parent_path() ? output.parent_path() : ".";
  if (!std::filesystem::is_directory(folder, error)) {
    return command.Fail("cannot write " + QuotedText(output.string()) + ": no such directory", 1);
  }

  const PreviewOutcome result = RenderPclPreview(*pcl, output, format, *paper);
  // Warnings go out before the result is checked, so that a failed write still shows them.
  for (const std::string& warning : result.warnings) err << "preview: " << warning << "\n";
  if (!result.written)
    return command.Fail("cannot write " + QuotedText(output.string()) + ": " + result.written.error,
                        1);
  // The table goes to standard output and the remarks to standard error, which keeps the CSV
  // readable by a program. Pages count from 1.
  out << "page,file,rectangles,characters\n";
  for (size_t i = 0; i < result.pages.size(); ++i) {
    const PreviewPage& page = result.pages[i];
    out << i + 1 << "," << CsvField(page.file.string()) << "," << page.rectangles << ","
        << page.characters << "\n";
  }
  // The preview is already written and listed here; the separate status tells a caller that marks
  // were cut off.
  if (result.marks_off_paper > 0) {
    err << "preview: " << result.marks_off_paper << " marks run off the " << paper->name
        << " paper; the preview shows them cut off\n";
    return kPreviewMarksOffPaper;
  }
  return 0;
}

}  // namespace backlaue
