// Rows of decoded samples, as the readers of JPEG, GIF, BMP, TIFF, WebP and PAM files make them,
// and the solid bits that the solid rule makes of them: one decision for each kind of sample,
// through SolidRule, so that every rule (a layer's colour included) reaches these readers alike.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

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

// The solid bits of a row of `width` pixels of `kind` into `into` (RowWordsFor(width) words).
void PackSamples(std::uint64_t* into, const void* samples, std::int64_t width,
                 const SampleKind& kind, const SolidRule& rule);

// A picture decoded top row first into solid bits, a row of samples at a time.
class TopFirstPicture {
 public:
  TopFirstPicture(std::int64_t width, std::int64_t height, const SampleKind& kind,
                  const SolidRule& rule);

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
  SolidRule rule_;
  std::vector<std::uint64_t> row_;
};

}  // namespace kubify
