// Writes the benchmark's images into the current folder, the same bytes on every run:
//
//   NOISE.TGA     2048 x 2048, every pixel solid or background with even odds (output-bound)
//   NOISERL.TGA   the same, run-length encoded (image type 11)
//   SHAPES.TGA    8192 x 8192, discs and bars on a background (scan-bound)
//   SHAPESTL.TGA  the same, stored top row first (image descriptor bit 5)
//   SHAPESRL.TGA  the same, run-length encoded and stored top row first
//   STRIP.TGA     32767 x 64, runs and gaps of random length (wide rows)
//
// Usage: make_images [huge]   -- "huge" also writes HUGE.TGA, 32767 x 32767, as a sparse file of
// solid pixels: only the header is stored, the rest reads as zeros; and HUGERLTL.TGA, the same
// picture run-length encoded and stored top row first (16 MiB of repeat packets).
#include <unistd.h>

#include <algorithm>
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

constexpr std::uint8_t kUncompressed = 3;  // black and white
constexpr std::uint8_t kRunLength = 11;    // black and white, run-length encoded
constexpr std::uint8_t kTopFirst = 0x20;   // image descriptor: the top row is stored first

void Header(std::FILE* file, int width, int height, std::uint8_t type = kUncompressed,
            std::uint8_t descriptor = 0) {
  std::uint8_t header[18] = {};
  header[2] = type;
  header[12] = width & 0xff;
  header[13] = width >> 8;
  header[14] = height & 0xff;
  header[15] = height >> 8;
  header[16] = 8;
  header[17] = descriptor;
  std::fwrite(header, 1, sizeof header, file);
}

// `pixels` is the image data as stored: row 1 (the bottom row) first unless the descriptor says
// otherwise, or the run-length packets.
void Write(const char* name, int width, int height, const std::vector<std::uint8_t>& pixels,
           std::uint8_t type = kUncompressed, std::uint8_t descriptor = 0) {
  std::FILE* file = std::fopen(name, "wb");
  if (file == nullptr) {
    std::perror(name);
    std::exit(1);
  }
  Header(file, width, height, type, descriptor);
  if (std::fwrite(pixels.data(), 1, pixels.size(), file) != pixels.size() ||
      std::fclose(file) != 0) {
    std::perror(name);
    std::exit(1);
  }
}

// The rows of a `width`-pixel image in the opposite order.
std::vector<std::uint8_t> RowsReversed(const std::vector<std::uint8_t>& pixels, int width) {
  std::vector<std::uint8_t> reversed(pixels.size());
  const std::size_t row = static_cast<std::size_t>(width);
  for (std::size_t from = 0, to = pixels.size() - row; from < pixels.size(); from += row, to -= row)
    std::memcpy(reversed.data() + to, pixels.data() + from, row);
  return reversed;
}

// Standard Targa run-length packets over the whole pixel stream, running on from one row into the
// next as writers may let them: a repeat packet for two or more equal pixels, a literal packet for
// anything else, at most 128 pixels a packet.
std::vector<std::uint8_t> RunLengthEncoded(const std::vector<std::uint8_t>& pixels) {
  const std::size_t n = pixels.size();
  auto runAt = [&](std::size_t i) { return i + 1 < n && pixels[i + 1] == pixels[i]; };
  std::vector<std::uint8_t> packets;
  packets.reserve(n / 2);
  std::size_t i = 0;
  while (i < n) {
    std::size_t count = 1;
    if (runAt(i)) {
      while (i + count < n && count < 128 && pixels[i + count] == pixels[i]) ++count;
      packets.push_back(static_cast<std::uint8_t>(0x80 | (count - 1)));
      packets.push_back(pixels[i]);
    } else {
      while (i + count < n && count < 128 && !runAt(i + count)) ++count;
      packets.push_back(static_cast<std::uint8_t>(count - 1));
      packets.insert(packets.end(), pixels.begin() + static_cast<std::ptrdiff_t>(i),
                     pixels.begin() + static_cast<std::ptrdiff_t>(i + count));
    }
    i += count;
  }
  return packets;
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
  Write("NOISERL.TGA", side, side, RunLengthEncoded(pixels), kRunLength);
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
  const std::vector<std::uint8_t> topFirst = RowsReversed(pixels, side);
  Write("SHAPESTL.TGA", side, side, topFirst, kUncompressed, kTopFirst);
  Write("SHAPESRL.TGA", side, side, RunLengthEncoded(topFirst), kRunLength, kTopFirst);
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

void HugeRunLength() {
  const int side = 32767;
  std::FILE* file = std::fopen("HUGERLTL.TGA", "wb");
  if (file == nullptr) {
    std::perror("HUGERLTL.TGA");
    std::exit(1);
  }
  Header(file, side, side, kRunLength, kTopFirst);
  std::vector<std::uint8_t> packets;
  for (std::uint64_t left = std::uint64_t{side} * side; left > 0;) {
    const std::uint64_t count = std::min<std::uint64_t>(left, 128);
    packets.push_back(static_cast<std::uint8_t>(0x80 | (count - 1)));
    packets.push_back(kSolid);
    left -= count;
  }
  if (std::fwrite(packets.data(), 1, packets.size(), file) != packets.size() ||
      std::fclose(file) != 0) {
    std::perror("HUGERLTL.TGA");
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Noise();
  Shapes();
  Strip();
  if (argc > 1 && std::string(argv[1]) == "huge") {
    Huge();
    HugeRunLength();
  }
  return 0;
}
