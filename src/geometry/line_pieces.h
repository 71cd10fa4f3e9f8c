// The include file's busiest lines, box lines and wedge line pairs, built in place from pieces
// that stay the same along a row. A box line is
//
//   [boxOpen] run start - 1 [boxMiddle: separator, y - 1, middle] x - 1 [boxClose: separator,
//   y, close, line end]
//
// and a wedge line pair is [wedgeHead: template, line end, placement] dx [wedgeBelow or
// wedgeLevel: separator, y - 1 or y, close, line end]. Every piece sits in a fixed-size array
// and is copied whole, so a line costs a few fixed copies and two integer items. The sizes hold
// the longest texts of both syntaxes with integer items of any 64-bit value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "geometry/scene.h"
#include "output/number_text.h"
#include "output/text_sink.h"

namespace kubify {

template <std::size_t kSize>
struct Piece {
  char bytes[kSize] = {};
  std::size_t size = 0;

  void Add(std::string_view text) {
    // The texts are the program's own and fit; a longer one is a programming error.
    if (text.size() > kSize - size) std::abort();
    std::memcpy(bytes + size, text.data(), text.size());
    size += text.size();
  }
  void AddInteger(std::int64_t value) {
    char item[kIntegerItemMax];
    Add(std::string_view(item, FormatIntegerItem(value, item)));
  }
};

// Copies the whole array and moves on by the piece's size: the claimed room covers the rest.
template <std::size_t kSize>
inline char* Append(char* out, const Piece<kSize>& piece) {
  std::memcpy(out, piece.bytes, kSize);
  return out + piece.size;
}

enum WedgeKind { kNextRowStart, kPreviousRowStart, kNextRowEnd, kPreviousRowEnd };

struct RowText {
  const SceneSyntax* syntax = nullptr;
  const char* lineEnd = nullptr;
  std::size_t lineEndSize = 0;
  std::int64_t row = 0;
  Piece<32> boxOpen;
  Piece<32> boxMiddle, boxClose;
  Piece<112> wedgeHead[4];
  Piece<32> wedgeBelow, wedgeLevel;
};

// The pieces of `row`; those that do not depend on the row are kept when the syntax and the
// line end are those of the last build.
inline void BuildRowText(RowText& text, const SceneSyntax& syntax, std::string_view lineEnd,
                         std::int64_t row) {
  const bool sameTexts = text.syntax == &syntax && text.lineEnd == lineEnd.data() &&
                         text.lineEndSize == lineEnd.size();
  if (!sameTexts) {
    text = RowText{};
    text.syntax = &syntax;
    text.lineEnd = lineEnd.data();
    text.lineEndSize = lineEnd.size();
    text.boxOpen.Add(syntax.boxOpen);
    const std::string_view placements[4] = {syntax.wedgeNextStart, syntax.wedgePreviousStart,
                                            syntax.wedgeNextEnd, syntax.wedgePreviousEnd};
    for (int kind = 0; kind < 4; ++kind) {
      Piece<112>& head = text.wedgeHead[kind];
      head.Add(syntax.wedgeTemplate);
      head.Add(lineEnd);
      head.Add(placements[kind]);
    }
  }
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
  for (Piece<32>* tail : {&text.wedgeBelow, &text.wedgeLevel}) {
    tail->Add(syntax.separator);
    tail->AddInteger(tail == &text.wedgeBelow ? row - 1 : row);
    tail->Add(syntax.wedgeClose);
    tail->Add(lineEnd);
  }
}

// The integer items of the columns 0 to `width` of one image, each in 8 bytes: the item, then
// its length in the last byte. Box and wedge lines take their column numbers from here in two
// moves; an image is at most 32767 columns wide, so every item (" 32767 " at most) fits.
using ColumnItem = std::array<char, 8>;
struct ColumnItems {
  std::int64_t width = -1;
  std::vector<ColumnItem> items;
};

// The column items of `width` (0 to 99999), built into `items` when it holds another width.
inline const ColumnItems& ColumnItemsFor(ColumnItems& items, std::int64_t width) {
  if (items.width != width) {
    if (width < 0 || width > 99999) std::abort();  // the header's width is a signed 16-bit value
    items.width = width;
    items.items.assign(static_cast<std::size_t>(width) + 1, {});
    for (std::int64_t column = 0; column <= width; ++column) {
      ColumnItem& item = items.items[static_cast<std::size_t>(column)];
      item[7] = static_cast<char>(FormatIntegerItem(column, item.data()));
    }
  }
  return items;
}

// Writes the item of `column` (0 to the table's width) at `out`, 8 bytes, and returns its end.
inline char* AppendColumn(char* out, const ColumnItem* columns, std::int64_t column) {
  const ColumnItem& item = columns[column];
  std::memcpy(out, item.data(), 8);
  return out + item[7];
}

// The tables that one conversion builds its lines from; the run owns them (ScanState).
struct LineTables {
  RowText rowText;
  ColumnItems columns;
};

// The pieces for row `row` of the include file, rebuilt in `text` when they are another row's.
inline const RowText& RowTextFor(RowText& text, const SceneSyntax& syntax, std::string_view lineEnd,
                                 std::int64_t row) {
  if (text.row != row || text.syntax != &syntax || text.lineEnd != lineEnd.data() ||
      text.lineEndSize != lineEnd.size()) {
    BuildRowText(text, syntax, lineEnd, row);
  }
  return text;
}

}  // namespace kubify
