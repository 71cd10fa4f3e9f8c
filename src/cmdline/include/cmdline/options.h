// The command line: words typed after the program's name, turned into file names and options.
//
//   KUBIFY INPUT OUTPUT [/Bn] [/S] [/1] [/3] [/I] [/Tnn] [/V] [/F] [/A] [/Dn]
//
// Option words may stand anywhere; the first two other words are the names. Options come in two
// spellings: slash words (/S, /3/s, /B5) and dash words, whose letters may be bundled (-3s,
// -b5, -t40); "--" ends the options. Parsing opens no file: it gives Options, or the refusal
// that the driver prints. It only asks the file system what a word names, so that an absolute
// path is not read as options and a device is not given an extension.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/shown_text.h"
#include "text/text_sink.h"

namespace kubify {

struct OutputForm;  // a row of the writer's table of output forms (writer/output_forms.h)

// An output form as the command line sees it. The parser is given the writer's rows this way
// (kFormOptions), so that a form's letter is spelled only in its row.
struct FormOption {
  char letter = '\0';     // of its option, in capitals; '\0' for the default form
  std::string_view name;  // in the reason that refuses "/S" for a form without wedges
  bool wedges = true;
  bool mask = false;  // written beside the include, so OUTPUT must name a file
  const OutputForm* form = nullptr;
  bool layers = false;  // one object per colour: the solid rule's options do nothing
};

// A file name as the console shows it: in capitals, as names typed here always were, and with
// control characters as "?" (ShownText).
std::string ShownName(std::string_view fileName);

// The name of standard input or output, for INPUT and OUTPUT.
inline constexpr std::string_view kStandardStream = "-";

struct Options {
  // The names to open: as typed when the last part has an extension, or when the name is a
  // character device, a FIFO or a file reached through /dev, else in capitals with ".TGA" or
  // ".INC" appended (so a missing include file is created in capitals); "-" for standard input
  // or output. The console shows
  // them in capitals (ShownName).
  std::string inputFileName;
  std::string outputFileName;
  // The input is read as a stream, copied into a temporary file first: "-", a device, a FIFO,
  // a file reached through /dev.
  bool inputIsStream = false;
  bool smoothing = false;          // "/S": wedges beside the ends of runs
  bool scaleToUnitHeight = false;  // "/1": scale the object to a height of one unit
  bool invert = false;             // "/I": light pixels are solid
  bool verbose = false;            // "/V": a line on standard error says what was declared
  bool pictureFrame = false;       // "/F": placed by the picture's frame, not its solid pixels
  bool opaqueOnly = false;         // "/A": opaque pixels are solid, whatever their colour
  int threshold = 0;               // "/Tnn": dark below nn percent lightness; 0 when not given
  int speckSize = 0;               // "/Dn": pieces of at most n pixels dropped; 0 when not given
  int groupRows = 11;              // image rows per row group, from the bounding level
  // The form the run writes: the row of the last form letter given in the table's order, else
  // the table's first row.
  const OutputForm* form = nullptr;
};

enum class ParseOutcome {
  kAccepted,
  kUsage,           // fewer than two names, or a number that cannot be used
  kUnexpectedWord,  // a third name or an unknown dash word: "Unexpected word: " and `word`,
                    // then the usage text
  kInvalidName,     // `message` and `word` make the refusal line
  kTypeMismatch,    // "%" after "/B"
  kHelp,            // a help word alone: the usage text, and no failure
  kVersion,         // "--version" alone: the banner is all
};

struct ParseResult {
  ParseOutcome outcome = ParseOutcome::kUsage;
  Options options;
  std::string message;
  std::string word;  // as shown: in capitals, control characters as "?"
  // For a refusal, what was wrong, for the standard-error line ("kubify: " comes in front).
  std::string reason;
  // Said on standard error whatever the outcome: letters of slash words that nothing reads.
  std::vector<std::string> warnings;
};

// The words of one command tail: leading blanks dropped, cut at the first CR or NUL, split at
// runs of blanks. Spelling is kept.
std::vector<std::string> WordsOfTail(std::string_view line);

// The words of the program's arguments: a single argument is a command tail (WordsOfTail);
// two or more are one word each, blanks and all, an empty one no word. As in a tail, the words
// end at the first CR.
std::vector<std::string> WordsOfArguments(int argc, const char* const* argv);

// Whether `word` is made only of slash options: upper-cased, it matches ^(/[SBITV1...][^/]*)+$,
// with the letters of the forms `forms` among the others. (A word that begins with "/" is first
// a name when its first part exists; see ParseWords.)
bool IsOptionWord(std::string_view word, std::span<const FormOption> forms);

// The name the object is declared under, for the file name `name`: its last part (after its last
// "/" or "\"), without one extension of `dropped` (compared in capitals), in capitals, with every
// byte outside A-Z, 0-9 and "_" written as "_", a "_" in front when it would begin with a digit
// or be empty, and cut to 40 characters.
std::string ObjectName(std::string_view name, std::span<const std::string_view> dropped);
// The object's name for a run: after the input file (dropping the image extensions
// `dropped`); for standard input after the output's last part without its extension, and IMAGE
// when the output is standard output too.
std::string DeclaredName(const Options& options, std::span<const std::string_view> dropped);

// Parses the words typed after the program's name, choosing among the output forms `forms`
// (kFormOptions of writer/output_forms.h; the first is the default).
ParseResult ParseWords(const std::vector<std::string>& words, std::span<const FormOption> forms);
// The same for one command tail.
ParseResult ParseOptions(std::string_view line, std::span<const FormOption> forms);

// The usage text.
void ShowUsage(TextSink& console);

}  // namespace kubify
