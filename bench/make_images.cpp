// Writes the benchmark's images into the current folder, the same bytes on every run:
//
//   NOISE.TGA   2048 x 2048, every pixel solid or background with even odds (output-bound)
//   SHAPES.TGA  8192 x 8192, discs and bars on a background (scan-bound)
//   STRIP.TGA   32767 x 64, runs and gaps of random length (wide rows)
//
// Usage: make_images [huge]   -- "huge" also writes HUGE.TGA, 32767 x 32767, as a sparse file of
// solid pixels: only the header is stored, the rest reads as zeros.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// xorshift64*: small, fast and the same everywhere.
struct Random {
  std::uint64_t state;
  std::uint64_t Next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 2685821657736338717ull;
  }
  int Below(int n) { return static_cast<int>((Next() >> 33) % static_cast<std::uint64_t>(n)); }
};

constexpr std::uint8_t kSolid = 0;
constexpr std::uint8_t kBackground = 255;

void Header(std::FILE* file, int width, int height) {
  std::uint8_t header[18] = {};
  header[2] = 3;  // black and white, uncompressed
  header[12] = width & 0xff;
  header[13] = width >> 8;
  header[14] = height & 0xff;
  header[15] = height >> 8;
  header[16] = 8;
  std::fwrite(header, 1, sizeof header, file);
}

void Write(const char* name, int width, int height, const std::vector<std::uint8_t>& pixels) {
  std::FILE* file = std::fopen(name, "wb");
  if (file == nullptr) {
    std::perror(name);
    std::exit(1);
  }
  Header(file, width, height);
  if (std::fwrite(pixels.data(), 1, pixels.size(), file) != pixels.size() ||
      std::fclose(file) != 0) {
    std::perror(name);
    std::exit(1);
  }
}

void Noise() {
  const int side = 2048;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side) * side);
  Random random{0x9e3779b97f4a7c15ull};
  for (std::size_t i = 0; i < pixels.size(); i += 64) {
    const std::uint64_t bits = random.Next();
    for (int b = 0; b < 64; ++b) pixels[i + b] = (bits >> b) & 1 ? kSolid : kBackground;
  }
  Write("NOISE.TGA", side, side, pixels);
}

void Shapes() {
  const int side = 8192;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side) * side, kBackground);
  auto set = [&](int x, int y) {
    if (x >= 0 && x < side && y >= 0 && y < side)
      pixels[static_cast<std::size_t>(y) * side + x] = kSolid;
  };
  Random random{12345};
  for (int disc = 0; disc < 60; ++disc) {
    const int cx = random.Below(side), cy = random.Below(side), r = 40 + random.Below(500);
    for (int y = cy - r; y <= cy + r; ++y) {
      const int half =
          static_cast<int>(std::sqrt(static_cast<double>(r) * r - (y - cy) * (y - cy)));
      for (int x = cx - half; x <= cx + half; ++x) set(x, y);
    }
  }
  for (int bar = 0; bar < 40; ++bar) {
    const int x0 = random.Below(side), y0 = random.Below(side);
    const int length = 500 + random.Below(4000), thickness = 8 + random.Below(120);
    switch (bar % 3) {
      case 0:  // horizontal
        for (int y = y0; y < y0 + thickness; ++y)
          for (int x = x0; x < x0 + length; ++x) set(x, y);
        break;
      case 1:  // vertical
        for (int y = y0; y < y0 + length; ++y)
          for (int x = x0; x < x0 + thickness; ++x) set(x, y);
        break;
      default:  // diagonal, so that the wedges have slopes to fill
        for (int t = 0; t < length; ++t)
          for (int x = 0; x < thickness; ++x) set(x0 + t + x, y0 + t);
    }
  }
  Write("SHAPES.TGA", side, side, pixels);
}

void Strip() {
  const int width = 32767, height = 64;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height, kBackground);
  Random random{777};
  std::size_t i = 0;
  bool solid = false;
  while (i < pixels.size()) {
    std::size_t length = 1 + random.Below(40);
    if (solid) std::memset(pixels.data() + i, kSolid, std::min(length, pixels.size() - i));
    i += length;
    solid = !solid;
  }
  Write("STRIP.TGA", width, height, pixels);
}

void Huge() {
  const int side = 32767;
  std::FILE* file = std::fopen("HUGE.TGA", "wb");
  if (file == nullptr) {
    std::perror("HUGE.TGA");
    std::exit(1);
  }
  Header(file, side, side);
  std::fflush(file);
  if (::ftruncate(fileno(file), 18 + static_cast<off_t>(side) * side) != 0 ||
      std::fclose(file) != 0) {
    std::perror("HUGE.TGA");
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Noise();
  Shapes();
  Strip();
  if (argc > 1 && std::string(argv[1]) == "huge") Huge();
  return 0;
}
