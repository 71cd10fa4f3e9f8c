// Edge wedges: with smoothing on, a half-cell prism in the empty cell beside either end of a
// run wherever the pixel diagonally beyond that end is solid, so the step becomes a slope.
//
//   next row  . #        start, next row:  the cell left of the run's first pixel (x) gets
//   this row  / X X X    the triangle whose legs touch the run and the neighbour at (x-1, y+1)
//
// Each wedge is two lines: the fixed 77-character template, then its rotation and translation.
// Only cells and neighbours inside the image count (the rows on either side are null beyond
// it), and a written wedge widens the group's column extent to its own cell, so the group's
// bounding box always holds it. The scanner calls these around every run, in its row loop; they
// hand each wedge to `write` (its kind and the translation's x; start wedges are translated to
// row y - 1, end wedges to row y) in the order the include file has them: the next row first.
#pragma once

#include <algorithm>
#include <cstdint>

#include "image/row_source.h"
#include "writer/line_pieces.h"

namespace kubify {

inline bool SolidIn(const std::uint8_t* row, std::int64_t column) {
  return row != nullptr && row[column - 1] == 0;
}

//   row y+1:  N .          N = (x-1, y+1): rotate 90, translate (x-1, y-1)
//   row y:    w X X ...    w = the filled cell, column x-1
//   row y-1:  P .          P = (x-1, y-1): no rotation, translate (x-2, y-1)
// `x` is the run's first column; may lower `minColumn`.
template <typename Write>
[[gnu::always_inline]] inline void WedgesAtRunStart(const ImageRows& rows, std::int64_t x,
                                                    std::int64_t& minColumn, Write&& write) {
  const std::int64_t cell = x - 1;
  if (cell < 1) return;  // the run starts in column 1: its left cell is outside the image
  if (SolidIn(rows.next, cell)) {
    write(kNextRowStart, x - 1);
    minColumn = std::min(minColumn, cell);
  }
  if (SolidIn(rows.previous, cell)) {
    write(kPreviousRowStart, x - 2);
    minColumn = std::min(minColumn, cell);
  }
}

//   row y+1:  ... . N      N = (x, y+1): rotate 180, translate (x, y)
//   row y:    X X X w      w = the filled cell, column x
//   row y-1:  ... . P      P = (x, y-1): rotate -90, translate (x-1, y)
// `x` is the column just after the run; may raise `maxColumn`.
template <typename Write>
[[gnu::always_inline]] inline void WedgesAtRunEnd(const ImageRows& rows, std::int64_t x,
                                                  std::int64_t width, std::int64_t& maxColumn,
                                                  Write&& write) {
  if (x > width) return;  // the run reaches column W: its right cell is outside the image
  if (SolidIn(rows.next, x)) {
    write(kNextRowEnd, x);
    maxColumn = std::max(maxColumn, x);
  }
  if (SolidIn(rows.previous, x)) {
    write(kPreviousRowEnd, x - 1);
    maxColumn = std::max(maxColumn, x);
  }
}

}  // namespace kubify
