// Edge wedges: with smoothing on, a half-cell prism in the empty cell beside either end of a
// run wherever the pixel diagonally beyond that end is solid, so the step becomes a slope.
//
//   next row  . #        start, next row:  the cell left of the run's first pixel (x) gets
//   this row  / X X X    the triangle whose legs touch the run and the neighbour at (x-1, y+1)
//
// Each wedge is two lines: the fixed 77-character template, then its rotation and translation.
// Only neighbours inside the image count, and a written wedge widens the group's column extent
// to its own cell, so the group's bounding box always holds it.
#pragma once

#include <cstdint>

#include "geometry/scene.h"

namespace kubify {

// Called with the column cursor on a run's first pixel; may lower `minColumn`.
void WedgesAtRunStart(ScanState& state, std::int64_t& minColumn);
// Called with the column cursor just after a run's last pixel; may raise `maxColumn`.
void WedgesAtRunEnd(ScanState& state, std::int64_t& maxColumn);

}  // namespace kubify
