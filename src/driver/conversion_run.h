// The conversion run: from the banner to the summary line.
//
// Banner, command line, input image and include file opened, image validated, the conversion
// (geometry/conversion.h) into the include writer while the spinner turns a step per row group,
// files closed, primitive count.
#pragma once

#include <string_view>

namespace kubify {

// Runs one conversion for the text typed after the program's name and returns the exit status:
// 0 converted, 1 input image refused or a file failure, 2 unusable command line.
int ConversionRun(std::string_view commandLine);

}  // namespace kubify
