// Which pixels are solid: the one rule that every reader decides its pixels by, as a value that
// the driver fills from the command line.
//
// In whole numbers, with M the largest sample value of the file, A the pixel's alpha (M where the
// file has none) and L = 299 R + 587 G + 114 B (1000 V for grey):
//   - by default a pixel is solid when it is opaque at least by half (2 A >= M) and darker than
//     the threshold of nn percent lightness (100 L < nn 1000 M; nn is 50 unless "/T" gave it);
//     inverted, when it is opaque at least by half and not darker than that;
//   - opaque only: solid when opaque at least by half, whatever its colour; inverted, when not;
//   - for a layer: solid when opaque at least by half and of the layer's colour;
//   - for a census: solid when opaque at least by half, and the colour is told to the census.
// A PBM bit is grey of M = 1 (black is 0): solid when black, or white when inverted, whatever the
// threshold. A Targa value v is grey of M = 255 with one exception: without a threshold, the
// value 0 alone is solid (or every other value, inverted).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kubify {

inline std::uint64_t Luma(std::uint64_t red, std::uint64_t green, std::uint64_t blue) {
  return 299 * red + 587 * green + 114 * blue;
}

inline constexpr int kDefaultThreshold = 50;

// A colour in samples of `max` as the largest value; equal to another of a different `max` when
// it is the same fraction of it (a widened sample is the same colour).
struct LayerColour {
  std::uint32_t red = 0;
  std::uint32_t green = 0;
  std::uint32_t blue = 0;
  std::uint32_t max = 255;

  bool Is(std::uint64_t r, std::uint64_t g, std::uint64_t b, std::uint64_t m) const {
    return r * max == red * m && g * max == green * m && b * max == blue * m;
  }
};

// The colours a reader met while deciding its pixels, each once, at most kMaxLayers and a mark
// for more. A reader that decides by a table of values tells every value of its table, so the
// census holds every colour of the picture and perhaps some it does not use.
struct ColourCensus {
  static constexpr std::size_t kMaxLayers = 256;
  std::vector<LayerColour> colours;
  bool more = false;  // more than kMaxLayers colours

  void Add(std::uint64_t r, std::uint64_t g, std::uint64_t b, std::uint64_t m) {
    if (more) return;
    // Neighbours mostly share a colour: the last one met first.
    if (!colours.empty() && colours[last_].Is(r, g, b, m)) return;
    for (std::size_t i = 0; i < colours.size(); ++i) {
      if (colours[i].Is(r, g, b, m)) {
        last_ = i;
        return;
      }
    }
    if (colours.size() == kMaxLayers) {
      more = true;
      return;
    }
    last_ = colours.size();
    colours.push_back({static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(g),
                       static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(m)});
  }

 private:
  std::size_t last_ = 0;
};

struct SolidRule {
  int threshold = 0;        // nn percent lightness; 0 when not given
  bool invert = false;      // the other pixels are the solid ones
  bool opaqueOnly = false;  // solid by alpha alone
  // The colour of the layer being read: then only opaque pixels of this colour are solid, and
  // the fields above do not count.
  std::optional<LayerColour> layer;
  // Where the colours of the opaque pixels are told, when the census is being taken; then the
  // opaque pixels are the solid ones and the fields above do not count.
  ColourCensus* census = nullptr;

  // The percentage to compare with.
  int Percent() const { return threshold != 0 ? threshold : kDefaultThreshold; }

  // A pixel of red, green and blue samples (grey: all three the same) and `alpha`, all of `max`.
  bool Pixel(std::uint64_t alpha, std::uint64_t red, std::uint64_t green, std::uint64_t blue,
             std::uint64_t max) const {
    const bool opaque = 2 * alpha >= max;
    if (!layer && !opaqueOnly && census == nullptr) [[likely]] {
      const std::uint64_t percent = static_cast<std::uint64_t>(Percent());
      return opaque && (100 * Luma(red, green, blue) < percent * 1000 * max) != invert;
    }
    if (layer) return opaque && layer->Is(red, green, blue, max);
    if (census != nullptr) {
      if (opaque) census->Add(red, green, blue, max);
      return opaque;
    }
    return opaque != invert;
  }
  bool Grey(std::uint64_t alpha, std::uint64_t value, std::uint64_t max) const {
    return Pixel(alpha, value, value, value, max);
  }
  // A PBM bit, set for black.
  bool Bit(bool black) const { return Grey(1, black ? 0 : 1, 1); }
  // A Targa pixel's value.
  bool TargaValue(std::uint8_t value) const {
    if (threshold == 0 && !layer && !opaqueOnly && census == nullptr) return (value == 0) != invert;
    return Grey(255, value, 255);
  }
};

}  // namespace kubify
