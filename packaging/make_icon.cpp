// Draws the program's icon, a back-reflection Laue pattern of a cubic crystal seen along [001],
// as an SVG and as PNGs of the sizes asked for.
//
// usage: make_icon OUT.svg SIZE:OUT.png [SIZE:OUT.png ...]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "core/png_writer.h"

using namespace backlaue;

namespace {

struct Colour {
  double r, g, b;
};

// A filled disc in icon units: the icon is 48 units wide, its centre at (24, 24).
struct Disc {
  double x, y, radius;
  Colour colour;
};

constexpr double kSize = 48.0;
constexpr double kFilmRadius = 22.0;
constexpr Colour kRim{0.55, 0.62, 0.72};
constexpr Colour kFilm{0.07, 0.11, 0.22};
constexpr Colour kSpot{0.86, 0.97, 1.0};
constexpr Colour kHole{0.0, 0.0, 0.0};

// The spots of the planes h k l (no common factor, |h|, |k|, |l| <= 6) of a crystal whose [001]
// points along the beam. A plane of normal n sends the beam b back along b - 2 (b . n) n; the
// film stands across the beam, on the source side, so a spot lies at D tan(2 psi) from the
// centre, psi being the angle between n and the beam. Low indices reflect strongly: larger dots.
std::vector<Disc> LauePattern() {
  std::vector<Disc> discs = {{24, 24, kFilmRadius + 1.2, kRim}, {24, 24, kFilmRadius, kFilm}};
  const double distance = 8.5;  // icon units between crystal and film
  for (int h = -6; h <= 6; ++h) {
    for (int k = -6; k <= 6; ++k) {
      for (int l = 1; l <= 6; ++l) {
        if (std::gcd(std::gcd(std::abs(h), std::abs(k)), l) != 1) continue;
        const double length = std::sqrt(static_cast<double>(h * h + k * k + l * l));
        const double psi = std::acos(l / length);
        if (psi == 0.0 || 2.0 * psi >= 1.35) continue;
        const double r = distance * std::tan(2.0 * psi);
        const double azimuth = std::atan2(static_cast<double>(k), static_cast<double>(h));
        const double size = 2.1 / std::pow(length, 0.75);
        if (r + size > kFilmRadius - 0.8 || size < 0.55) continue;
        discs.push_back({24 + r * std::cos(azimuth), 24 - r * std::sin(azimuth), size, kSpot});
      }
    }
  }
  // The hole of the collimator through the film, where the beam comes in.
  discs.push_back({24, 24, 1.6, kHole});
  return discs;
}

std::string Hex(const Colour& c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<int>(std::lround(c.r * 255)),
                static_cast<int>(std::lround(c.g * 255)), static_cast<int>(std::lround(c.b * 255)));
  return text;
}

bool WriteSvg(const std::vector<Disc>& discs, const char* path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\" viewBox=\"0 0 48 "
         "48\">\n";
  char line[160];
  for (const Disc& d : discs) {
    std::snprintf(line, sizeof line, "  <circle cx=\"%.2f\" cy=\"%.2f\" r=\"%.2f\" fill=\"%s\"/>\n",
                  d.x, d.y, d.radius, Hex(d.colour).c_str());
    out << line;
  }
  out << "</svg>\n";
  return static_cast<bool>(out);
}

// Each pixel is sampled on a 4 x 4 grid; the discs are painted over each other in order.
std::vector<unsigned char> Raster(const std::vector<Disc>& discs, int size) {
  std::vector<unsigned char> rgba(static_cast<size_t>(size) * size * 4, 0);
  constexpr int kSamples = 4;
  const double scale = kSize / size;
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double x = (px + (sx + 0.5) / kSamples) * scale;
          const double y = (py + (sy + 0.5) / kSamples) * scale;
          const Disc* top = nullptr;
          for (const Disc& d : discs) {
            if ((x - d.x) * (x - d.x) + (y - d.y) * (y - d.y) <= d.radius * d.radius) top = &d;
          }
          if (!top) continue;
          r += top->colour.r;
          g += top->colour.g;
          b += top->colour.b;
          a += 1;
        }
      }
      unsigned char* p = &rgba[(static_cast<size_t>(py) * size + px) * 4];
      if (a > 0) {
        p[0] = static_cast<unsigned char>(std::lround(255 * r / a));
        p[1] = static_cast<unsigned char>(std::lround(255 * g / a));
        p[2] = static_cast<unsigned char>(std::lround(255 * b / a));
      }
      p[3] = static_cast<unsigned char>(std::lround(255 * a / (kSamples * kSamples)));
    }
  }
  return rgba;
}

// Empty when written, else why not.
std::string WriteIcon(const std::vector<unsigned char>& rgba, int size, const char* path) {
  const PngLayout layout{size, size, 8, PngColour::kRgba, {}};
  return WritePng(path, layout, [&rgba, size](int y, std::uint8_t* row) {
    std::copy_n(&rgba[static_cast<size_t>(y) * size * 4], static_cast<size_t>(size) * 4, row);
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_icon OUT.svg SIZE:OUT.png [SIZE:OUT.png ...]\n");
    return 2;
  }
  const std::vector<Disc> discs = LauePattern();
  if (!WriteSvg(discs, argv[1])) {
    std::fprintf(stderr, "make_icon: cannot write %s\n", argv[1]);
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t colon = arg.find(':');
    const int size = colon == std::string::npos ? 0 : std::atoi(arg.substr(0, colon).c_str());
    if (size < 16 || size > 1024) {
      std::fprintf(stderr, "make_icon: expected SIZE:OUT.png, SIZE from 16 to 1024: %s\n", argv[i]);
      return 2;
    }
    const std::string path = arg.substr(colon + 1);
    if (const std::string problem = WriteIcon(Raster(discs, size), size, path.c_str());
        !problem.empty()) {
      std::fprintf(stderr, "make_icon: %s %s\n", path.c_str(), problem.c_str());
      return 1;
    }
  }
  return 0;
}
