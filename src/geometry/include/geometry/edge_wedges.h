// Edge wedges: with smoothing on, a half-cell prism in the empty cell beside either end of a
// run wherever the pixel diagonally beyond that end is solid, so the step becomes a slope.
//
//   next row  . #        start, next row:  the cell left of the run's first pixel (x) gets
//   this row  / X X X    the triangle whose legs touch the run and the neighbour at (x-1, y+1)
//
// Only cells and neighbours inside the image count (the rows on either side are null beyond
// it), and a written wedge widens the group's column extent to its own cell, so the group's
// bounding box always holds it. The scanner calls these around every run, in its row loop; they
// hand each wedge to `write` (its kind and its cell's column) in scan order: the next row first.
#pragma once

#include <algorithm>
#include <cstdint>

#include "geometry/run_sink.h"
#include "image/row_source.h"

namespace kubify {

//   row y+1:  N .          N = (x-1, y+1)
//   row y:    w X X ...    w = the filled cell, column x-1
//   row y-1:  P .          P = (x-1, y-1)
// `x` is the run's first column; may lower `minColumn`. `rows` has the rows on either side as
// `previous` and `next`, bytes or bits (SolidIn).
template <typename Rows, typename Write>
[[gnu::always_inline]] inline void WedgesAtRunStart(const Rows& rows, std::int64_t x,
                                                    std::int64_t& minColumn, Write&& write) {
  const std::int64_t cell = x - 1;
  if (cell < 1) return;  // the run starts in column 1: its left cell is outside the image
  if (SolidIn(rows.next, cell)) {
    write(kNextRowStart, cell);
    minColumn = std::min(minColumn, cell);
  }
  if (SolidIn(rows.previous, cell)) {
    write(kPreviousRowStart, cell);
    minColumn = std::min(minColumn, cell);
  }
}

//   row y+1:  ... . N      N = (x, y+1)
//   row y:    X X X w      w = the filled cell, column x
//   row y-1:  ... . P      P = (x, y-1)
// `x` is the column just after the run; may raise `maxColumn`.
template <typename Rows, typename Write>
[[gnu::always_inline]] inline void WedgesAtRunEnd(const Rows& rows, std::int64_t x,
                                                  std::int64_t width, std::int64_t& maxColumn,
                                                  Write&& write) {
  if (x > width) return;  // the run reaches column W: its right cell is outside the image
  if (SolidIn(rows.next, x)) {
    write(kNextRowEnd, x);
    maxColumn = std::max(maxColumn, x);
  }
  if (SolidIn(rows.previous, x)) {
    write(kPreviousRowEnd, x);
    maxColumn = std::max(maxColumn, x);
  }
}

}  // namespace kubify
