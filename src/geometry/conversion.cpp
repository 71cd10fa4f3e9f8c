/*
 * Passes an image's row groups to the writer between Begin and End, merging their extents because
 * End takes those of the whole image.
 */
#include "geometry/conversion.h"

#include <algorithm>

#include "geometry/row_group_scanner.h"

namespace kubify {

ConversionResult Convert(RowSource& rows, IncludeWriter& writer, const Options& options,
                         const std::function<void()>& progress) {
  const std::int64_t height = rows.Height();
  // With a step below 1, `first` would never get past `height`.
  const std::int64_t groupRows = std::max(options.groupRows, 1);
  writer.Begin(rows.Width());
  ConversionResult result;
  for (std::int64_t first = 1; first <= height; first += groupRows) {
    // The last group may be short: 25 rows in groups of 11 give 1-11, 12-22 and 23-25.
    const std::int64_t last = std::min(height, first + groupRows - 1);
    Widen(result.extents, ScanRowGroup(rows, writer, first, last, options.smoothing));
    if (progress) progress();
  }
  writer.End(result.extents);
  result.primitives = writer.Primitives();
  return result;
}

}  // namespace kubify
