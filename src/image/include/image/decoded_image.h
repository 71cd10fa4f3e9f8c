// What opening an image gives: a reader of its rows, or the reason it is refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "image/row_source.h"

namespace kubify {

enum class ImageRefusal {
  kNone,
  kEmpty,      // Targa: the file is empty
  kWrongType,  // Targa: not type 3 or 11 of 8-bit pixels
  kDamaged,    // PNG or netpbm: not decodable whole
  kTooLarge,   // PNG or netpbm: wider or higher than kMaxSide
};

// The widest and highest PNG or netpbm picture that is read.
inline constexpr std::int64_t kMaxSide = 65535;

struct DecodedImage {
  std::unique_ptr<RowSource> image;  // null when refused
  ImageRefusal refusal = ImageRefusal::kNone;
  std::string reason;  // the decoder's own words, for a PNG or netpbm refusal
};

inline DecodedImage Refused(ImageRefusal refusal, std::string reason) {
  return DecodedImage{nullptr, refusal, std::move(reason)};
}

// The refusal for a picture wider or higher than kMaxSide, if it is.
inline DecodedImage TooLarge(std::int64_t width, std::int64_t height) {
  return Refused(ImageRefusal::kTooLarge, std::to_string(width) + " by " + std::to_string(height) +
                                              " pixels is above " + std::to_string(kMaxSide) +
                                              " by " + std::to_string(kMaxSide));
}

}  // namespace kubify
