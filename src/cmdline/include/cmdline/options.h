// The command line: words typed after the program's name, turned into file names and options.
//
//   KUBIFY INPUT OUTPUT [/Bn] [/S] [/1] [/3] [/I]
//
// Option words may stand anywhere; the first two other words are the names. Parsing has no side
// effects: it gives Options, or the refusal that the driver prints.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/text_sink.h"

namespace kubify {

// The scene language the include file is written in.
enum class Syntax {
  kClassic,  // POV-Ray 1 and 2, the default
  kPovray3,  // "/3": POV-Ray 3.x
};

// A file name as the console shows it: in capitals, as names typed here always were.
std::string ShownName(std::string_view fileName);

struct Options {
  // The names to open: as typed when the last part has an extension, else in capitals with
  // ".TGA" or ".INC" appended (so a missing include file is created in capitals).
  // The console shows them in capitals (ShownName).
  std::string inputFileName;
  std::string outputFileName;
  std::string objectName;          // the input's last part as a scene identifier (ObjectName)
  bool smoothing = false;          // "/S": wedges beside the ends of runs
  bool scaleToUnitHeight = false;  // "/1": scale the object to a height of one unit
  bool invert = false;             // "/I": light pixels are solid
  int groupRows = 11;              // image rows per row group, from the bounding level
  Syntax syntax = Syntax::kClassic;
};

enum class ParseOutcome {
  kAccepted,
  kUsage,           // fewer than two names
  kUnexpectedWord,  // a third name: "Unexpected word: " and `word`, then the usage text
  kInvalidName,     // `message` and `word` make the refusal line
  kTypeMismatch,    // "%" after "/B"
  kHelp,            // a help word alone: the usage text, and no failure
  kVersion,         // "--version" alone: the banner is all
};

struct ParseResult {
  ParseOutcome outcome = ParseOutcome::kUsage;
  Options options;
  std::string message;
  std::string word;
  // For a refusal, what was wrong, for the standard-error line ("kubify: " comes in front).
  std::string reason;
};

// The words of one command tail: leading blanks dropped, cut at the first CR or NUL, split at
// runs of blanks. Spelling is kept.
std::vector<std::string> WordsOfTail(std::string_view line);

// The words of the program's arguments: a single argument is a command tail (WordsOfTail);
// two or more are one word each, blanks and all, an empty one no word. As in a tail, the words
// end at the first CR.
std::vector<std::string> WordsOfArguments(int argc, const char* const* argv);

// Whether `word` is made only of options: upper-cased, it matches ^(/[SB13I][^/]*)+$.
bool IsOptionWord(std::string_view word);

// The name the object is declared under: the last part of the input word (after its last "/"
// or "\"), without an image extension (.tga .png .pbm .pgm .ppm .pnm in any case), in capitals,
// with every byte outside A-Z, 0-9 and "_" written as "_", a "_" in front when it would begin
// with a digit or be empty, and cut to 40 characters.
std::string ObjectName(std::string_view inputWord);

// Parses the words typed after the program's name.
ParseResult ParseWords(const std::vector<std::string>& words);
// The same for one command tail.
ParseResult ParseOptions(std::string_view line);

// The usage text, fifteen lines.
void ShowUsage(TextSink& console);

}  // namespace kubify
