/*
 * Reads BMP pictures as rows of bits that tell which pixels are solid. OpenBmp checks the header
 * and gathers a Layout from it: size, row order, depth, channel masks or colour table, and where
 * the pixels start. PixelClasses applies the caller's rule to stored pixels with that Layout.
 * Uncompressed files go to PlainBmpRows, which reads each row when it is asked for; run-length
 * files go to DecodeRunLength, which decodes the picture whole, since its rows have no fixed place
 * in the file.
 */
#include "image/bmp_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "image/file_window.h"
#include "image/packed_rows.h"
#include "image/sample_rows.h"
#include "system/picture_signatures.h"

namespace kubify {

namespace {

std::uint32_t U16(const std::uint8_t* p) { return p[0] | p[1] << 8; }
// The top byte is made unsigned before its shift, since a byte of 128 or more moved up by 24 does
// not fit in an int.
std::uint32_t U32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6;

// One channel's mask: where its bits lie and their largest value.
struct Channel {
  int shift = 0;
  std::uint32_t max = 0;  // 0: the channel is absent

  // Moves the mask down until its lowest set bit is bit 0: 0x7c00 gives shift 10 and max 31. A
  // mask of 0 has to return first, as the loop would not end on it.
  static Channel Of(std::uint32_t mask) {
    Channel c;
    if (mask == 0) return c;
    while ((mask & 1) == 0) {
      mask >>= 1;
      ++c.shift;
    }
    c.max = mask;
    return c;
  }
  // The channel of `pixel` on 0 to 255: its bits repeated from the top (5 bits abcde become
  // abcdeabc), as the common decoders widen them.
  std::uint32_t Of255(std::uint32_t pixel) const {
    if (max == 0) return 0;
    const std::uint32_t value = pixel >> shift & max;
    const int bits = 32 - __builtin_clz(max);
    // Wider channels keep their top 8 bits: 1023 of 10 bits becomes 255.
    if (bits >= 8) return value >> (bits - 8);
    std::uint32_t wide = 0;
    int filled = 0;
    // The 5-bit value 16 (10000) is laid down twice as 1000010000, and the shift by 2 leaves
    // 10000100, or 132; 31 becomes 255.
    for (; filled < 8; filled += bits) wide = wide << bits | value;
    return wide >> (filled - 8);
  }
};

// What the header says.
struct Layout {
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool topRowFirst = false;
  int bits = 0;
  std::uint32_t compression = kRgb;
  std::int64_t dataOffset = 0;
  // Set just before uncompressed rows are read; it stays 0 for run-length data, whose rows vary in
  // size.
  std::int64_t rowBytes = 0;  // stored, with padding to 4 bytes
  Channel red, green, blue, alpha;
  std::vector<std::array<std::uint8_t, 3>> table;  // RGB of each colour-table entry
};

OpenedImage Damaged(const char* reason) { return Refused(ImageRefusal::Kind::kDamaged, reason); }

// The solid rule over a row's stored pixels: colour-table indexes through the table's classes,
// other pixels through their channels as RGB or RGBA samples.
class PixelClasses {
 public:
  // Keeps a reference to the layout, which must outlive this object. All 256 indexes are decided
  // here, so a stored byte cannot index past byIndex_ and the rule need not run again for each
  // indexed pixel.
  PixelClasses(const Layout& layout, const SolidRule& rule) : layout_(layout), rule_(rule) {
    for (std::size_t i = 0; i < 256; ++i) {
      // An index beyond the table is black, as viewers show it.
      const std::array<std::uint8_t, 3> c =
          i < layout.table.size() ? layout.table[i] : std::array<std::uint8_t, 3>{};
      byIndex_[i] = rule.Pixel(255, c[0], c[1], c[2], 255);
    }
  }

  // The solid bits of a row of stored pixels.
  void Pack(const std::uint8_t* p, std::uint64_t* into) const {
    const std::int64_t w = layout_.width;
    switch (layout_.bits) {
      case 1:
      case 2:
      case 4: {
        const int bits = layout_.bits;
        const int perByte = 8 / bits;
        PackBits(into, w, [&](std::int64_t x) {
          // The leftmost pixel is in the top bits of its byte: at 2 bits, x = 5 is in byte 1 with
          // shift 8 - 2 * 2 = 4.
          const int shift = 8 - bits * (1 + static_cast<int>(x % perByte));
          return byIndex_[p[x / perByte] >> shift & ((1 << bits) - 1)];
        });
        break;
      }
      case 8:
        PackBits(into, w, [&](std::int64_t x) { return byIndex_[p[x]]; });
        break;
      case 24:
        PackBits(into, w, [&](std::int64_t x) {
          const std::uint8_t* q = p + 3 * x;
          return rule_.Pixel(255, q[2], q[1], q[0], 255);
        });
        break;
      default: {
        const int bytes = layout_.bits / 8;
        PackBits(into, w, [&](std::int64_t x) {
          // The depth is 16 or 32 here, the others that OpenBmp lets through having their own
          // cases.
          const std::uint32_t v = bytes == 2 ? U16(p + 2 * x) : U32(p + 4 * x);
          // An absent alpha channel must mean opaque, but Of255 would give 0 for it.
          const std::uint32_t a = layout_.alpha.max != 0 ? layout_.alpha.Of255(v) : 255;
          return rule_.Pixel(a, layout_.red.Of255(v), layout_.green.Of255(v), layout_.blue.Of255(v),
                             255);
        });
      }
    }
  }
  bool IndexSolid(int index) const { return byIndex_[index]; }

 private:
  const Layout& layout_;
  SolidRule rule_;
  bool byIndex_[256];
};

// Uncompressed rows read in place: forwards through a file stored bottom row first, backwards
// through one stored top row first.
class PlainBmpRows final : public PackedRows {
 public:
  // The base takes its size before the parameter is moved from. classes_ refers to the member
  // layout_, not to the parameter, so layout_ must stay declared ahead of classes_ and window_.
  PlainBmpRows(InputFile& file, Layout layout, const SolidRule& rule)
      : PackedRows(layout.width, layout.height),
        layout_(std::move(layout)),
        classes_(layout_, rule),
        window_(file, FileWindow::SizeFor(FileWindow::WantedFor(layout_.rowBytes), layout_.rowBytes,
                                          file.Length())) {}

 private:
  void PackRow(std::int64_t row, std::uint64_t* into) override {
    // Row 1 is the bottom row. With a height of 10 it is stored row 0 in a file stored bottom
    // first and stored row 9 in one stored top first.
    const std::int64_t stored = layout_.topRowFirst ? Height() - row : row - 1;
    const std::int64_t first = layout_.dataOffset + stored * layout_.rowBytes;
    classes_.Pack(window_.Hold(first, first + layout_.rowBytes, layout_.topRowFirst), into);
  }

  Layout layout_;
  PixelClasses classes_;
  FileWindow window_;
};

// Run-length data, decoded whole: rows as stored, each packed once complete.
OpenedImage DecodeRunLength(InputFile& file, const Layout& layout, const SolidRule& rule) {
  const std::int64_t w = layout.width, h = layout.height;
  const PixelClasses classes(layout, rule);
  TopFirstPicture picture(w, h, {SampleLayout::kGrey, 1, false}, rule);
  // Pixels that the data skips keep index 0, which finishRow puts back for the next row.
  std::vector<std::uint8_t> indexes(static_cast<std::size_t>(w), 0);
  std::vector<std::uint64_t> bits(static_cast<std::size_t>(picture.RowWords()));
  const std::int64_t length = file.Length();
  FileWindow window(file, FileWindow::SizeFor(std::int64_t{1} << 16, 1, length));
  std::int64_t at = layout.dataOffset;
  const auto byte = [&](int* value) {
    if (at >= length) return false;
    std::int64_t held;
    *value = *window.From(at++, &held);
    return true;
  };
  std::int64_t y = 0, x = 0;  // stored row and column
  const auto finishRow = [&] {
    PackBits(bits.data(), w, [&](std::int64_t c) { return classes.IndexSolid(indexes[c]); });
    // The picture counts rows from the top: of 10 rows stored bottom first, stored row 0 is its
    // row 9.
    picture.AddBits(layout.topRowFirst ? y : h - 1 - y, bits.data());
    std::fill(indexes.begin(), indexes.end(), 0);
    ++y;
    x = 0;
  };
  const bool four = layout.compression == kRle4;
  const auto put = [&](int index) {
    // Pixels past the right edge are dropped, not wrapped: a full row still waits for its
    // end-of-line code or a move.
    if (x < w) indexes[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(index);
    ++x;
  };
  while (y < h) {
    int count, value;
    // Data comes in pairs: a count above 0 repeats the value, while a count of 0 makes the value a
    // code. Once h rows are finished, no end code is needed.
    if (!byte(&count) || !byte(&value)) return Damaged("BMP run-length data cut short");
    if (count > 0) {
      // A 4-bit value holds two indexes that take turns: count 5 with value 0x12 gives 1 2 1 2 1.
      for (int i = 0; i < count; ++i) put(four ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
    } else if (value == 0) {
      finishRow();
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      int dx, dy;
      if (!byte(&dx) || !byte(&dy)) return Damaged("BMP run-length data cut short");
      // A move finishes dy rows but keeps its column, which finishRow would set to 0. The test of
      // y keeps a large dy from adding rows past the picture's last.
      for (int i = 0; i < dy && y < h; ++i) {
        const std::int64_t keep = x;
        finishRow();
        x = keep;
      }
      x += dx;
    } else {
      int packed = 0;
      // Codes from 3 up are followed by that many indexes as they stand. At 4 bits they come two
      // to a byte, high half first, so a byte is read at each even i.
      for (int i = 0; i < value; ++i) {
        if (four) {
          if (i % 2 == 0 && !byte(&packed)) return Damaged("BMP run-length data cut short");
          put(i % 2 == 0 ? packed >> 4 : packed & 15);
        } else {
          if (!byte(&packed)) return Damaged("BMP run-length data cut short");
          put(packed);
        }
      }
      // These indexes are padded to an even number of bytes: 5 or 6 of 4 bits take 3 bytes and one
      // of padding, 8 take 4 and none.
      const int stored = four ? (value + 1) / 2 : value;
      if (stored % 2 != 0 && !byte(&packed)) return Damaged("BMP run-length data cut short");
    }
  }
  while (y < h) finishRow();
  return picture.Finish();
}

}  // namespace

bool HasBmpSignature(const std::uint8_t* bytes, std::size_t count) {
  const char* format = PictureFormat(bytes, count);
  // Depends on the exact wording that PictureFormat gives for this format.
  return format != nullptr && std::strcmp(format, "a BMP") == 0;
}

OpenedImage OpenBmp(InputFile& file, const SolidRule& rule) {
  // Room for the file header, the longest info header accepted and four masks after a shorter one.
  // What the file does not fill stays zero.
  std::uint8_t head[14 + 124 + 16] = {};
  const std::size_t got = file.ReadAt(0, head, sizeof head);
  const std::uint32_t headerSize = got >= 18 ? U32(head + 14) : 0;
  // The 12-byte header has unsigned 16-bit sides and no compression field, so its pictures are
  // taken as uncompressed and bottom row first.
  const bool core = headerSize == 12;
  if (!core && (headerSize < 40 || headerSize > 124)) return Damaged("BMP header of unknown size");
  if (got < 14 + headerSize) return Damaged("BMP header cut short");
  const std::uint8_t* h = head + 14;
  Layout layout;
  std::int64_t rawHeight;
  if (core) {
    layout.width = U16(h + 4);
    rawHeight = U16(h + 6);
    layout.bits = static_cast<int>(U16(h + 10));
  } else {
    layout.width = static_cast<std::int32_t>(U32(h + 4));
    rawHeight = static_cast<std::int32_t>(U32(h + 8));
    layout.bits = static_cast<int>(U16(h + 14));
    layout.compression = U32(h + 16);
  }
  layout.topRowFirst = rawHeight < 0;
  // rawHeight has 64 bits, so even the lowest 32-bit height can be negated.
  layout.height = rawHeight < 0 ? -rawHeight : rawHeight;
  layout.dataOffset = U32(head + 10);
  const int bits = layout.bits;
  if (layout.width < 0) return Damaged("BMP width below 0");
  if (layout.width > kMaxSide || layout.height > kMaxSide) {
    return TooLarge(layout.width, layout.height);
  }
  const std::uint32_t c = layout.compression;
  // Later steps lean on this list: the table size is a shift by the depth, and Pack treats a depth
  // without its own case as 16 or 32.
  const bool known = (c == kRgb && (bits == 1 || bits == 2 || bits == 4 || bits == 8 ||
                                    bits == 16 || bits == 24 || bits == 32)) ||
                     (c == kRle8 && bits == 8) || (c == kRle4 && bits == 4) ||
                     ((c == kBitfields || c == kAlphaBitfields) && (bits == 16 || bits == 32));
  if (!known) return Damaged("BMP compression or depth that is not read");
  if (c == kRle8 || c == kRle4) {
    if (layout.topRowFirst) return Damaged("BMP run-length data stored top row first");
  }

  // Masks: in the header from 52 bytes on, else after the info header.
  std::int64_t tableOffset = 14 + headerSize;
  if (bits == 16 || bits == 32) {
    std::uint32_t masks[4] = {};
    if (c == kRgb) {
      // Without masks in the file, 16 bits are read as 5 each and 32 bits as 8 each. The alpha
      // mask stays 0, so these pixels are opaque.
      masks[0] = bits == 16 ? 0x7c00 : 0xff0000;
      masks[1] = bits == 16 ? 0x03e0 : 0x00ff00;
      masks[2] = bits == 16 ? 0x001f : 0x0000ff;
    } else {
      const std::size_t count = c == kAlphaBitfields ? 4 : 3;
      // The masks start 40 bytes in either way: inside a longer header, or just after one of 40
      // bytes, where they push the earliest place for pixel data 12 or 16 bytes on.
      const std::uint8_t* m = h + 40;
      if (headerSize == 40) {
        if (got < 14 + 40 + 4 * count) return Damaged("BMP header cut short");
        tableOffset += static_cast<std::int64_t>(4 * count);
      }
      for (std::size_t i = 0; i < 3; ++i) masks[i] = U32(m + 4 * i);
      if (c == kAlphaBitfields || headerSize >= 56) masks[3] = U32(m + 12);
    }
    layout.red = Channel::Of(masks[0]);
    layout.green = Channel::Of(masks[1]);
    layout.blue = Channel::Of(masks[2]);
    layout.alpha = Channel::Of(masks[3]);
  } else if (bits <= 8) {
    const std::int64_t entryBytes = core ? 3 : 4;
    const std::uint32_t used = core ? 0 : U32(h + 32);
    // A count of 0 or beyond the depth's range means a full table: at 4 bits, 10 gives 10 entries,
    // while 0 and 300 give 16.
    const std::int64_t entries = used != 0 && used < (1u << bits) ? static_cast<std::int64_t>(used)
                                                                  : std::int64_t{1} << bits;
    std::vector<std::uint8_t> table(static_cast<std::size_t>(entries * entryBytes));
    const std::size_t read = file.ReadAt(tableOffset, table.data(), table.size());
    if (read < table.size()) return Damaged("BMP colour table cut short");
    for (std::int64_t i = 0; i < entries; ++i) {
      const std::uint8_t* e = table.data() + i * entryBytes;
      // Entries are stored blue, green, red; a fourth byte is passed over.
      layout.table.push_back({e[2], e[1], e[0]});
    }
  }
  if (layout.dataOffset < tableOffset) return Damaged("BMP pixel data inside its header");
  if (layout.width == 0 || layout.height == 0) return Damaged("BMP picture of no pixels");
  if (c == kRle8 || c == kRle4) return DecodeRunLength(file, layout, rule);
  // Rows are rounded up to 4 bytes: 3 pixels of 24 bits are 9 bytes stored as 12, so two such rows
  // need at least 12 + 9 = 21 bytes.
  layout.rowBytes = (layout.width * bits + 31) / 32 * 4;
  // The last row's padding may be missing.
  const std::int64_t needed =
      layout.height == 0 ? 0
                         : layout.rowBytes * (layout.height - 1) + (layout.width * bits + 7) / 8;
  // A data offset past the end of the file makes the left side negative, which is refused here
  // too.
  if (file.Length() - layout.dataOffset < needed) return Damaged("BMP pixel data cut short");
  return std::make_unique<PlainBmpRows>(file, std::move(layout), rule);
}

}  // namespace kubify
