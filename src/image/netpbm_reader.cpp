#include "image/netpbm_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/file_window.h"
#include "image/packed_rows.h"
#include "image/sample_rows.h"
#include "image/solid_bits.h"
#include "image/solid_rule.h"

namespace kubify {

namespace {

// The file's bytes in order, read in large blocks.
class ByteReader {
 public:
  explicit ByteReader(InputFile& file) : file_(file), buffer_(1 << 16) {}

  // The next byte, or -1 at the end of the file.
  int Next() {
    if (at_ == held_ && !Fill()) return -1;
    return buffer_[at_++];
  }
  int Peek() {
    if (at_ == held_ && !Fill()) return -1;
    return buffer_[at_];
  }
  // The file offset of the next byte.
  std::int64_t Offset() const { return offset_ - static_cast<std::int64_t>(held_ - at_); }
  // The next `count` bytes into `into`; false when the file ends first.
  bool Take(unsigned char* into, std::size_t count) {
    while (count > 0) {
      if (at_ == held_ && !Fill()) return false;
      const std::size_t n = std::min(count, held_ - at_);
      std::copy(buffer_.data() + at_, buffer_.data() + at_ + n, into);
      at_ += n;
      into += n;
      count -= n;
    }
    return true;
  }

 private:
  bool Fill() {
    held_ = file_.ReadAt(offset_, buffer_.data(), buffer_.size());
    offset_ += static_cast<std::int64_t>(held_);
    at_ = 0;
    return held_ > 0;
  }

  InputFile& file_;
  std::vector<unsigned char> buffer_;
  std::int64_t offset_ = 0;
  std::size_t at_ = 0;
  std::size_t held_ = 0;
};

bool IsSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Skips white space and, in the header, comments from "#" to the end of the line.
void SkipSpace(ByteReader& in, bool comments) {
  for (;;) {
    const int c = in.Peek();
    if (IsSpace(c)) {
      in.Next();
    } else if (comments && c == '#') {
      for (int d = in.Next(); d != -1 && d != '\n' && d != '\r'; d = in.Next()) {
      }
    } else {
      return;
    }
  }
}

// A decimal number after white space; none when there are no digits or it passes `limit`.
std::optional<std::uint32_t> Number(ByteReader& in, bool comments, std::uint32_t limit) {
  SkipSpace(in, comments);
  if (in.Peek() < '0' || in.Peek() > '9') return std::nullopt;
  std::uint64_t value = 0;
  while (in.Peek() >= '0' && in.Peek() <= '9') {
    value = value * 10 + static_cast<std::uint64_t>(in.Next() - '0');
    if (value > limit) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

OpenedImage Damaged(const char* reason) { return Refused(ImageRefusal::Kind::kDamaged, reason); }

constexpr const char* kBadHeader = "netpbm header cannot be read";
constexpr const char* kCutShort = "netpbm image data cut short";
constexpr const char* kAboveMaxval = "netpbm sample above maxval";
constexpr const char* kBadPlainSample = "plain netpbm sample is not a number";
constexpr const char* kBadPlainBit = "plain PBM pixel neither 0 nor 1";

}  // namespace

bool HasNetpbmMagic(const std::uint8_t* bytes, std::size_t count) {
  if (count < 2 || bytes[0] != 'P' || bytes[1] < '1' || bytes[1] > '7') return false;
  // "P7" and its line end: a Targa file whose first bytes are "P7" and another (an ID field of 80
  // bytes, a colour map type of 55) is read as it always was.
  return bytes[1] != '7' || (count >= 3 && bytes[2] == '\n');
}

namespace {

// Which netpbm pixels are solid: by bit for bitmaps, by sample value for grey (kSolid where
// solid, kAboveMax above maxval), by the rule for colour.
struct SampleRule {
  bool bitmap;
  int channels;
  std::uint32_t max;
  SolidRule rule;
  bool blackSolid;  // bitmaps: whether a set (black) bit is solid, and a clear one
  bool whiteSolid;
  std::vector<std::uint8_t> greyClass;

  static constexpr std::uint8_t kSolid = 1;
  static constexpr std::uint8_t kAboveMax = 2;

  SampleRule(bool isBitmap, int channelCount, std::uint32_t maxval, int sampleBytes,
             const SolidRule& solid)
      : bitmap(isBitmap),
        channels(channelCount),
        max(maxval),
        rule(solid),
        blackSolid(solid.Bit(true)),
        whiteSolid(solid.Bit(false)) {
    if (!bitmap && channels == 1) {
      greyClass.assign(std::size_t{1} << (8 * sampleBytes), kAboveMax);
      // A census hears the greys of the pixels themselves (PackRow), not every value up to max.
      SolidRule table = rule;
      if (table.census != nullptr) {
        table.census = nullptr;
        table.opaqueOnly = true;
        table.invert = false;
      }
      for (std::uint32_t v = 0; v <= max; ++v) greyClass[v] = table.Grey(max, v, max) ? kSolid : 0;
    }
  }
  bool Colour(std::uint32_t r, std::uint32_t g, std::uint32_t b) const {
    return rule.Pixel(max, r, g, b, max);
  }
  // A bitmap row's words from its bytes.
  void PackBitmap(std::uint64_t* into, const std::uint8_t* bytes, std::int64_t width) const {
    if (blackSolid != whiteSolid) {
      PackTopBitFirst(into, bytes, width, whiteSolid);
    } else {
      PackBits(into, width, [this](std::int64_t) { return blackSolid; });
    }
  }
};

// A raw netpbm picture (P4, P5 or P6) read in place: its rows have a fixed size and are stored
// top row first, so they are read from the end of the file through a window, as a Targa file
// stored top row first is, and each packed to solid bits as it comes into view. The samples were
// checked against maxval and the data's length before the first row is read.
class RawNetpbmRows final : public PackedRows {
 public:
  RawNetpbmRows(InputFile& file, std::int64_t width, std::int64_t height, std::int64_t dataOffset,
                std::int64_t rowBytes, SampleRule rule)
      : PackedRows(width, height),
        dataOffset_(dataOffset),
        rowBytes_(rowBytes),
        sampleBytes_(rule.max > 255 ? 2 : 1),
        rule_(std::move(rule)),
        window_(file,
                FileWindow::SizeFor(FileWindow::WantedFor(rowBytes), rowBytes, file.Length())) {}

 private:
  void PackRow(std::int64_t row, std::uint64_t* into) override {
    const std::int64_t first = dataOffset_ + (Height() - row) * rowBytes_;
    const std::uint8_t* p = window_.Hold(first, first + rowBytes_, true);
    const std::int64_t w = Width();
    if (rule_.bitmap) {
      rule_.PackBitmap(into, p, w);
    } else if (rule_.channels == 1 && rule_.rule.census != nullptr) {
      const SolidRule rule = rule_.rule;
      const std::uint32_t max = rule_.max;
      if (sampleBytes_ == 1) {
        PackBits(into, w, [&](std::int64_t x) { return rule.Grey(max, p[x], max); });
      } else {
        PackBits(into, w,
                 [&](std::int64_t x) { return rule.Grey(max, p[2 * x] << 8 | p[2 * x + 1], max); });
      }
    } else if (rule_.channels == 1) {
      const std::uint8_t* grey = rule_.greyClass.data();
      if (sampleBytes_ == 1) {
        PackBits(into, w, [&](std::int64_t x) { return grey[p[x]] & SampleRule::kSolid; });
      } else {
        PackBits(into, w, [&](std::int64_t x) {
          return grey[p[2 * x] << 8 | p[2 * x + 1]] & SampleRule::kSolid;
        });
      }
    } else {
      // Locals: the row's stores cannot change them, so the rule's choices leave the loop.
      const SolidRule rule = rule_.rule;
      const std::uint32_t max = rule_.max;
      if (sampleBytes_ == 1) {
        PackBits(into, w, [&](std::int64_t x) {
          return rule.Pixel(max, p[3 * x], p[3 * x + 1], p[3 * x + 2], max);
        });
      } else {
        const auto s = [p](std::int64_t i) -> std::uint32_t {
          return p[2 * i] << 8 | p[2 * i + 1];
        };
        PackBits(into, w, [&](std::int64_t x) {
          return rule.Pixel(max, s(3 * x), s(3 * x + 1), s(3 * x + 2), max);
        });
      }
    }
  }

  std::int64_t dataOffset_;
  std::int64_t rowBytes_;
  int sampleBytes_;
  SampleRule rule_;
  FileWindow window_;
};

// A PAM picture (P7) read in place as raw netpbm pictures are: each row's samples, in host order
// when they are 16 bits, decided by the readers' one rule for their kind.
class RawPamRows final : public PackedRows {
 public:
  RawPamRows(InputFile& file, std::int64_t width, std::int64_t height, std::int64_t dataOffset,
             std::int64_t rowBytes, const SampleKind& kind, const SolidRule& rule)
      : PackedRows(width, height),
        dataOffset_(dataOffset),
        rowBytes_(rowBytes),
        kind_(kind),
        rule_(rule),
        window_(file,
                FileWindow::SizeFor(FileWindow::WantedFor(rowBytes), rowBytes, file.Length())),
        wide_(kind.wide ? static_cast<std::size_t>(rowBytes / 2) : 0) {}

 private:
  void PackRow(std::int64_t row, std::uint64_t* into) override {
    const std::int64_t first = dataOffset_ + (Height() - row) * rowBytes_;
    const std::uint8_t* p = window_.Hold(first, first + rowBytes_, true);
    if (!kind_.wide) return PackSamples(into, p, Width(), kind_, rule_);
    for (std::size_t i = 0; i < wide_.size(); ++i) {
      wide_[i] = static_cast<std::uint16_t>(p[2 * i] << 8 | p[2 * i + 1]);
    }
    PackSamples(into, wide_.data(), Width(), kind_, rule_);
  }

  std::int64_t dataOffset_;
  std::int64_t rowBytes_;
  SampleKind kind_;
  SolidRule rule_;
  FileWindow window_;
  std::vector<std::uint16_t> wide_;
};

// The raw picture whose data begin where `in` stands, once its data are checked: every whole
// row's samples against maxval (unless maxval is the largest that the sample size holds), then
// the length.
// A PAM picture's rows are decided by `pam`'s kind of samples.
OpenedImage OpenRaw(InputFile& file, ByteReader& in, std::int64_t width, std::int64_t height,
                    SampleRule rule, const SampleKind* pam = nullptr) {
  const int sampleBytes = rule.max > 255 ? 2 : 1;
  const std::int64_t rowBytes = rule.bitmap ? (width + 7) / 8 : width * rule.channels * sampleBytes;
  const std::int64_t dataOffset = in.Offset();
  const std::int64_t stored = std::max<std::int64_t>(0, file.Length() - dataOffset);
  const std::int64_t wholeRows = rowBytes == 0 ? height : std::min(height, stored / rowBytes);
  if (!rule.bitmap && rule.max != 255 && rule.max != 65535) {
    std::vector<unsigned char> row(static_cast<std::size_t>(rowBytes));
    for (std::int64_t y = 0; y < wholeRows; ++y) {
      in.Take(row.data(), row.size());
      std::uint32_t top = 0;
      if (sampleBytes == 1) {
        for (const unsigned char v : row) top = std::max<std::uint32_t>(top, v);
      } else {
        for (std::size_t i = 0; i < row.size(); i += 2) {
          top = std::max<std::uint32_t>(top, row[i] << 8 | row[i + 1]);
        }
      }
      if (top > rule.max) return Damaged(kAboveMaxval);
    }
  }
  if (wholeRows < height) return Damaged(kCutShort);
  if (pam != nullptr) {
    return std::make_unique<RawPamRows>(file, width, height, dataOffset, rowBytes, *pam, rule.rule);
  }
  return std::make_unique<RawNetpbmRows>(file, width, height, dataOffset, rowBytes,
                                         std::move(rule));
}

// A PAM header's lines, after "P7" and its line end, up to the line of ENDHDR; the picture's
// rows follow it.
OpenedImage OpenPam(InputFile& file, ByteReader& in, const SolidRule& solid) {
  std::int64_t width = -1, height = -1, depth = -1, max = -1;
  std::string type;
  for (;;) {
    SkipSpace(in, true);
    std::string word;
    for (int c = in.Peek(); c != -1 && !IsSpace(c); c = in.Peek())
      word += static_cast<char>(in.Next());
    if (word.empty()) return Damaged(kBadHeader);
    if (word == "ENDHDR") {
      // The rest of its line, then the data.
      int c = in.Next();
      while (c == ' ' || c == '\t') c = in.Next();
      if (c != '\n') return Damaged(kBadHeader);
      break;
    }
    if (word == "TUPLTYPE") {
      while (in.Peek() == ' ' || in.Peek() == '\t') in.Next();
      std::string value;
      for (int c = in.Peek(); c != -1 && c != '\n'; c = in.Peek())
        value += static_cast<char>(in.Next());
      while (!value.empty() && IsSpace(value.back())) value.pop_back();
      type += value;
      continue;
    }
    std::int64_t* field = word == "WIDTH"    ? &width
                          : word == "HEIGHT" ? &height
                          : word == "DEPTH"  ? &depth
                          : word == "MAXVAL" ? &max
                                             : nullptr;
    if (field == nullptr) return Damaged(kBadHeader);
    const auto value = Number(in, false, 1u << 31);
    if (!value) return Damaged(kBadHeader);
    *field = *value;
  }
  if (width < 1 || height < 1 || depth < 1 || max < 1 || max > 65535) return Damaged(kBadHeader);
  if (width > kMaxSide || height > kMaxSide) return TooLarge(width, height);
  // The tuple type says what the samples are; without one, the depth does.
  static const struct {
    const char* name;
    int depth;
    SampleLayout layout;
  } kTypes[] = {
      {"BLACKANDWHITE", 1, SampleLayout::kGrey},
      {"GRAYSCALE", 1, SampleLayout::kGrey},
      {"RGB", 3, SampleLayout::kRgb},
      {"BLACKANDWHITE_ALPHA", 2, SampleLayout::kGreyAlpha},
      {"GRAYSCALE_ALPHA", 2, SampleLayout::kGreyAlpha},
      {"RGB_ALPHA", 4, SampleLayout::kRgba},
      {"", 1, SampleLayout::kGrey},
      {"", 2, SampleLayout::kGreyAlpha},
      {"", 3, SampleLayout::kRgb},
      {"", 4, SampleLayout::kRgba},
  };
  const auto found = std::find_if(std::begin(kTypes), std::end(kTypes), [&](const auto& t) {
    return type == t.name && depth == t.depth;
  });
  if (found == std::end(kTypes)) return Damaged("PAM tuple type and depth that are not read");
  const auto m = static_cast<std::uint32_t>(max);
  const SampleKind kind{found->layout, m, m > 255};
  SampleRule rule(false, static_cast<int>(depth), m, m > 255 ? 2 : 1, solid);
  return OpenRaw(file, in, width, height, std::move(rule), &kind);
}

}  // namespace

OpenedImage OpenNetpbm(InputFile& file, const SolidRule& solid) {
  ByteReader in(file);
  in.Next();
  const int kind = in.Next() - '0';  // 1 to 7: the magic was checked
  if (kind == 7) {
    in.Next();  // the line end: the magic was checked
    return OpenPam(file, in, solid);
  }
  const bool plain = kind <= 3;
  const int channels = kind == 3 || kind == 6 ? 3 : 1;
  const bool bitmap = kind == 1 || kind == 4;
  // Sizes are read up to one past the largest accepted, so that a larger one is refused as such.
  const auto width = Number(in, true, 1u << 31);
  const auto height = Number(in, true, 1u << 31);
  if (!width || !height) return Damaged(kBadHeader);
  std::uint32_t max = 1;
  if (!bitmap) {
    const auto maxval = Number(in, true, 65535);
    if (!maxval || *maxval == 0) return Damaged(kBadHeader);
    max = *maxval;
  }
  // One white space character ends the header of a raw file; a plain one's may be many. As
  // netpbm reads it, a comment there stands for the line end that closes it.
  if (const int c = in.Next(); c == '#') {
    int d = in.Next();
    while (d != -1 && d != '\n' && d != '\r') d = in.Next();
    if (d == -1) return Damaged(kBadHeader);
  } else if (!IsSpace(c)) {
    return Damaged(kBadHeader);
  }
  if (*width > kMaxSide || *height > kMaxSide) return TooLarge(*width, *height);

  const std::int64_t w = *width;
  const std::int64_t h = *height;
  const int sampleBytes = max > 255 ? 2 : 1;
  SampleRule rule(bitmap, channels, max, sampleBytes, solid);
  if (!plain) return OpenRaw(file, in, w, h, std::move(rule));

  // Plain files are read forwards, top row first: their solid pixels are kept as bits.
  auto bits = std::make_unique<SolidBits>(w, h);
  std::vector<std::uint64_t> rowBits(static_cast<std::size_t>(bits->RowWords()));
  std::vector<std::uint32_t> samples(static_cast<std::size_t>(w * channels));
  // The row's solid bits from its samples, none above maxval: Number refuses those as it reads.
  const auto pack = [&] {
    PackBits(rowBits.data(), w, [&](std::int64_t x) -> bool {
      const auto sample = [&](std::int64_t i) { return samples[static_cast<std::size_t>(i)]; };
      if (bitmap) return sample(x) == 1 ? rule.blackSolid : rule.whiteSolid;
      if (channels == 1 && solid.census != nullptr) return solid.Grey(max, sample(x), max);
      if (channels == 1) return rule.greyClass[sample(x)] & SampleRule::kSolid;
      return rule.Colour(sample(3 * x), sample(3 * x + 1), sample(3 * x + 2));
    });
  };
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::uint32_t& sample : samples) {
      if (bitmap) {
        SkipSpace(in, false);
        const int c = in.Next();
        if (c == -1) return Damaged(kCutShort);
        if (c != '0' && c != '1') return Damaged(kBadPlainBit);
        sample = static_cast<std::uint32_t>(c - '0');
      } else {
        SkipSpace(in, false);
        if (in.Peek() == -1) return Damaged(kCutShort);
        if (in.Peek() < '0' || in.Peek() > '9') return Damaged(kBadPlainSample);
        const auto value = Number(in, false, max);
        if (!value) return Damaged(kAboveMaxval);
        sample = *value;
      }
    }
    pack();
    bits->AddToRow(y, rowBits.data());
  }
  bits->Finish();
  return std::unique_ptr<RowSource>(std::move(bits));
}

}  // namespace kubify
