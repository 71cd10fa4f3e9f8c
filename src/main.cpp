/*
 * Runs the conversion on the argument words and returns its status.
 */
#include "cmdline/options.h"
#include "driver/conversion_run.h"

int main(int argc, char** argv) {
  return kubify::ConversionRun(kubify::WordsOfArguments(argc, argv));
}
