// The conversion of an image into include text: the row groups from the bottom row up, each
// scanned once, between the writer's beginning and end. The driver, the tests and the fuzz
// targets all convert through here.
#pragma once

#include <cstdint>
#include <functional>

#include "cmdline/options.h"
#include "image/row_source.h"
#include "writer/extents.h"
#include "writer/include_writer.h"

namespace kubify {

struct ConversionResult {
  std::int64_t primitives = 0;
  Extents extents;  // of everything written
};

// Reads every row of `rows` once, in order, in groups of options.groupRows rows, with
// options.smoothing, and writes the whole include text through `writer`. `progress` (if any) is
// called after each row group.
ConversionResult Convert(RowSource& rows, IncludeWriter& writer, const Options& options,
                         const std::function<void()>& progress = {});

}  // namespace kubify
