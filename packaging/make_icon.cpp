// Draws the program's icon, a back-reflection Laue pattern of a cubic crystal seen along [001],
// as an SVG and as PNGs of the sizes asked for.
//
// usage: make_icon OUT.svg SIZE:OUT.png [SIZE:OUT.png ...]
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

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
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\" viewBox=\"0 0 48 48\">\n";
  char line[160];
  for (const Disc& d : discs) {
    std::snprintf(line, sizeof line, "  <circle cx=\"%.2f\" cy=\"%.2f\" r=\"%.2f\" fill=\"%s\"/>\n", d.x, d.y,
                  d.radius, Hex(d.colour).c_str());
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

bool WritePng(const std::vector<unsigned char>& rgba, int size, const char* path) {
  FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(size), static_cast<png_uint_32>(size), 8, PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < size; ++y) {
    png_write_row(png, &rgba[static_cast<size_t>(y) * size * 4]);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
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
    if (!WritePng(Raster(discs, size), size, arg.substr(colon + 1).c_str())) {
      std::fprintf(stderr, "make_icon: cannot write %s\n", arg.substr(colon + 1).c_str());
      return 1;
    }
  }
  return 0;
}
