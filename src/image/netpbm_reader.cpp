#include "image/netpbm_reader.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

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

// Each byte with its bits in reverse order.
struct ReversedBytes {
  unsigned char of[256];
  constexpr ReversedBytes() : of() {
    for (int b = 0; b < 256; ++b) {
      int r = 0;
      for (int k = 0; k < 8; ++k) r |= (b >> k & 1) << (7 - k);
      of[b] = static_cast<unsigned char>(r);
    }
  }
};
constexpr ReversedBytes kReversed;

DecodedImage Damaged(const char* reason) { return Refused(ImageRefusal::kDamaged, reason); }

constexpr const char* kBadHeader = "netpbm header cannot be read";
constexpr const char* kCutShort = "netpbm image data cut short";
constexpr const char* kAboveMaxval = "netpbm sample above maxval";
constexpr const char* kBadPlainSample = "plain netpbm sample is not a number";
constexpr const char* kBadPlainBit = "plain PBM pixel neither 0 nor 1";

}  // namespace

bool HasNetpbmMagic(const unsigned char* bytes, std::size_t count) {
  return count >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6';
}

DecodedImage DecodeNetpbm(InputFile& file, bool invert) {
  ByteReader in(file);
  in.Next();
  const int kind = in.Next() - '0';  // 1 to 6: the magic was checked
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
  auto bits = std::make_unique<SolidBits>(w, h);
  std::vector<std::uint64_t> rowBits(static_cast<std::size_t>(bits->RowWords()));
  const int sampleBytes = max > 255 ? 2 : 1;
  std::vector<unsigned char> raw(
      static_cast<std::size_t>(kind == 4 ? (w + 7) / 8 : w * channels * sampleBytes));
  std::vector<std::uint32_t> samples(plain ? static_cast<std::size_t>(w * channels) : 0);
  // Grey pixels by sample value, the solid rule applied once a value: kSolid, 0, or kAboveMax.
  constexpr std::uint8_t kSolid = 1;
  constexpr std::uint8_t kAboveMax = 2;
  std::vector<std::uint8_t> greyClass;
  if (!bitmap && channels == 1) {
    greyClass.assign(std::size_t{1} << (8 * sampleBytes), kAboveMax);
    for (std::uint32_t v = 0; v <= max; ++v) {
      greyClass[v] = SolidPixel(max, 1000 * std::uint64_t{v}, max, invert) ? kSolid : 0;
    }
  }
  // The row's solid bits from its samples, `sample(i)` being the row's sample i; false when one
  // is above maxval.
  const auto pack = [&](const auto& sample) {
    std::uint8_t seen = 0;
    for (std::int64_t j = 0; j < bits->RowWords(); ++j) {
      const std::int64_t end = std::min<std::int64_t>(64, w - 64 * j);
      std::uint64_t word = 0;
      for (std::int64_t k = 0, x = 64 * j; k < end; ++k, ++x) {
        std::uint8_t solid;
        if (bitmap) {
          solid = (sample(x) == 1) != invert;
        } else if (channels == 1) {
          solid = greyClass[sample(x)];
          seen |= solid;
        } else {
          const std::uint32_t r = sample(3 * x), g = sample(3 * x + 1), b = sample(3 * x + 2);
          if (r > max || g > max || b > max) return false;
          solid = SolidPixel(max, Luma(r, g, b), max, invert);
        }
        word |= static_cast<std::uint64_t>(solid & kSolid) << k;
      }
      rowBits[static_cast<std::size_t>(j)] = word;
    }
    return (seen & kAboveMax) == 0;
  };
  for (std::int64_t y = 0; y < h; ++y) {
    bool packed;
    if (plain) {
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
      packed = pack([&](std::int64_t i) { return samples[static_cast<std::size_t>(i)]; });
    } else {
      if (!in.Take(raw.data(), raw.size())) return Damaged(kCutShort);
      if (kind == 4) {
        // Eight pixels a byte, the first in the top bit, 1 for black: the byte reversed.
        std::fill(rowBits.begin(), rowBits.end(), 0);
        auto* out = reinterpret_cast<unsigned char*>(rowBits.data());
        const unsigned char flip = invert ? 0xff : 0;
        for (std::size_t i = 0; i < raw.size(); ++i) out[i] = kReversed.of[raw[i]] ^ flip;
        if (w % 8 != 0) out[raw.size() - 1] &= static_cast<unsigned char>((1u << (w % 8)) - 1);
        bits->AddToRow(y, rowBits.data());
        continue;
      }
      const unsigned char* bytes = raw.data();
      if (sampleBytes == 1) {
        packed = pack([bytes](std::int64_t i) -> std::uint32_t { return bytes[i]; });
      } else {
        packed = pack([bytes](std::int64_t i) -> std::uint32_t {
          return bytes[2 * i] << 8 | bytes[2 * i + 1];
        });
      }
    }
    if (!packed) return Damaged(kAboveMaxval);
    bits->AddToRow(y, rowBits.data());
  }
  bits->Finish();
  return DecodedImage{std::move(bits), ImageRefusal::kNone, {}};
}

}  // namespace kubify
