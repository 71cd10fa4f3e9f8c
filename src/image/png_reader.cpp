#include "image/png_reader.h"

#include <spng.h>

#include <cstring>
#include <memory>
#include <vector>

#include "image/solid_bits.h"
#include "image/solid_rule.h"

namespace kubify {

namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Stored ancillary chunks (text, profiles) take at most this much memory; more is refused.
constexpr std::size_t kChunkCache = std::size_t{1} << 20;

struct Stream {
  InputFile* file;
  std::int64_t offset;
  bool cut = false;  // a read met the end of the file
};

int ReadStream(spng_ctx*, void* user, void* bytes, std::size_t length) {
  auto* stream = static_cast<Stream*>(user);
  const std::size_t got =
      stream->file->ReadAt(stream->offset, static_cast<unsigned char*>(bytes), length);
  stream->offset += static_cast<std::int64_t>(got);
  if (got == length) return 0;
  stream->cut = true;
  return SPNG_IO_EOF;
}

struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// Adam7: the first row and column of each pass, and the steps between its rows and columns.
constexpr int kPassColumn[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr int kPassColumnStep[7] = {8, 8, 4, 4, 2, 2, 1};

// The picture's colours as the solid rule needs them.
struct Colours {
  int type;   // SPNG_COLOR_TYPE_*
  int depth;  // bits per sample
  std::uint32_t max;
  bool hasKey = false;  // a grey or RGB tRNS value
  std::uint32_t key[3] = {};
  int paletteSize = 0;
  // Solid by sample value, for grey of up to 8 bits and for palette indexes.
  bool byValue[256] = {};
};

std::uint32_t Sample(const unsigned char* row, std::int64_t index, int depth) {
  switch (depth) {
    case 8:
      return row[index];
    case 16: {
      std::uint16_t value;
      std::memcpy(&value, row + 2 * index, 2);  // host order
      return value;
    }
    default: {
      const std::int64_t bit = index * depth;
      const int shift = 8 - depth - static_cast<int>(bit % 8);
      return (row[bit / 8] >> shift) & ((1u << depth) - 1);
    }
  }
}

// Whether the pixel in column `x` (0-based) of a decoded row is solid.
bool SolidAt(const Colours& c, const unsigned char* row, std::int64_t x, bool invert) {
  const int d = c.depth;
  switch (c.type) {
    case SPNG_COLOR_TYPE_GRAYSCALE:
    case SPNG_COLOR_TYPE_INDEXED: {
      const std::uint32_t v = Sample(row, x, d);
      if (d <= 8) return c.byValue[v];
      const std::uint32_t alpha = c.hasKey && v == c.key[0] ? 0 : c.max;
      return SolidPixel(alpha, 1000 * std::uint64_t{v}, c.max, invert);
    }
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: {
      const std::uint32_t v = Sample(row, 2 * x, d);
      return SolidPixel(Sample(row, 2 * x + 1, d), 1000 * std::uint64_t{v}, c.max, invert);
    }
    case SPNG_COLOR_TYPE_TRUECOLOR: {
      const std::uint32_t r = Sample(row, 3 * x, d);
      const std::uint32_t g = Sample(row, 3 * x + 1, d);
      const std::uint32_t b = Sample(row, 3 * x + 2, d);
      const bool keyed = c.hasKey && r == c.key[0] && g == c.key[1] && b == c.key[2];
      return SolidPixel(keyed ? 0 : c.max, Luma(r, g, b), c.max, invert);
    }
    default: {  // RGBA
      const std::uint32_t r = Sample(row, 4 * x, d);
      const std::uint32_t g = Sample(row, 4 * x + 1, d);
      const std::uint32_t b = Sample(row, 4 * x + 2, d);
      return SolidPixel(Sample(row, 4 * x + 3, d), Luma(r, g, b), c.max, invert);
    }
  }
}

DecodedImage Damaged(int error) { return Refused(ImageRefusal::kDamaged, spng_strerror(error)); }

}  // namespace

bool HasPngSignature(const unsigned char* bytes, std::size_t count) {
  return count >= sizeof kSignature && std::memcmp(bytes, kSignature, sizeof kSignature) == 0;
}

DecodedImage DecodePng(InputFile& file, bool invert) {
  std::unique_ptr<spng_ctx, ContextFree> owner(spng_ctx_new(0));
  spng_ctx* ctx = owner.get();
  Stream stream{&file, 0};
  spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_ERROR);
  spng_set_chunk_limits(ctx, kChunkCache, kChunkCache);
  if (int error = spng_set_png_stream(ctx, ReadStream, &stream)) return Damaged(error);

  spng_ihdr ihdr;
  if (int error = spng_get_ihdr(ctx, &ihdr)) return Damaged(error);
  if (ihdr.width > kMaxSide || ihdr.height > kMaxSide) return TooLarge(ihdr.width, ihdr.height);

  Colours c;
  c.type = ihdr.color_type;
  c.depth = ihdr.bit_depth;
  c.max = c.type == SPNG_COLOR_TYPE_INDEXED ? 255 : (1u << c.depth) - 1;
  spng_trns trns;
  const int trnsError = spng_get_trns(ctx, &trns);
  if (trnsError != 0 && trnsError != SPNG_ECHUNKAVAIL) return Damaged(trnsError);
  const bool hasTrns = trnsError == 0;
  if (c.type == SPNG_COLOR_TYPE_INDEXED) {
    spng_plte plte;
    if (int error = spng_get_plte(ctx, &plte)) return Damaged(error);
    c.paletteSize = static_cast<int>(plte.n_entries);
    for (int i = 0; i < c.paletteSize; ++i) {
      const spng_plte_entry& e = plte.entries[i];
      const std::uint32_t alpha = hasTrns && static_cast<std::uint32_t>(i) < trns.n_type3_entries
                                      ? trns.type3_alpha[i]
                                      : 255;
      c.byValue[i] = SolidPixel(alpha, Luma(e.red, e.green, e.blue), 255, invert);
    }
  } else if (hasTrns) {
    c.hasKey = true;
    if (c.type == SPNG_COLOR_TYPE_GRAYSCALE) {
      c.key[0] = trns.gray;
    } else {
      c.key[0] = trns.red;
      c.key[1] = trns.green;
      c.key[2] = trns.blue;
    }
  }
  // libspng hands out the passes of an interlaced picture in their columns only for whole
  // bytes: pixels of fewer bits come widened to 8 bits (an exact scaling, which the solid rule
  // does not notice), palette colours as RGBA.
  const bool interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
  int format = SPNG_FMT_PNG;
  int flags = SPNG_DECODE_PROGRESSIVE;
  if (interlaced && c.depth < 8) {
    if (c.type == SPNG_COLOR_TYPE_INDEXED) {
      format = SPNG_FMT_RGBA8;
      flags |= SPNG_DECODE_TRNS;
      c.type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    } else {
      format = SPNG_FMT_G8;
      c.key[0] *= 255 / c.max;
    }
    c.depth = 8;
    c.max = 255;
  }
  if (c.type == SPNG_COLOR_TYPE_GRAYSCALE && c.depth <= 8) {
    for (std::uint32_t v = 0; v <= c.max; ++v) {
      const std::uint32_t alpha = c.hasKey && v == c.key[0] ? 0 : c.max;
      c.byValue[v] = SolidPixel(alpha, 1000 * v, c.max, invert);
    }
  }

  std::size_t imageSize = 0;
  if (int error = spng_decoded_image_size(ctx, format, &imageSize)) return Damaged(error);
  const std::size_t rowSize = imageSize / ihdr.height;
  if (int error = spng_decode_image(ctx, nullptr, 0, format, flags)) {
    return Damaged(error);
  }

  const std::int64_t width = ihdr.width;
  auto bits = std::make_unique<SolidBits>(width, std::int64_t{ihdr.height});
  std::vector<unsigned char> row(rowSize);
  std::vector<std::uint64_t> rowBits(static_cast<std::size_t>(bits->RowWords()));
  for (;;) {
    spng_row_info info;
    int error = spng_get_row_info(ctx, &info);
    if (error == 0) error = spng_decode_row(ctx, row.data(), row.size());
    if (error != 0 && error != SPNG_EOI) return Damaged(error);
    const std::int64_t first = interlaced ? kPassColumn[info.pass] : 0;
    const std::int64_t step = interlaced ? kPassColumnStep[info.pass] : 1;
    std::fill(rowBits.begin(), rowBits.end(), 0);
    for (std::int64_t x = first; x < width; x += step) {
      if (c.type == SPNG_COLOR_TYPE_INDEXED &&
          static_cast<int>(Sample(row.data(), x, c.depth)) >= c.paletteSize) {
        return Damaged(SPNG_EPLTE_IDX);
      }
      if (SolidAt(c, row.data(), x, invert)) rowBits[x / 64] |= std::uint64_t{1} << (x % 64);
    }
    bits->AddToRow(info.row_num, rowBits.data());
    if (error == SPNG_EOI) break;
  }
  // The chunks after the image data, up to IEND: a file that ends before it is damaged.
  if (int error = spng_decode_chunks(ctx)) return Damaged(error);
  // libspng lets the file end inside IEND's checksum.
  if (stream.cut) return Damaged(SPNG_IO_EOF);
  bits->Finish();
  return DecodedImage{std::move(bits), ImageRefusal::kNone, {}};
}

}  // namespace kubify
