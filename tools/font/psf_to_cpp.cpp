// Turns an 8 x 16 PSF console font (gzip-compressed or not) (version 1 or 2, with its Unicode
// table) into a C++ array of the glyphs of the Latin-1 code points 0 to 255.
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct Font {
  std::vector<std::array<uint8_t, 16>> glyphs;
  std::array<int, 256> glyph_of_code{};  // -1 when the font has no glyph for the code point
};

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
         uint32_t{b[at + 3]} << 24;
}

// Decodes one UTF-8 sequence of the PSF2 table; returns false at a terminator or separator.
bool NextUtf8(const std::vector<uint8_t>& b, size_t& at, uint32_t& cp) {
  const uint8_t c = b[at];
  if (c == 0xFF || c == 0xFE) return false;
  int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
  cp = extra == 0 ? c : c & (0x3F >> extra);
  ++at;
  for (int i = 0; i < extra && at < b.size(); ++i) cp = cp << 6 | (b[at++] & 0x3F);
  return true;
}

bool Parse(const std::vector<uint8_t>& b, Font& font) {
  font.glyph_of_code.fill(-1);
  size_t count = 0, height = 0, offset = 0;
  bool has_table = false, psf2 = false;
  if (b.size() > 4 && b[0] == 0x36 && b[1] == 0x04) {
    count = (b[2] & 1) ? 512 : 256;
    has_table = (b[2] & 6) != 0;
    height = b[3];
    offset = 4;
  } else if (b.size() > 32 && Le32(b, 0) == 0x864ab572) {
    psf2 = true;
    offset = Le32(b, 8);
    has_table = (Le32(b, 12) & 1) != 0;
    count = Le32(b, 16);
    height = Le32(b, 24);
    if (Le32(b, 20) != height || Le32(b, 28) != 8) return false;
  } else {
    return false;
  }
  if (height != 16 || b.size() < offset + count * 16) return false;
  for (size_t g = 0; g < count; ++g) {
    std::array<uint8_t, 16> rows{};
    for (size_t r = 0; r < 16; ++r) rows[r] = b[offset + g * 16 + r];
    font.glyphs.push_back(rows);
  }
  if (!has_table) {
    for (int c = 0; c < 256 && c < static_cast<int>(count); ++c) font.glyph_of_code[c] = c;
    return true;
  }
  size_t at = offset + count * 16;
  for (size_t g = 0; g < count && at < b.size(); ++g) {
    if (psf2) {
      while (at < b.size() && b[at] != 0xFF) {
        uint32_t cp = 0;
        if (b[at] == 0xFE) {  // sequences after 0xFE are combining forms: skip them
          while (at < b.size() && b[at] != 0xFF) ++at;
          break;
        }
        if (!NextUtf8(b, at, cp)) break;
        if (cp < 256 && font.glyph_of_code[cp] < 0) font.glyph_of_code[cp] = static_cast<int>(g);
      }
      ++at;
    } else {
      while (at + 1 < b.size()) {
        const uint32_t cp = b[at] | b[at + 1] << 8;
        at += 2;
        if (cp == 0xFFFF) break;
        if (cp < 256 && font.glyph_of_code[cp] < 0) font.glyph_of_code[cp] = static_cast<int>(g);
      }
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: psf_to_cpp FONT.psf OUT.cpp\n";
    return 2;
  }
  std::vector<uint8_t> bytes;
  if (gzFile in = gzopen(argv[1], "rb")) {
    std::array<uint8_t, 4096> chunk{};
    int got = 0;
    while ((got = gzread(in, chunk.data(), chunk.size())) > 0)
      bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    gzclose(in);
  }
  Font font;
  if (!Parse(bytes, font)) {
    std::cerr << "psf_to_cpp: " << argv[1] << " is not an 8 x 16 PSF font\n";
    return 1;
  }
  // Written beside the output and renamed, so that a build stopped half way leaves no half array
  // that the next build takes for done. The build tool links none of the program's layers.
  const std::string temporary = std::string(argv[2]) + ".part";
  std::ofstream out(temporary, std::ios::trunc);
  out << "// Generated from " << argv[1] << ": 8 x 16 glyphs of the Latin-1 code points.\n";
  out << "#include \"platform/font.h\"\n\nnamespace backlaue {\n\n";
  out << "const std::array<std::array<uint8_t, 16>, 256> kFontGlyphs{{\n";
  for (int c = 0; c < 256; ++c) {
    std::array<uint8_t, 16> rows{};
    if (font.glyph_of_code[c] >= 0) rows = font.glyphs[static_cast<size_t>(font.glyph_of_code[c])];
    if (c < 32) rows = {};  // control codes draw nothing
    out << "    {{";
    for (int r = 0; r < 16; ++r)
      out << (r ? "," : "") << static_cast<int>(rows[static_cast<size_t>(r)]);
    out << "}},\n";
  }
  out << "}};\n\n}  // namespace backlaue\n";
  out.close();
  if (!out || std::rename(temporary.c_str(), argv[2]) != 0) {
    std::remove(temporary.c_str());
    std::cerr << "psf_to_cpp: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
