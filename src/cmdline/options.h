// The command line: the tail typed after the program's name, turned into file names and options.
//
//   KUBIFY INPUT OUTPUT [/Bn] [/S] [/1] [/3]
//
// Options are found anywhere in the tail; only the first two words are names. Parsing has no
// side effects: it gives Options, or the refusal that the driver prints.
#pragma once

#include <string>
#include <string_view>

#include "output/text_sink.h"

namespace kubify {

// The scene language the include file is written in.
enum class Syntax {
  kClassic,  // POV-Ray 1 and 2, the default
  kPovray3,  // "/3": POV-Ray 3.x
};

struct Options {
  std::string inputFileName;       // first word + ".TGA"
  std::string outputFileName;      // second word + ".INC"
  std::string objectName;          // first word as a scene identifier (ObjectName)
  bool smoothing = false;          // "/S": wedges beside the ends of runs
  bool scaleToUnitHeight = false;  // "/1": scale the object to a height of one unit
  bool invert = false;             // "/I": light pixels are solid
  int groupRows = 11;              // image rows per row group, from the bounding level
  Syntax syntax = Syntax::kClassic;
};

enum class ParseOutcome {
  kAccepted,
  kUsage,         // fewer than two names, or too many words
  kInvalidName,   // `message` and `word` make the refusal line
  kTypeMismatch,  // "%" after "/B"
  kHelp,          // the tail is a help word alone: the usage text, and no failure
  kVersion,       // the tail is "--version" alone: the banner is all
};

struct ParseResult {
  ParseOutcome outcome = ParseOutcome::kUsage;
  Options options;
  std::string message;
  std::string word;
};

// The tail as the parser sees it: leading blanks dropped, cut at the first CR or NUL, a-z in
// capitals, trailing blanks kept.
std::string CommandTail(std::string_view line);

// The command tail from the program's arguments, joined with single blanks.
std::string CommandLineFromArguments(int argc, const char* const* argv);

// The name the object is declared under: the last part of the input word (after its last "/"
// or "\"), with every byte outside A-Z, a-z, 0-9 and "_" written as "_", and a "_" in front
// when it would begin with a digit or be empty.
std::string ObjectName(std::string_view inputWord);

// Parses the text typed after the program's name.
ParseResult ParseOptions(std::string_view line);

// The usage text, twelve lines.
void ShowUsage(TextSink& console);

}  // namespace kubify
