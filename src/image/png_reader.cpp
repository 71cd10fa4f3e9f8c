#include "image/png_reader.h"

#include <spng.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "image/packed_rows.h"
#include "image/solid_bits.h"
#include "image/solid_rule.h"

namespace kubify {

namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Ancillary chunks (text, XMP, profiles) that libspng keeps take at most this much of the file
// between them; a chunk beyond that is skipped, as it is no part of the picture. What their
// decompression makes counts against libspng's own cache limit, which refuses a zTXt or iCCP bomb.
constexpr std::size_t kAncillaryBudget = std::size_t{1} << 20;
constexpr std::size_t kChunkCache = 2 * kAncillaryBudget;

std::uint32_t BigEndian32(const unsigned char* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | bytes[3];
}

// The file as libspng reads it: every byte in order, but for the ancillary chunks beyond the
// budget, which it never sees.
struct Stream {
  InputFile* file;
  std::int64_t offset;
  bool cut = false;  // a read met the end of the file
  // A failed read, kept while libspng is in the way: no exception may pass through its frames.
  std::optional<FatalFailure> failure = std::nullopt;
  std::int64_t chunkLeft = 8;  // bytes before the next chunk header (the signature first)
  std::int64_t budget = kAncillaryBudget;
};

// Reads up to `length` bytes at the stream's offset; false once the file gave fewer.
bool ReadOn(Stream& stream, unsigned char* bytes, std::size_t length) {
  const std::size_t got = stream.file->ReadAt(stream.offset, bytes, length);
  stream.offset += static_cast<std::int64_t>(got);
  stream.chunkLeft -= static_cast<std::int64_t>(got);
  return got == length;
}

int ReadStream(spng_ctx*, void* user, void* bytes, std::size_t length) {
  auto* stream = static_cast<Stream*>(user);
  if (stream->failure) return SPNG_IO_ERROR;
  auto* into = static_cast<unsigned char*>(bytes);
  try {
    while (length > 0) {
      if (stream->chunkLeft == 0) {
        unsigned char head[8];
        if (stream->file->ReadAt(stream->offset, head, sizeof head) == sizeof head) {
          const std::int64_t size = BigEndian32(head);
          // Lower case first: ancillary. tRNS is part of the picture.
          const bool ancillary = (head[4] & 0x20) != 0 && std::memcmp(head + 4, "tRNS", 4) != 0;
          if (ancillary && size > stream->budget && size <= 0x7fffffff) {
            stream->offset += 12 + size;
            continue;
          }
          if (ancillary) stream->budget -= size;
          stream->chunkLeft = 12 + size;
        } else {
          stream->chunkLeft = std::numeric_limits<std::int64_t>::max();  // cut: libspng says so
        }
      }
      const std::size_t part =
          static_cast<std::size_t>(std::min<std::int64_t>(stream->chunkLeft, length));
      if (!ReadOn(*stream, into, part)) {
        stream->cut = true;
        return SPNG_IO_EOF;
      }
      into += part;
      length -= part;
    }
  } catch (const FatalFailure& failure) {
    stream->failure = failure;
    return SPNG_IO_ERROR;
  }
  return 0;
}

// Whether the IHDR chunk's checksum is right: libspng checks it only when the data are decoded,
// after the sides were judged.
bool HeaderChecksumRight(InputFile& file) {
  unsigned char chunk[33];
  if (file.ReadAt(0, chunk, sizeof chunk) != sizeof chunk) return false;
  std::uint32_t crc = 0xffffffff;
  for (std::size_t i = 12; i < 29; ++i) {
    crc ^= chunk[i];
    for (int k = 0; k < 8; ++k) crc = crc >> 1 ^ (0xedb88320 & (0 - (crc & 1)));
  }
  return ~crc == BigEndian32(chunk + 29);
}

struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// Adam7: the first column of each pass, and the step between its columns as a power of 2.
constexpr int kPassColumn[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr int kPassColumnShift[7] = {3, 3, 2, 2, 1, 1, 0};

// The low 64 >> kShift bits of `bits` spread 1 << kShift apart (bit k to bit k << kShift), by
// halving the distance between their halves, their quarters, ... at each step.
template <int kShift>
std::uint64_t Spread(std::uint64_t bits) {
  if constexpr (kShift == 1) {
    bits = (bits | bits << 16) & 0x0000ffff0000ffff;
    bits = (bits | bits << 8) & 0x00ff00ff00ff00ff;
    bits = (bits | bits << 4) & 0x0f0f0f0f0f0f0f0f;
    bits = (bits | bits << 2) & 0x3333333333333333;
    return (bits | bits << 1) & 0x5555555555555555;
  } else if constexpr (kShift == 2) {
    bits = (bits | bits << 24) & 0x000000ff000000ff;
    bits = (bits | bits << 12) & 0x000f000f000f000f;
    bits = (bits | bits << 6) & 0x0303030303030303;
    return (bits | bits << 3) & 0x1111111111111111;
  } else {
    bits = (bits | bits << 28) & 0x0000000f0000000f;
    bits = (bits | bits << 14) & 0x0003000300030003;
    return (bits | bits << 7) & 0x0101010101010101;
  }
}

// Writes the words of the row that hold columns first, first + step, ... (step 1 << kShift,
// `first` below it) from the solid bits of a pass's scanline of `count` pixels (`pass`, the first
// pixel's lowest): each word of the row takes the next 64 / step of them, spread.
template <int kShift>
void SpreadPass(const std::uint64_t* pass, std::int64_t count, int first, std::uint64_t* row) {
  constexpr int kPerWord = 64 >> kShift;
  constexpr std::uint64_t kMask = (std::uint64_t{1} << kPerWord) - 1;
  for (std::int64_t w = 0; w * kPerWord < count; ++w) {
    const std::int64_t at = w * kPerWord;
    row[w] = Spread<kShift>(pass[at / 64] >> (at % 64) & kMask) << first;
  }
}

// The picture's colours as the solid rule needs them.
struct Colours {
  int type;   // SPNG_COLOR_TYPE_*
  int depth;  // bits per sample
  std::uint32_t max;
  bool hasKey = false;  // a grey or RGB tRNS value
  std::uint32_t key[3] = {};
  // By sample value, for grey of up to 8 bits and for palette indexes: kSolid, 0, or kBadIndex
  // for an index beyond the palette.
  std::uint8_t byValue[256] = {};
  // By byte of samples of fewer than 8 bits: their pixels' solid bits, the first pixel's lowest,
  // and whether one of them is beyond the palette.
  std::uint8_t byteBits[256] = {};
  bool byteBad[256] = {};
  // Grey of 8 bits whose byValue is the sample's top bit (clear for solid, set when inverted),
  // the tRNS value aside: then rows are packed sixteen pixels at a time.
  bool topBitDecides = false;
  SolidRule rule;
};

constexpr std::uint8_t kSolid = 1;
constexpr std::uint8_t kBadIndex = 2;

template <int kDepth>
std::uint32_t Sample(const unsigned char* row, std::int64_t index) {
  if constexpr (kDepth == 8) {
    return row[index];
  } else if constexpr (kDepth == 16) {
    std::uint16_t value;
    std::memcpy(&value, row + 2 * index, 2);  // host order
    return value;
  } else {
    const std::int64_t bit = index * kDepth;
    const int shift = 8 - kDepth - static_cast<int>(bit % 8);
    return (row[bit / 8] >> shift) & ((1u << kDepth) - 1);
  }
}

// The value class of the pixel in column `x` (0-based) of a decoded row: kSolid when solid,
// kBadIndex for a palette index beyond the palette.
template <int kType, int kDepth>
std::uint8_t PixelClass(const Colours& c, const unsigned char* row, std::int64_t x) {
  const auto s = [&](std::int64_t i) { return Sample<kDepth>(row, i); };
  if constexpr (kType == SPNG_COLOR_TYPE_GRAYSCALE || kType == SPNG_COLOR_TYPE_INDEXED) {
    const std::uint32_t v = s(x);
    if constexpr (kDepth <= 8) {
      return c.byValue[v];
    } else {
      const std::uint32_t alpha = c.hasKey && v == c.key[0] ? 0 : c.max;
      return c.rule.Grey(alpha, v, c.max);
    }
  } else if constexpr (kType == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA) {
    return c.rule.Grey(s(2 * x + 1), s(2 * x), c.max);
  } else if constexpr (kType == SPNG_COLOR_TYPE_TRUECOLOR) {
    const std::uint32_t r = s(3 * x), g = s(3 * x + 1), b = s(3 * x + 2);
    const bool keyed = c.hasKey && r == c.key[0] && g == c.key[1] && b == c.key[2];
    return c.rule.Pixel(keyed ? 0 : c.max, r, g, b, c.max);
  } else {
    const std::uint32_t r = s(4 * x), g = s(4 * x + 1), b = s(4 * x + 2);
    return c.rule.Pixel(s(4 * x + 3), r, g, b, c.max);
  }
}

// Sets the solid bits of the first `width` pixels of `row`. False when a palette index is beyond
// the palette.
template <int kType, int kDepth>
bool PackRow(const Colours& c, const unsigned char* row, std::int64_t width, bool invert,
             std::uint64_t* bits) {
  std::uint8_t seen = 0;
  std::int64_t x = 0;
  constexpr bool kByValue =
      (kType == SPNG_COLOR_TYPE_GRAYSCALE || kType == SPNG_COLOR_TYPE_INDEXED) && kDepth <= 8;
  if constexpr (kByValue && kDepth < 8) {
    // Whole bytes of samples at once.
    constexpr int kPerByte = 8 / kDepth;
    bool bad = false;
    const std::int64_t bytes = width / kPerByte;
    if constexpr (kDepth == 1) {
      // Eight bytes at once where one value is solid and the other not, both in the palette.
      const std::uint8_t zero = c.byValue[0], one = c.byValue[1];
      if ((zero | one) == kSolid && zero != one) {
        PackTopBitFirst(bits, row, width, zero == kSolid);
        return true;
      }
    }
    for (std::int64_t i = 0; i < bytes; ++i) {
      bad |= c.byteBad[row[i]];
      const std::int64_t at = i * kPerByte;
      bits[at / 64] |= std::uint64_t{c.byteBits[row[i]]} << (at % 64);
    }
    if (bad) return false;
    x = bytes * kPerByte;
  } else if constexpr (kByValue) {
#ifdef __SSE2__
    if (kType == SPNG_COLOR_TYPE_GRAYSCALE && c.topBitDecides) {
      const __m128i key = _mm_set1_epi8(static_cast<char>(c.key[0]));
      const int flip = invert ? 0 : 0xffff;
      const std::int64_t whole = width / 16 * 16;
      for (std::int64_t i = 0; i < whole; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        int solid = (_mm_movemask_epi8(v) ^ flip) & 0xffff;
        if (c.hasKey) solid &= ~_mm_movemask_epi8(_mm_cmpeq_epi8(v, key));
        bits[i / 64] |= static_cast<std::uint64_t>(solid) << (i % 64);
      }
      x = whole;  // the rest one by one, below
    } else
#endif
    {
      for (std::int64_t j = 0; j * 64 < width; ++j) {
        const std::int64_t end = std::min<std::int64_t>(64, width - j * 64);
        const unsigned char* p = row + j * 64;
        std::uint64_t word = 0;
        for (std::int64_t k = 0; k < end; ++k) {
          const std::uint8_t v = c.byValue[p[k]];
          seen |= v;
          word |= static_cast<std::uint64_t>(v & kSolid) << k;
        }
        bits[j] = word;
      }
      return (seen & kBadIndex) == 0;
    }
  }
  // The rest pixel by pixel, each word's bits gathered before they are stored.
  while (x < width) {
    const std::int64_t end = std::min(width, (x / 64 + 1) * 64);
    std::uint64_t word = 0;
    for (; x < end; ++x) {
      const std::uint8_t v = PixelClass<kType, kDepth>(c, row, x);
      seen |= v;
      word |= static_cast<std::uint64_t>(v & kSolid) << (x % 64);
    }
    bits[(end - 1) / 64] |= word;
  }
  return (seen & kBadIndex) == 0;
}

using RowPacker = bool (*)(const Colours&, const unsigned char*, std::int64_t, bool,
                           std::uint64_t*);

template <int kType>
RowPacker PackerOfDepth(int depth) {
  switch (depth) {
    case 1:
      return PackRow<kType, 1>;
    case 2:
      return PackRow<kType, 2>;
    case 4:
      return PackRow<kType, 4>;
    case 8:
      return PackRow<kType, 8>;
    default:
      return PackRow<kType, 16>;
  }
}

RowPacker PackerFor(int type, int depth) {
  switch (type) {
    case SPNG_COLOR_TYPE_GRAYSCALE:
      return PackerOfDepth<SPNG_COLOR_TYPE_GRAYSCALE>(depth);
    case SPNG_COLOR_TYPE_INDEXED:
      return depth == 16 ? nullptr : PackerOfDepth<SPNG_COLOR_TYPE_INDEXED>(depth);
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
      return depth == 16 ? PackRow<SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 16>
                         : PackRow<SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 8>;
    case SPNG_COLOR_TYPE_TRUECOLOR:
      return depth == 16 ? PackRow<SPNG_COLOR_TYPE_TRUECOLOR, 16>
                         : PackRow<SPNG_COLOR_TYPE_TRUECOLOR, 8>;
    default:
      return depth == 16 ? PackRow<SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16>
                         : PackRow<SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8>;
  }
}

// The byte tables of samples of fewer than 8 bits, from byValue.
void FillByteTables(Colours& c) {
  if (c.depth >= 8) return;
  const int perByte = 8 / c.depth;
  for (int b = 0; b < 256; ++b) {
    std::uint8_t bits = 0;
    bool bad = false;
    for (int k = 0; k < perByte; ++k) {
      const int v = b >> (8 - c.depth * (k + 1)) & ((1 << c.depth) - 1);
      bits |= static_cast<std::uint8_t>((c.byValue[v] & kSolid) << k);
      bad |= (c.byValue[v] & kBadIndex) != 0;
    }
    c.byteBits[b] = bits;
    c.byteBad[b] = bad;
  }
}

OpenedImage Damaged(int error) {
  return Refused(ImageRefusal::Kind::kDamaged, spng_strerror(error));
}

}  // namespace

bool HasPngSignature(const std::uint8_t* bytes, std::size_t count) {
  return count >= sizeof kSignature && std::memcmp(bytes, kSignature, sizeof kSignature) == 0;
}

namespace {

OpenedImage Decode(Stream& stream, const SolidRule& rule) {
  const bool invert = rule.invert;
  std::unique_ptr<spng_ctx, ContextFree> owner(spng_ctx_new(0));
  spng_ctx* ctx = owner.get();
  spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_ERROR);
  spng_set_chunk_limits(ctx, kChunkCache, kChunkCache);
  if (int error = spng_set_png_stream(ctx, ReadStream, &stream)) return Damaged(error);

  spng_ihdr ihdr;
  if (int error = spng_get_ihdr(ctx, &ihdr)) return Damaged(error);
  if (ihdr.width > kMaxSide || ihdr.height > kMaxSide) {
    if (!HeaderChecksumRight(*stream.file)) return Damaged(SPNG_ECHUNK_CRC);
    return TooLarge(ihdr.width, ihdr.height);
  }

  Colours c;
  c.rule = rule;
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
    std::fill(std::begin(c.byValue), std::end(c.byValue), kBadIndex);
    for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
      const spng_plte_entry& e = plte.entries[i];
      const std::uint32_t alpha = hasTrns && i < trns.n_type3_entries ? trns.type3_alpha[i] : 255;
      c.byValue[i] = rule.Pixel(alpha, e.red, e.green, e.blue, 255) ? kSolid : 0;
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
  if (c.type == SPNG_COLOR_TYPE_GRAYSCALE && c.depth <= 8) {
    for (std::uint32_t v = 0; v <= c.max; ++v) {
      const std::uint32_t alpha = c.hasKey && v == c.key[0] ? 0 : c.max;
      c.byValue[v] = rule.Grey(alpha, v, c.max) ? kSolid : 0;
    }
    // The solid rule puts the line between 127 and 128; checked here, so that the fast path
    // cannot part from the rule.
    c.topBitDecides = c.depth == 8;
    for (std::uint32_t v = 0; v < 256 && c.topBitDecides; ++v) {
      const bool solid = !(c.hasKey && v == c.key[0]) && (v < 128) != invert;
      c.topBitDecides = c.byValue[v] == (solid ? kSolid : 0);
    }
  }
  FillByteTables(c);
  const RowPacker pack = PackerFor(c.type, c.depth);
  if (pack == nullptr) return Damaged(SPNG_EBIT_DEPTH);

  std::size_t imageSize = 0;
  if (int error = spng_decoded_image_size(ctx, SPNG_FMT_PNG, &imageSize)) return Damaged(error);
  const std::size_t rowSize = imageSize / ihdr.height;
  if (int error = spng_decode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE)) {
    return Damaged(error);
  }

  const std::int64_t width = ihdr.width;
  // The bits share the memory with libspng's rows and this one: a few rows of up to 512 KiB.
  const std::int64_t memory = SolidBits::kMemoryLimit - 4 * static_cast<std::int64_t>(rowSize);
  const bool interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
  auto bits = std::make_unique<SolidBits>(
      width, std::int64_t{ihdr.height},
      interlaced ? SolidBits::RowOrder::kInterlaced : SolidBits::RowOrder::kInOrder, memory);
  std::vector<unsigned char> row(rowSize);
  std::vector<std::uint64_t> rowBits(static_cast<std::size_t>(bits->RowWords()));
  // An interlaced picture comes as its passes' own scanlines, their pixels side by side as in a
  // plain row (samples of fewer than 8 bits still packed): each is packed as a row would be, and
  // its bits then spread to the pass's columns. The last pass's scanlines are whole rows.
  std::vector<std::uint64_t> passBits(interlaced ? rowBits.size() : 0);
  for (;;) {
    spng_row_info info;
    int error = spng_get_row_info(ctx, &info);
    if (error == 0) error = spng_decode_scanline(ctx, row.data(), row.size());
    if (error != 0 && error != SPNG_EOI) return Damaged(error);
    std::fill(rowBits.begin(), rowBits.end(), 0);
    const int shift = interlaced ? kPassColumnShift[info.pass] : 0;
    if (shift == 0) {
      if (!pack(c, row.data(), width, invert, rowBits.data())) return Damaged(SPNG_EPLTE_IDX);
    } else {
      const int first = kPassColumn[info.pass];
      const std::int64_t count = (width - first + (1 << shift) - 1) >> shift;
      std::fill(passBits.begin(), passBits.end(), 0);
      if (!pack(c, row.data(), count, invert, passBits.data())) return Damaged(SPNG_EPLTE_IDX);
      const auto spread = shift == 1 ? SpreadPass<1> : shift == 2 ? SpreadPass<2> : SpreadPass<3>;
      spread(passBits.data(), count, first, rowBits.data());
    }
    bits->AddToRow(info.row_num, rowBits.data());
    if (error == SPNG_EOI) break;
  }
  // The chunks after the image data, up to IEND: a file that ends before it is damaged.
  if (int error = spng_decode_chunks(ctx)) return Damaged(error);
  // libspng lets the file end inside IEND's checksum.
  if (stream.cut) return Damaged(SPNG_IO_EOF);
  bits->Finish();
  return std::unique_ptr<RowSource>(std::move(bits));
}

}  // namespace

OpenedImage OpenPng(InputFile& file, const SolidRule& rule) {
  Stream stream{&file, 0};
  OpenedImage decoded = Decode(stream, rule);
  if (stream.failure) throw *stream.failure;
  return decoded;
}

}  // namespace kubify
