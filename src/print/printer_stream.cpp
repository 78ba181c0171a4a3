// The printer channel's byte stream with its column count for the print zones.
#include "print/printer_stream.h"

#include "core/number_form.h"

namespace backlaue {

void PrinterStream::Char(unsigned char byte) {
  bytes_ += static_cast<char>(byte);
  ++column_;
}

void PrinterStream::Number(float value) { String(NumberForm(value)); }

void PrinterStream::String(std::string_view text) {
  bytes_.append(text);
  column_ += text.size();
}

void PrinterStream::NewLine() {
  bytes_ += "\r\n";
  column_ = 0;
}

void PrinterStream::NextZone() {
  // A zone separator always moves on: at a zone start it goes to the start of the next zone.
  const size_t blanks = kPrintZoneWidth - column_ % kPrintZoneWidth;
  bytes_.append(blanks, ' ');
  column_ += blanks;
}

}  // namespace backlaue
