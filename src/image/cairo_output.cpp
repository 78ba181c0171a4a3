// cairo's output streams onto an AtomicFile.
#include "image/cairo_output.h"

namespace backlaue {

cairo_status_t WriteCairoStream(void* closure, const unsigned char* data, unsigned int length) {
  return AtomicFile::WriteCallback(closure, data, length) ? CAIRO_STATUS_SUCCESS
                                                          : CAIRO_STATUS_WRITE_ERROR;
}

std::string CairoOutputProblem(const AtomicFile& file, cairo_status_t status) {
  if (!file.ok()) return file.problem();
  return std::string("could not be drawn: ") + cairo_status_to_string(status);
}

}  // namespace backlaue
