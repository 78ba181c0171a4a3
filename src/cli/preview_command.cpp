// The batch command "preview": a printer file drawn as a PDF document or PNG pages.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>

#include "cli/commands.h"
#include "print/pcl_preview.h"
#include "core/files.h"

namespace {
constexpr std::string_view kUsage = "usage: backlaue preview IN.pcl OUT.pdf|OUT.png\n";
// The longest printer file drawn: a job of this program is a few kilobytes, and a file that
// collects jobs for years stays far below this.
constexpr size_t kPrinterFileBytes = 64 * 1024 * 1024;

std::string LowerExtension(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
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
  if (args.size() != 2) {
    err << "preview: expected an input and an output file\n" << kUsage;
    return 2;
  }
  const std::filesystem::path input = args[0];
  const std::filesystem::path output = args[1];
  const std::string extension = LowerExtension(output);
  PreviewFormat format;
  if (extension == ".pdf") {
    format = PreviewFormat::kPdf;
  } else if (extension == ".png") {
    format = PreviewFormat::kPng;
  } else {
    err << "preview: the output must end in .pdf or .png: " << output.string() << "\n" << kUsage;
    return 2;
  }
  const auto pcl = ReadWholeFile(input, kPrinterFileBytes);
  if (!pcl) {
    err << "preview: cannot read " << input.string() << "\n";
    return 1;
  }

  // A page is slow to render: find out first whether the output can be written at all.
  std::error_code error;
  const std::filesystem::path folder = output.has_parent_path() ? output.parent_path() : ".";
  if (!std::filesystem::is_directory(folder, error)) {
    err << "preview: cannot write " << output.string() << ": no such directory\n";
    return 1;
  }

  const PreviewResult result = RenderPclPreview(*pcl, output, format);
  for (const std::string& warning : result.warnings) err << "preview: " << warning << "\n";
  if (!result.ok) {
    err << "preview: cannot write " << output.string() << ": " << result.error << "\n";
    return 1;
  }
  out << "page,file,rectangles,characters\n";
  for (size_t i = 0; i < result.pages.size(); ++i) {
    const PreviewPage& page = result.pages[i];
    out << i + 1 << "," << CsvField(page.file.string()) << "," << page.rectangles << "," << page.characters
        << "\n";
  }
  return 0;
}
