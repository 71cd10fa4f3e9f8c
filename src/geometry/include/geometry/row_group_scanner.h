// The row-group scanner: finds every horizontal run of solid (0) pixels of a group of rows, and
// with smoothing the wedges beside the runs' ends, and tells the include writer in the order the
// include text has them; the writer makes a box of each run and a block of the group:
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
// (RowSource::Rows) in picture order, whatever the file's storage.
#pragma once

#include <cstdint>

#include "image/row_source.h"
#include "writer/extents.h"
#include "writer/include_writer.h"

namespace kubify {

// Scans rows firstRow .. lastRow as one row group, tells `writer` each run and wedge and the
// group's end, and returns the group's extents.
Extents ScanRowGroup(RowSource& image, IncludeWriter& writer, std::int64_t firstRow,
                     std::int64_t lastRow, bool smoothing);

}  // namespace kubify
