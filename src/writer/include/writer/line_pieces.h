// The include file's busiest lines, box lines and wedge line pairs, built in place from pieces
// that stay the same along a row. A box line is
//
//   [boxOpen] run start - 1 [boxMiddle: separator, y - 1, middle] x - 1 [boxClose: separator,
//   y, close, line end]
//
// and a wedge line pair is [wedgeHead: template, line end, placement] dx [wedgeBelow or
// wedgeLevel: separator, y - 1 or y, close, line end]. Every piece sits in a fixed-size array
// and is copied whole, so a line costs a few fixed copies and two integer items. The sizes are
// checked against the texts of every syntax when this compiles (LinePiecesHold).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "geometry/run_sink.h"
#include "text/number_text.h"
#include "text/text_sink.h"
#include "writer/scene_syntax.h"

namespace kubify {

template <std::size_t kSize>
struct Piece {
  static constexpr std::size_t kRoom = kSize;
  char bytes[kSize] = {};
  std::size_t size = 0;

  // The texts are the syntaxes' own, checked to fit at compile time.
  void Add(std::string_view text) {
    std::memcpy(bytes + size, text.data(), text.size());
    size += text.size();
  }
  void AddInteger(std::int64_t value) { size += FormatIntegerItem(value, bytes + size); }
};

// Copies the whole array and moves on by the piece's size: the claimed room covers the rest.
template <std::size_t kSize>
inline char* Append(char* out, const Piece<kSize>& piece) {
  std::memcpy(out, piece.bytes, kSize);
  return out + piece.size;
}

// The placement line's beginning of each kind of wedge.
constexpr std::array<std::string_view, 4> WedgePlacements(const SceneSyntax& syntax) {
  return {syntax.wedgeNextStart, syntax.wedgePreviousStart, syntax.wedgeNextEnd,
          syntax.wedgePreviousEnd};
}

using ShortPiece = Piece<32>;
using WedgeHeadPiece = Piece<112>;

// The integer items of the columns 0 to `width` of one image, each in 8 bytes: the item, then
// its length in the last byte. Box and wedge lines take their column numbers from here in two
// moves; an image is at most 65535 columns wide, so every item (" 65535 " at most) fits.
using ColumnItem = std::array<char, 8>;
inline constexpr std::int64_t kWidestColumnItems = 99999;

// Whether every piece of `syntax` fits its array with integer items of any 64-bit value, and a
// whole box line or wedge line fits the room that ByteStore::Claim gives. A wedge's head piece
// holds `wedgeHeadPrefix` bytes before its placement (the classic template line and its end).
constexpr bool LinePiecesHold(const SceneSyntax& syntax, std::size_t wedgeHeadPrefix) {
  const std::size_t lineEnd = TextSink::kIncludeLineEnd.size();
  const std::size_t item = kIntegerItemMax;
  bool fits =
      syntax.boxOpen.size() <= ShortPiece::kRoom &&
      syntax.separator.size() + item + syntax.boxMiddle.size() <= ShortPiece::kRoom &&
      syntax.separator.size() + item + syntax.boxClose.size() + lineEnd <= ShortPiece::kRoom &&
      syntax.separator.size() + item + syntax.wedgeClose.size() + lineEnd <= ShortPiece::kRoom;
  for (std::string_view placement : WedgePlacements(syntax)) {
    fits = fits && wedgeHeadPrefix + placement.size() <= WedgeHeadPiece::kRoom;
  }
  const std::size_t column = sizeof(ColumnItem);
  return fits && 3 * ShortPiece::kRoom + 2 * column <= ByteStore::kClaimRoom &&
         WedgeHeadPiece::kRoom + column + ShortPiece::kRoom <= ByteStore::kClaimRoom;
}
static_assert(LinePiecesHold(kClassicSyntax, kClassicSyntax.wedgeTemplate.size() +
                                                 TextSink::kIncludeLineEnd.size()));

// The pieces of one row's lines.
struct RowText {
  std::int64_t row = 0;
  ShortPiece boxOpen;
  ShortPiece boxMiddle, boxClose;
  WedgeHeadPiece wedgeHead[4];
  ShortPiece wedgeBelow, wedgeLevel;
};

// The pieces that do not depend on the row.
inline void BuildFixedPieces(RowText& text, const SceneSyntax& syntax) {
  const std::string_view lineEnd = TextSink::kIncludeLineEnd;
  text = RowText{};
  text.row = -1;
  text.boxOpen.Add(syntax.boxOpen);
  const auto placements = WedgePlacements(syntax);
  for (int kind = 0; kind < 4; ++kind) {
    WedgeHeadPiece& head = text.wedgeHead[kind];
    head.Add(syntax.wedgeTemplate);
    head.Add(lineEnd);
    head.Add(placements[kind]);
  }
}

// The pieces of `row`, rebuilt when they are another row's. The scanner asks once a row, but
// without the check GCC builds its row loop with more instructions (some 8% with smoothing).
inline const RowText& RowTextFor(RowText& text, const SceneSyntax& syntax, std::int64_t row) {
  if (text.row == row) return text;
  const std::string_view lineEnd = TextSink::kIncludeLineEnd;
  text.row = row;
  text.boxMiddle = {};
  text.boxMiddle.Add(syntax.separator);
  text.boxMiddle.AddInteger(row - 1);
  text.boxMiddle.Add(syntax.boxMiddle);
  text.boxClose = {};
  text.boxClose.Add(syntax.separator);
  text.boxClose.AddInteger(row);
  text.boxClose.Add(syntax.boxClose);
  text.boxClose.Add(lineEnd);
  text.wedgeBelow = {};
  text.wedgeLevel = {};
  for (ShortPiece* tail : {&text.wedgeBelow, &text.wedgeLevel}) {
    tail->Add(syntax.separator);
    tail->AddInteger(tail == &text.wedgeBelow ? row - 1 : row);
    tail->Add(syntax.wedgeClose);
    tail->Add(lineEnd);
  }
  return text;
}

// The column items of `width` (0 to kWidestColumnItems).
inline std::vector<ColumnItem> ColumnItemsOf(std::int64_t width) {
  // Every reader refuses an image wider than 65535 columns.
  if (width < 0 || width > kWidestColumnItems) std::abort();
  std::vector<ColumnItem> items(static_cast<std::size_t>(width) + 1);
  for (std::int64_t column = 0; column <= width; ++column) {
    ColumnItem& item = items[static_cast<std::size_t>(column)];
    item[7] = static_cast<char>(FormatIntegerItem(column, item.data()));
  }
  return items;
}

// Writes the item of `column` (0 to the table's width) at `out`, 8 bytes, and returns its end.
inline char* AppendColumn(char* out, const ColumnItem* columns, std::int64_t column) {
  const ColumnItem& item = columns[column];
  std::memcpy(out, item.data(), 8);
  return out + item[7];
}

}  // namespace kubify
