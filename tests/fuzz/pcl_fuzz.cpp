// Fuzz harness of the PCL reader of the print preview: any stream gives finite marks, a bounded
// number of pages and warnings, and at least one page.
#include "fuzz_check.h"
#include "print/pcl_interpreter.h"

using namespace backlaue;

namespace {

class CheckingSink : public PclPageSink {
 public:
  void Mark(const PclMark& mark) override {
    FuzzCheck(std::isfinite(mark.x) && std::isfinite(mark.y) && std::isfinite(mark.width) &&
                  std::isfinite(mark.height) && std::isfinite(mark.grey),
              "a mark that is not finite");
    FuzzCheck(mark.width >= 0.0 && mark.height >= 0.0, "a mark of negative size");
    FuzzCheck(mark.grey >= 0.0 && mark.grey <= 1.0, "a shade outside black and white");
    ++marks_;
  }
  bool EndPage() override {
    ++pages;
    return true;
  }
  size_t pages = 0;

 private:
  size_t marks_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks the paper, so that both pages are read.
  const Paper& paper = size > 0 && (data[0] & 1) ? kLetter : kA4;
  CheckingSink sink;
  const PclReadResult result = ReadPcl(InputText(data, size), sink, paper);
  FuzzCheck(result.pages == sink.pages, "pages counted differ from pages ended");
  FuzzCheck(result.pages >= 1 && result.pages <= kMaxPclPages, "a page count out of bounds");
  FuzzCheck(result.warnings.size() <= kMaxWarnings, "too many warnings kept");
  return 0;
}
