// The row-group scanner: every horizontal run of solid (0) pixels becomes one box, and the boxes
// of a group of rows are written as one object block:
//
//       object {
//           union {
//               box { < 2  0 -.5>< 5  1 .5>}       run of columns 3..5 in row 1
//           }
//       bounded_by{ box{<-.01 -.01 -.51>< 5.01  1.01 .51>} }
//       texture { Texture1 }
//       }
//
// A group without a solid pixel writes nothing. The scanner takes whole rows from the image
// (TargaSource::Rows) in picture order, whatever the file's storage.
#pragma once

#include <cstdint>

#include "geometry/scan_state.h"

namespace kubify {

// Scans rows state.y .. state.y + rowsAfterFirst, writes the group block, counts one primitive
// per box (and per wedge with `smoothing`), widens state.extents, and leaves the row cursor
// on the group's last row.
void ScanRowGroup(ScanState& state, std::int64_t rowsAfterFirst, bool smoothing);

}  // namespace kubify
