// What the geometry and the run share: the extents of covered cells and the scene-language texts
// of both syntaxes the include file can be written in.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace kubify {

// Smallest and largest column and row covered by geometry. The minima start beyond any column
// and row (an image has at most 32767), so wherever there is geometry they are its true minima.
struct Extents {
  static constexpr std::int64_t kBeyondTheImage = std::int64_t{1} << 20;

  std::int64_t minColumn = kBeyondTheImage;
  std::int64_t maxColumn = 0;
  std::int64_t minRow = kBeyondTheImage;
  std::int64_t maxRow = 0;

  bool Covered() const { return minColumn <= maxColumn; }
};

// The extents that an image without any geometry has always been placed by: the minima 10000,
// the maxima 0.
inline constexpr Extents kNoGeometryExtents{10000, 0, 10000, 0};

// A bounding-box value: the integer plus a single-precision margin, rounded once to single
// precision.
inline float Margin(std::int64_t value, float margin) {
  return static_cast<float>(static_cast<double>(value) + static_cast<double>(margin));
}

inline void Widen(Extents& into, const Extents& by) {
  into.minColumn = std::min(into.minColumn, by.minColumn);
  into.maxColumn = std::max(into.maxColumn, by.maxColumn);
  into.minRow = std::min(into.minRow, by.minRow);
  into.maxRow = std::max(into.maxRow, by.maxRow);
}

// The fixed first line of every classic wedge: 67 characters in a field of 77, so it ends in ten
// blanks.
inline constexpr std::string_view WedgeTemplate =
    "intersection{box{<-0 -0 -.5><1 1 .5>}plane{<0 1 0>0 rotate<0 0 45>}          ";

// The scene texts of one syntax: the classic one (POV-Ray 1 and 2) or today's ("/3"), which
// puts commas between vector components, a pigment in the texture, and no bounded_by at all.
struct SceneSyntax {
  std::string_view textureLine;
  std::string_view declarationEnd;  // after "#declare NAME"
  // A union of fewer than two members draws a warning from POV-Ray 3.7, so today's syntax wraps
  // a lone member in an object instead: the declaration of an image whose solid pixels lie in
  // one row group, and a group holding a single primitive. Empty where a union of one is fine.
  std::string_view loneDeclarationEnd;
  std::string_view loneGroupOpen;
  bool boundedBy;
  std::string_view boxOpen, boxMiddle, boxClose;  // around the corners' numbers
  std::string_view separator;                     // between two numbers of a vector
  std::string_view wedgeTemplate;                 // 77 characters
  std::string_view wedgeNextStart, wedgePreviousStart, wedgeNextEnd, wedgePreviousEnd;
  std::string_view wedgeClose;
  std::string_view translateClose;
  std::string_view scalePattern;
};

extern const SceneSyntax kClassicSyntax;
extern const SceneSyntax kPovray3Syntax;

}  // namespace kubify
