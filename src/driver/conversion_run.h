// The conversion run: from the banner to the summary line.
//
// Banner, command line, input image and include file opened, image validated, include-file
// header, one ScanRowGroup per row group while the spinner turns, trailer (overall bounding box,
// centring translation, optional scale), files closed, primitive count.
#pragma once

#include <string_view>

namespace kubify {

// Runs one conversion for the text typed after the program's name and returns the exit status:
// 0 converted, 1 input image refused or a file failure, 2 unusable command line.
int ConversionRun(std::string_view commandLine);

}  // namespace kubify
