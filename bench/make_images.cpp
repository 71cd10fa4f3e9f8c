// Writes the benchmark's images into the current folder, the same bytes on every run:
//
//   NOISE.TGA     2048 x 2048, every pixel solid or background with even odds (output-bound)
//   NOISERL.TGA   the same, run-length encoded (image type 11)
//   SHAPES.TGA    8192 x 8192, discs and bars on a background (scan-bound)
//   SHAPESTL.TGA  the same, stored top row first (image descriptor bit 5)
//   SHAPESRL.TGA  the same, run-length encoded and stored top row first
//   STRIP.TGA     32767 x 64, runs and gaps of random length (wide rows)
//
// and the PNG and netpbm workloads, each with the plain Targa file of its solid pixels:
//
//   PNGSHAPE.TGA  SHAPES as an 8-bit grey PNG (Targa: SHAPES.TGA)
//   PNGBARS.TGA   8192 x 8192 grey bars, 8-bit grey PNG (BARS.TGA)
//   PNGNOISE.TGA  2048 x 2048 RGBA noise, colours and alpha at random (NOISEP.TGA)
//   PNGILACE.TGA  SHAPES as an interlaced 8-bit grey PNG (SHAPES.TGA)
//   PNGILAC1.TGA  SHAPES as an interlaced 1-bit grey PNG (SHAPES.TGA)
//   PNGSHAP1.TGA  SHAPES as a 1-bit grey PNG, not interlaced (SHAPES.TGA)
//   PNGIL4K.TGA   the top left 4096 x 4096 of SHAPES as an interlaced 8-bit grey PNG (SHAPES4K.TGA)
//   PNGIL4K1.TGA  the same as an interlaced 1-bit grey PNG (SHAPES4K.TGA)
//   PNGTEXT1.TGA  4096 x 4096 lines of blocky letters, an interlaced 1-bit grey PNG (TEXT.TGA)
//   PBMSHAPE.TGA  SHAPES as a raw PBM file (SHAPES.TGA)
//   PGMSHAPE.TGA  SHAPES as a raw PGM file (SHAPES.TGA)
//   PPMNOISE.TGA  2048 x 2048 RGB noise, a raw PPM file (NOISEQ.TGA)
//   PNGHUGE.TGA   with "huge": 32767 x 32767 solid, a 1-bit grey PNG (HUGE.TGA)
//   NOISEHUG.TGA  with "huge": 32767 x 32767 noise, solid or not with even odds, a raw PBM file
//
// and the batch workloads, 16 pictures each for parallel runs into one include:
//
//   DISCS00.TGA to DISCS15.TGA   1500 x 1500, 300 discs each, 8-bit grey PNG (decoding-bound)
//   SPECK00.TGA to SPECK15.TGA   1500 x 1500 noise, plain Targa (output-bound)
//
// The PNG files are written with zlib, every row filtered by its difference to the row above.
//
// Usage: make_images [huge]   -- "huge" also writes HUGE.TGA, 32767 x 32767, as a sparse file of
// solid pixels: only the header is stored, the rest reads as zeros; and HUGERLTL.TGA, the same
// picture run-length encoded and stored top row first (16 MiB of repeat packets).
#include <unistd.h>
#include <zlib.h>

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

[[noreturn]] void Fail(const char* name) {
  std::perror(name);
  std::exit(1);
}

std::FILE* Create(const char* name) {
  std::FILE* file = std::fopen(name, "wb");
  if (file == nullptr) Fail(name);
  return file;
}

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
  std::FILE* file = Create(name);
  Header(file, width, height, type, descriptor);
  if (std::fwrite(pixels.data(), 1, pixels.size(), file) != pixels.size() ||
      std::fclose(file) != 0) {
    Fail(name);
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

// Gives the picture, for the PNG and PBM files of it.
std::vector<std::uint8_t> Shapes() {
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
  return pixels;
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
  std::FILE* file = Create("HUGE.TGA");
  Header(file, side, side);
  std::fflush(file);
  if (::ftruncate(fileno(file), 18 + static_cast<off_t>(side) * side) != 0 ||
      std::fclose(file) != 0) {
    Fail("HUGE.TGA");
  }
}

void HugeNoise() {
  const int side = 32767;
  std::FILE* pbm = Create("NOISEHUG.TGA");
  std::fprintf(pbm, "P4\n%d %d\n", side, side);
  Random random{3131};
  std::vector<std::uint64_t> row((side + 63) / 64);
  for (int y = 0; y < side; ++y) {
    for (std::uint64_t& word : row) word = random.Next();
    std::fwrite(row.data(), 1, (side + 7) / 8, pbm);
  }
  if (std::fclose(pbm) != 0) Fail("NOISEHUG.TGA");
}

void HugeRunLength() {
  const int side = 32767;
  std::vector<std::uint8_t> packets;
  for (std::uint64_t left = std::uint64_t{side} * side; left > 0;) {
    const std::uint64_t count = std::min<std::uint64_t>(left, 128);
    packets.push_back(static_cast<std::uint8_t>(0x80 | (count - 1)));
    packets.push_back(kSolid);
    left -= count;
  }
  Write("HUGERLTL.TGA", side, side, packets, kRunLength, kTopFirst);
}

// A PNG file of `height` rows of `rowBytes` bytes, each row (top row first) from `row`.
class PngFile {
 public:
  PngFile(const char* name, int width, int height, int depth, int colourType, bool interlaced)
      : name_(name), file_(Create(name)) {
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::fwrite(kSignature, 1, 8, file_);
    std::uint8_t ihdr[13] = {};
    Put32(ihdr, static_cast<std::uint32_t>(width));
    Put32(ihdr + 4, static_cast<std::uint32_t>(height));
    ihdr[8] = static_cast<std::uint8_t>(depth);
    ihdr[9] = static_cast<std::uint8_t>(colourType);
    ihdr[12] = interlaced ? 1 : 0;
    Chunk("IHDR", ihdr, sizeof ihdr);
    std::memset(&z_, 0, sizeof z_);
    if (deflateInit(&z_, 6) != Z_OK) Fail(name_);
  }

  // One row as stored, without its filter byte; `above` is the row before it in the same pass
  // (empty for the first).
  void Row(const std::vector<std::uint8_t>& row, const std::vector<std::uint8_t>& above) {
    filtered_.assign(1, 2);  // filter type Up
    for (std::size_t i = 0; i < row.size(); ++i) {
      filtered_.push_back(static_cast<std::uint8_t>(row[i] - (above.empty() ? 0 : above[i])));
    }
    Deflate(filtered_.data(), filtered_.size(), Z_NO_FLUSH);
  }

  void Close() {
    Deflate(nullptr, 0, Z_FINISH);
    deflateEnd(&z_);
    Chunk("IEND", nullptr, 0);
    if (std::fclose(file_) != 0) Fail(name_);
  }

 private:
  static void Put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = v >> 24, p[1] = v >> 16 & 0xff, p[2] = v >> 8 & 0xff, p[3] = v & 0xff;
  }
  void Chunk(const char* type, const std::uint8_t* data, std::size_t size) {
    std::uint8_t word[4];
    Put32(word, static_cast<std::uint32_t>(size));
    std::fwrite(word, 1, 4, file_);
    std::fwrite(type, 1, 4, file_);
    if (size > 0) std::fwrite(data, 1, size, file_);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    if (size > 0) crc = crc32(crc, data, static_cast<uInt>(size));
    Put32(word, static_cast<std::uint32_t>(crc));
    if (std::fwrite(word, 1, 4, file_) != 4) Fail(name_);
  }
  void Deflate(const std::uint8_t* data, std::size_t size, int flush) {
    z_.next_in = const_cast<Bytef*>(data);
    z_.avail_in = static_cast<uInt>(size);
    int result;
    do {
      z_.next_out = out_;
      z_.avail_out = sizeof out_;
      result = deflate(&z_, flush);
      const std::size_t made = sizeof out_ - z_.avail_out;
      if (made > 0) Chunk("IDAT", out_, made);
    } while (z_.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
  }

  const char* name_;
  std::FILE* file_;
  z_stream z_;
  std::vector<std::uint8_t> filtered_;
  std::uint8_t out_[1 << 16];
};

// A grey PNG of 8 or 1 bits of a bottom-row-first picture of 0 and 255, interlaced (Adam7) or
// not.
void GreyPng(const char* name, int width, int height, const std::vector<std::uint8_t>& pixels,
             bool interlaced, int depth = 8) {
  PngFile png(name, width, height, depth, 0, interlaced);
  static const int kX[7] = {0, 4, 0, 2, 0, 1, 0}, kDx[7] = {8, 8, 4, 4, 2, 2, 1};
  static const int kY[7] = {0, 0, 4, 0, 2, 0, 1}, kDy[7] = {8, 8, 8, 4, 4, 2, 2};
  for (int pass = 0; pass < (interlaced ? 7 : 1); ++pass) {
    const int x0 = interlaced ? kX[pass] : 0, dx = interlaced ? kDx[pass] : 1;
    const int y0 = interlaced ? kY[pass] : 0, dy = interlaced ? kDy[pass] : 1;
    if (x0 >= width) continue;
    std::vector<std::uint8_t> above, row;
    for (int y = y0; y < height; y += dy) {
      row.clear();
      const std::size_t stored = static_cast<std::size_t>(height - 1 - y) * width;
      for (int x = x0, k = 0; x < width; x += dx, ++k) {
        const std::uint8_t value = pixels[stored + x];
        if (depth == 8) {
          row.push_back(value);
        } else {
          if (k % 8 == 0) row.push_back(0);
          if (value != kSolid) row.back() |= static_cast<std::uint8_t>(0x80 >> (k % 8));
        }
      }
      png.Row(row, above);
      above.swap(row);
    }
  }
  png.Close();
}

// `pixels`: the picture of SHAPES.TGA.
void PngShapes(const std::vector<std::uint8_t>& pixels) {
  const int side = 8192;
  GreyPng("PNGSHAPE.TGA", side, side, pixels, false);
  GreyPng("PNGILACE.TGA", side, side, pixels, true);
  GreyPng("PNGILAC1.TGA", side, side, pixels, true, 1);
  GreyPng("PNGSHAP1.TGA", side, side, pixels, false, 1);
  // The top left quarter: the last 4096 of the bottom-row-first rows, their first 4096 columns.
  const int quarter = side / 2;
  std::vector<std::uint8_t> corner;
  for (int y = quarter; y < side; ++y) {
    const auto row = pixels.begin() + static_cast<std::ptrdiff_t>(y) * side;
    corner.insert(corner.end(), row, row + quarter);
  }
  Write("SHAPES4K.TGA", quarter, quarter, corner);
  GreyPng("PNGIL4K.TGA", quarter, quarter, corner, true);
  GreyPng("PNGIL4K1.TGA", quarter, quarter, corner, true, 1);
  // Raw PBM: 1 is black (solid), the top row first, rows padded to whole bytes.
  std::FILE* pbm = Create("PBMSHAPE.TGA");
  std::fprintf(pbm, "P4\n%d %d\n", side, side);
  std::vector<std::uint8_t> row(side / 8);
  for (int y = side - 1; y >= 0; --y) {
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < side; ++x) {
      if (pixels[static_cast<std::size_t>(y) * side + x] == kSolid) row[x / 8] |= 0x80 >> (x % 8);
    }
    std::fwrite(row.data(), 1, row.size(), pbm);
  }
  if (std::fclose(pbm) != 0) Fail("PBMSHAPE.TGA");
  // Raw PGM: the grey values themselves, the top row first.
  std::FILE* pgm = Create("PGMSHAPE.TGA");
  std::fprintf(pgm, "P5\n%d %d\n255\n", side, side);
  for (int y = side - 1; y >= 0; --y) {
    std::fwrite(pixels.data() + static_cast<std::size_t>(y) * side, 1, side, pgm);
  }
  if (std::fclose(pgm) != 0) Fail("PGMSHAPE.TGA");
}

// RGB noise as a raw PPM file; a pixel is solid when darker than half.
void PpmNoise() {
  const int side = 2048;
  std::vector<std::uint8_t> solid(static_cast<std::size_t>(side) * side);
  std::FILE* ppm = Create("PPMNOISE.TGA");
  std::fprintf(ppm, "P6\n%d %d\n255\n", side, side);
  Random random{4343};
  std::vector<std::uint8_t> row(3 * side);
  for (int y = side - 1; y >= 0; --y) {
    for (int x = 0; x < side; ++x) {
      const std::uint64_t v = random.Next();
      const int r = v >> 8 & 0xff, g = v >> 16 & 0xff, b = v >> 24 & 0xff;
      row[3 * x] = r, row[3 * x + 1] = g, row[3 * x + 2] = b;
      const bool dark = 2 * (299 * r + 587 * g + 114 * b) < 1000 * 255;
      solid[static_cast<std::size_t>(y) * side + x] = dark ? kSolid : kBackground;
    }
    std::fwrite(row.data(), 1, row.size(), ppm);
  }
  if (std::fclose(ppm) != 0) Fail("PPMNOISE.TGA");
  Write("NOISEQ.TGA", side, side, solid);
}

void PngBars() {
  const int side = 8192;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side) * side);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const bool bar = (x / 24 + y / 512) % 3 == 0;
      pixels[static_cast<std::size_t>(y) * side + x] = bar ? kSolid : kBackground;
    }
  }
  Write("BARS.TGA", side, side, pixels);
  GreyPng("PNGBARS.TGA", side, side, pixels, false);
}

// Lines of letters as a page of small print might scan: cells of 20 x 36 pixels, each a 5 x 7
// pattern of 3 x 4 blocks (strokes), a space now and then, 44 pixels between the lines.
void PngText() {
  const int side = 4096;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side) * side, kBackground);
  Random random{2718};
  for (int top = 16; top + 36 <= side; top += 44) {
    for (int left = 16; left + 20 <= side; left += 20) {
      if (random.Below(6) == 0) continue;
      const std::uint64_t pattern = random.Next();
      for (int r = 0; r < 7; ++r) {
        for (int col = 0; col < 5; ++col) {
          if ((pattern >> (5 * r + col) & 1) == 0) continue;
          for (int y = top + 4 * r; y < top + 4 * r + 4; ++y) {
            for (int x = left + 3 * col; x < left + 3 * col + 3; ++x) {
              // Bottom row first: picture row y from the top is stored row side - 1 - y.
              pixels[static_cast<std::size_t>(side - 1 - y) * side + x] = kSolid;
            }
          }
        }
      }
    }
  }
  Write("TEXT.TGA", side, side, pixels);
  GreyPng("PNGTEXT1.TGA", side, side, pixels, true, 1);
}

// RGBA noise; a pixel is solid when at least half opaque and darker than half.
void PngNoise() {
  const int side = 2048;
  std::vector<std::uint8_t> solid(static_cast<std::size_t>(side) * side);
  PngFile png("PNGNOISE.TGA", side, side, 8, 6, false);
  Random random{4242};
  std::vector<std::uint8_t> above, row(4 * side);
  for (int y = side - 1; y >= 0; --y) {
    for (int x = 0; x < side; ++x) {
      const std::uint64_t v = random.Next();
      const int r = v >> 8 & 0xff, g = v >> 16 & 0xff, b = v >> 24 & 0xff, a = v >> 32 & 0xff;
      row[4 * x] = r, row[4 * x + 1] = g, row[4 * x + 2] = b, row[4 * x + 3] = a;
      const bool dark = 2 * (299 * r + 587 * g + 114 * b) < 1000 * 255;
      solid[static_cast<std::size_t>(y) * side + x] = 2 * a >= 255 && dark ? kSolid : kBackground;
    }
    png.Row(row, above);
    above = row;
  }
  png.Close();
  Write("NOISEP.TGA", side, side, solid);
}

// 32767 x 32767 black: a 1-bit grey PNG of the picture of HUGE.TGA.
void PngHuge() {
  const int side = 32767;
  PngFile png("PNGHUGE.TGA", side, side, 1, 0, false);
  const std::vector<std::uint8_t> row((side + 7) / 8, 0);
  std::vector<std::uint8_t> above;
  for (int y = 0; y < side; ++y) {
    png.Row(row, above);
    above = row;
  }
  png.Close();
}

}  // namespace

// Sixteen pictures of discs as PNG files and sixteen of noise as Targa files, different each.
void Batch() {
  const int side = 1500;
  for (int n = 0; n < 16; ++n) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side) * side, kBackground);
    Random random{0x51ed270b27ull + static_cast<std::uint64_t>(n)};
    for (int disc = 0; disc < 300; ++disc) {
      const int cx = random.Below(side), cy = random.Below(side), r = 5 + random.Below(55);
      for (int y = std::max(0, cy - r); y <= std::min(side - 1, cy + r); ++y) {
        for (int x = std::max(0, cx - r); x <= std::min(side - 1, cx + r); ++x) {
          if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) {
            pixels[static_cast<std::size_t>(y) * side + x] = kSolid;
          }
        }
      }
    }
    char name[16];
    std::snprintf(name, sizeof name, "DISCS%02d.TGA", n);
    GreyPng(name, side, side, pixels, false);
    for (std::size_t i = 0; i < pixels.size(); i += 64) {
      const std::uint64_t bits = random.Next();
      for (std::size_t b = 0; b < 64 && i + b < pixels.size(); ++b) {
        pixels[i + b] = (bits >> b) & 1 ? kSolid : kBackground;
      }
    }
    std::snprintf(name, sizeof name, "SPECK%02d.TGA", n);
    Write(name, side, side, pixels);
  }
}

int main(int argc, char** argv) {
  Noise();
  const std::vector<std::uint8_t> shapes = Shapes();
  Strip();
  PngShapes(shapes);
  PngBars();
  PngNoise();
  PpmNoise();
  PngText();
  Batch();
  if (argc > 1 && std::string(argv[1]) == "huge") {
    Huge();
    HugeRunLength();
    PngHuge();
    HugeNoise();
  }
  return 0;
}
