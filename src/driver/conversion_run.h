// The conversion run: from the banner to the summary line.
//
// Banner, command line, input image and include file opened, image validated, include-file
// header, one ScanRowGroup per row group while the spinner turns, trailer (overall bounding box,
// centring translation, optional scale), files closed, primitive count.
#pragma once

#include <string>
#include <vector>

namespace kubify {

// Runs one conversion for the words typed after the program's name (WordsOfArguments) and
// returns the exit status: 0 converted, 1 input image refused or a file failure, 2 unusable
// command line. Every status but 0 comes with one line on standard error that says why.
int ConversionRun(const std::vector<std::string>& words);

}  // namespace kubify
