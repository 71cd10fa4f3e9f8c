// Rows of decoded samples, as the readers of JPEG, GIF, BMP, TIFF, WebP and PAM files make them,
// and the solid bits that the solid rule makes of them: one place for each kind of sample.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "cmdline/options.h"
#include "image/solid_bits.h"
#include "image/solid_rule.h"

namespace kubify {

// What a row's pixels hold, in this order, each sample 8 bits, or 16 bits in host order.
enum class SampleLayout { kGrey, kGreyAlpha, kRgb, kRgba };

struct SampleKind {
  SampleLayout layout;
  std::uint32_t max;  // the largest sample value: 2^bits - 1
  bool wide;          // 16-bit samples
};

// The solid rule as the readers apply it.
struct PixelRule {
  bool invert = false;
  std::uint64_t percent = kDefaultThreshold;
};

inline PixelRule RuleOf(const Options& options) {
  return {options.invert, static_cast<std::uint64_t>(ThresholdPercent(options.threshold))};
}

inline bool SolidGrey(std::uint32_t grey, std::uint32_t alpha, std::uint32_t max,
                      const PixelRule& rule) {
  return SolidPixel(alpha, 1000 * std::uint64_t{grey}, max, rule.invert, rule.percent);
}
inline bool SolidColour(std::uint32_t red, std::uint32_t green, std::uint32_t blue,
                        std::uint32_t alpha, std::uint32_t max, const PixelRule& rule) {
  return SolidPixel(alpha, Luma(red, green, blue), max, rule.invert, rule.percent);
}

// The solid bits of a row of `width` pixels of `kind` into `into` (RowWordsFor(width) words).
void PackSamples(std::uint64_t* into, const void* samples, std::int64_t width,
                 const SampleKind& kind, const PixelRule& rule);

// A picture decoded top row first into solid bits, a row of samples at a time.
class TopFirstPicture {
 public:
  TopFirstPicture(std::int64_t width, std::int64_t height, const SampleKind& kind,
                  const PixelRule& rule);

  // Stored row `stored` (0: the top row) from its samples; rows in any order, each once.
  void AddRow(std::int64_t stored, const void* samples);
  // Stored row `stored` from its solid bits.
  void AddBits(std::int64_t stored, const std::uint64_t* bits) { bits_->AddToRow(stored, bits); }
  // The picture, once every row was added.
  std::unique_ptr<RowSource> Finish();

  std::int64_t RowWords() const { return bits_->RowWords(); }

 private:
  std::unique_ptr<SolidBits> bits_;
  SampleKind kind_;
  PixelRule rule_;
  std::vector<std::uint64_t> row_;
};

}  // namespace kubify
