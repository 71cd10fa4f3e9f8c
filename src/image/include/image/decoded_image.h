// What opening an image gives: a reader of its rows, or the one value that says why it is
// refused, with what the console and standard error show.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "image/row_source.h"

namespace kubify {

struct ImageRefusal {
  enum class Kind {
    kEmpty,      // Targa: the file is empty or missing
    kWrongType,  // Targa: not type 3 or 11 of 8-bit pixels
    kDamaged,    // PNG or netpbm: not decodable whole
    kTooLarge,   // PNG or netpbm: wider or higher than kMaxSide
  };
  Kind kind;
  // For standard error: what the file is, or the decoder's own words.
  std::string reason;

  // The console's lines, each without its line end.
  std::vector<std::string_view> Lines() const;
};

// A ready reader of the image's rows, or its refusal.
using OpenedImage = std::variant<std::unique_ptr<RowSource>, ImageRefusal>;

// The widest and highest PNG or netpbm picture that is read.
inline constexpr std::int64_t kMaxSide = 65535;

inline OpenedImage Refused(ImageRefusal::Kind kind, std::string reason) {
  return ImageRefusal{kind, std::move(reason)};
}

// The refusal for a picture wider or higher than kMaxSide.
inline OpenedImage TooLarge(std::int64_t width, std::int64_t height) {
  return Refused(ImageRefusal::Kind::kTooLarge,
                 std::to_string(width) + " by " + std::to_string(height) + " pixels is above " +
                     std::to_string(kMaxSide) + " by " + std::to_string(kMaxSide));
}

}  // namespace kubify
