// The conversion run: from the banner to the summary line.
//
// Banner, command line, input image and include file opened, image validated, the conversion by
// the output form's converter (writer/output_forms.h) while the spinner turns a step per row
// group, files closed, primitive count.
#pragma once

#include <string>
#include <vector>

namespace kubify {

// Runs one conversion for the words typed after the program's name (WordsOfArguments) and
// returns the exit status: 0 converted, 1 input image refused or a file failure, 2 unusable
// command line. Every status but 0 comes with one line on standard error that says why.
int ConversionRun(const std::vector<std::string>& words);

}  // namespace kubify
