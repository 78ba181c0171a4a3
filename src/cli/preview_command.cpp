// The batch command "preview": a printer file drawn as a PDF document or PNG pages.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>

#include "cli/batch_table.h"
#include "cli/commands.h"
#include "print/pcl_preview.h"
#include "core/files.h"
#include "core/quoted_text.h"

namespace {
constexpr std::string_view kUsage =
    "usage: backlaue preview [--paper a4|letter] IN.pcl OUT.pdf|OUT.png\n";
// The longest printer file drawn: a job of this program is a few kilobytes, and a file that
// collects jobs for years stays far below this.
constexpr size_t kPrinterFileBytes = 64 * 1024 * 1024;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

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

int RunPreviewCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const auto fail = [&err](int status, std::string_view message) {
    BatchUsageError(err, "preview", kUsage, message);
    return status;
  };
  const Paper* paper = &kA4;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help") {
      out << kUsage;
      return 0;
    }
    if (args[i] != "--paper") {
      files.push_back(args[i]);
      continue;
    }
    if (i + 1 >= args.size()) return fail(2, "--paper needs a value");
    const std::string name = Lower(args[++i]);
    if (name == kA4.name) {
      paper = &kA4;
    } else if (name == kLetter.name) {
      paper = &kLetter;
    } else {
      return fail(2, "--paper is a4 or letter");
    }
  }
  if (files.size() != 2) return fail(2, "expected an input and an output file");
  const std::filesystem::path input = files[0];
  const std::filesystem::path output = files[1];
  const std::string extension = Lower(output.extension().string());
  PreviewFormat format;
  if (extension == ".pdf") {
    format = PreviewFormat::kPdf;
  } else if (extension == ".png") {
    format = PreviewFormat::kPng;
  } else {
    return fail(2, "the output must end in .pdf or .png: " + QuotedText(output.string()));
  }
  const auto pcl = ReadBoundedFile(input, kPrinterFileBytes);
  if (!pcl) return fail(1, "cannot read " + QuotedText(input.string()));

  // A page is slow to render: find out first whether the output can be written at all.
  std::error_code error;
  const std::filesystem::path folder = output.has_parent_path() ? output.parent_path() : ".";
  if (!std::filesystem::is_directory(folder, error)) {
    return fail(1, "cannot write " + QuotedText(output.string()) + ": no such directory");
  }

  const PreviewOutcome result = RenderPclPreview(*pcl, output, format, *paper);
  for (const std::string& warning : result.warnings) err << "preview: " << warning << "\n";
  if (!result.written) return fail(1, "cannot write " + QuotedText(output.string()) + ": " + result.written.error);
  out << "page,file,rectangles,characters\n";
  for (size_t i = 0; i < result.pages.size(); ++i) {
    const PreviewPage& page = result.pages[i];
    out << i + 1 << "," << CsvField(page.file.string()) << "," << page.rectangles << "," << page.characters
        << "\n";
  }
  if (result.marks_off_paper > 0) {
    err << "preview: " << result.marks_off_paper << " marks run off the " << paper->name
        << " paper; the preview shows them cut off\n";
    return kPreviewMarksOffPaper;
  }
  return 0;
}
