// Fuzz target: command lines of any bytes through the parser, as one command tail and as
// arguments (the input split at its NUL bytes).
//
// Every outcome is checked against rules stated independently of the parser: the words are the
// blank-free runs of the tail (or the non-empty arguments) up to the first CR; help and version
// only for their words alone; "--" ends the options; dash words hold letters that the pattern
// ^-([S13IVFACML]|B[0-9]|T[0-9]+|D[0-9]+)+$ matches, each T's number from 1 to 99 and each D's from
// 1 to 9999; slash option words are those that ^(/[SB13ITVFACMLD][^/]*)+$ matches, upper-cased,
// unless their first part is an entry of the root folder; a warning for each slash option with
// letters not read; "Type mismatch" exactly for a "%" after their first "/B"; the usage text for a
// first "/T" or "/D" out of range or fewer than two other words; "Unexpected word" for the first
// dash word without options or a third name, whichever comes first; folders, block devices and
// names too long for the file system refused, the input before the output; accepted names taken as
// typed with an extension, as "-", or as a character device, FIFO or file under /dev, and in
// capitals with one appended otherwise; a slash option winning over a dash one; the object name a
// scene identifier of at most 40 bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/options.h"
#include "text/text_sink.h"
#include "writer/output_forms.h"

namespace {

using namespace kubify;

[[noreturn]] void Fail(const char* what, std::string_view input) {
  std::fprintf(stderr, "%s; input \"", what);
  for (unsigned char c : input) {
    if (c >= 32 && c < 127) {
      std::fputc(c, stderr);
    } else {
      std::fprintf(stderr, "\\x%02x", c);
    }
  }
  std::fprintf(stderr, "\"\n");
  std::abort();
}

void Require(bool condition, const char* what, std::string_view input) {
  if (!condition) Fail(what, input);
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool OptionWord(const std::string& word) {
  static const std::regex pattern("(/[SB13ITVFACMLD][^/]*)+");
  return std::regex_match(Upper(word), pattern);
}

// The entries of the root folder in capitals, read once: a slash word whose first part is one of
// them (or the root itself) is a path.
bool FirstPartExists(const std::string& word) {
  static const std::set<std::string> root = [] {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/", error)) {
      names.insert(Upper(entry.path().filename().string()));
    }
    return names;
  }();
  const std::string first = word.substr(1, word.find_first_of("/\\", 1) - 1);
  return first.empty() || first == "." || first == ".." || root.count(Upper(first)) > 0;
}

bool IsStream(const std::string& name) {
  std::error_code error;
  const auto status = std::filesystem::status(name, error);
  return !error &&
         (std::filesystem::is_character_file(status) || std::filesystem::is_fifo(status) ||
          (std::filesystem::is_regular_file(status) && name.rfind("/dev/", 0) == 0));
}

// The numbers after each `letter` (T or D) of an upper-cased dash word's letters; 0 for one of
// more than `digits` digits.
std::vector<int> NumbersAfter(const std::string& letters, char letter, std::size_t digits) {
  const std::regex number(std::string(1, letter) + "([0-9]*)");
  std::vector<int> numbers;
  for (auto it = std::sregex_iterator(letters.begin(), letters.end(), number);
       it != std::sregex_iterator(); ++it) {
    const std::string found = (*it)[1];
    numbers.push_back(found.empty() || found.size() > digits ? 0 : std::stoi(found));
  }
  return numbers;
}
std::vector<int> ThresholdNumbers(const std::string& letters) {
  return NumbersAfter(letters, 'T', 3);
}
std::vector<int> SpeckNumbers(const std::string& letters) { return NumbersAfter(letters, 'D', 4); }

bool DashWordHoldsOptions(const std::string& word) {
  static const std::regex pattern("-(?:[S13IVFACML]|B[0-9]|T[0-9]+(?![0-9])|D[0-9]+(?![0-9]))+");
  const std::string upper = Upper(word);
  if (!std::regex_match(upper, pattern)) return false;
  for (const int n : ThresholdNumbers(upper.substr(1))) {
    if (n < 1 || n > 99) return false;
  }
  for (const int n : SpeckNumbers(upper.substr(1))) {
    if (n < 1 || n > 9999) return false;
  }
  return true;
}

std::string_view LastPart(std::string_view name) {
  const std::size_t at = name.find_last_of("/\\");
  return at == std::string_view::npos ? name : name.substr(at + 1);
}

bool Fits(const std::string& name) {
  if (name.size() > 4095) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = name.find_first_of("/\\", start);
    const std::size_t length = (end == std::string::npos ? name.size() : end) - start;
    if (length > 255) return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

void CheckObjectName(const std::string& name, std::string_view input) {
  Require(!name.empty() && name.size() <= 40, "object name length", input);
  Require(name[0] < '0' || name[0] > '9', "object name starts with a digit", input);
  for (const char c : name) {
    Require((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_', "object name byte",
            input);
  }
}

// The refusal line as the console shows it: message and word, broken at 80 columns.
void CheckRefusalLine(const ParseResult& result, std::string_view input) {
  // A line feed inside a word moves the real cursor behind the sink's back; nothing to check.
  if ((result.message + result.word).find('\n') != std::string::npos) return;
  MemoryStore store;
  TextSink console = TextSink::Console(store, 80);
  console.text(result.message);
  console.text(result.word);
  console.endLine();
  std::string joined;
  std::size_t lineLength = 0;
  for (char c : store.Contents()) {
    if (c == '\n') {
      lineLength = 0;
      continue;
    }
    Require(++lineLength <= 80, "refusal line runs past column 80", input);
    joined += c;
  }
  Require(joined == result.message + result.word, "refusal line lost characters", input);
}

void CheckWords(const std::vector<std::string>& words, const ParseResult& result,
                std::string_view input) {
  for (const std::string& word : words) {
    Require(!word.empty(), "an empty word", input);
    Require(!Contains(word, "\r") && !Contains(word, std::string_view("\0", 1)),
            "a word holds CR or NUL", input);
  }
  const std::string alone = words.size() == 1 ? Upper(words[0]) : "";
  const bool help = alone == "--HELP" || alone == "-H" || alone == "-?" || alone == "/?";
  Require(help == (result.outcome == ParseOutcome::kHelp), "help for the wrong words", input);
  const bool version = alone == "--VERSION";
  Require(version == (result.outcome == ParseOutcome::kVersion), "version for the wrong words",
          input);
  if (help || version) return;

  // The words sorted: slash options (joined, upper-cased, one blank after each word), dash
  // letters, names, and the place of the first dash word without options.
  std::string slash;
  std::string dash;
  std::vector<std::size_t> names;
  std::size_t unknown = words.size();
  std::size_t unread = 0;
  bool ended = false;
  bool sawB = false;
  bool stopped = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (!ended && word == "--") {
      ended = true;
    } else if (!ended && word.size() > 1 && word[0] == '-') {
      if (DashWordHoldsOptions(word)) {
        dash += Upper(word.substr(1)) + " ";
      } else if (unknown == words.size()) {
        unknown = i;
      }
    } else if (!ended && OptionWord(word) && !FirstPartExists(word)) {
      // A "%" after the first /B stops the reading, and with it the warnings.
      if (stopped) continue;
      static const std::regex option("/([SB13ITVFACMLD])([^/]*)");
      const std::string upper = Upper(word);
      for (auto it = std::sregex_iterator(upper.begin(), upper.end(), option);
           it != std::sregex_iterator(); ++it) {
        std::string rest = (*it)[2];
        if ((*it)[1] == "B") {
          if (!sawB && !rest.empty() && rest[0] == '%') stopped = true;
          sawB = true;
          if (stopped) break;
          rest = rest.substr(rest.empty() ? 0 : 1);
        }
        if ((*it)[1] == "T" || (*it)[1] == "D") {
          rest = rest.substr(std::min(rest.find_first_not_of("0123456789"), rest.size()));
        }
        if (rest.find_first_not_of(' ') != std::string::npos) ++unread;
      }
      slash += upper + " ";
    } else {
      names.push_back(i);
    }
  }
  // And one for a threshold that "/A" makes of no effect (its letters are checked below), or
  // with one object per colour one for each of /T, /I and /A.
  const bool accepted = result.outcome == ParseOutcome::kAccepted;
  const Options& given = result.options;
  const bool layers = accepted && given.form != nullptr && given.form->layers;
  const std::size_t idle = layers
                               ? std::size_t{given.threshold != 0} + given.invert + given.opaqueOnly
                               : std::size_t{accepted && given.opaqueOnly && given.threshold != 0};
  Require(result.warnings.size() == unread + idle,
          "a warning for each option with letters not read", input);
  const std::size_t b = slash.find("/B");
  const bool mismatch = b != std::string::npos && slash[b + 2] == '%';
  Require(mismatch == (result.outcome == ParseOutcome::kTypeMismatch),
          "Type mismatch does not follow a \"%\" after the first /B", input);
  if (mismatch) return;
  const std::size_t t = slash.find("/T");
  int slashThreshold = 0;
  if (t != std::string::npos) {
    const std::size_t end = std::min(slash.find_first_not_of("0123456789", t + 2), slash.size());
    const std::string digits = slash.substr(t + 2, end - t - 2);
    slashThreshold = digits.empty() || digits.size() > 3 ? 0 : std::stoi(digits);
    if (slashThreshold < 1 || slashThreshold > 99) {
      Require(result.outcome == ParseOutcome::kUsage, "a /T out of range accepted", input);
      return;
    }
  }
  const std::size_t d = slash.find("/D");
  int slashSpeck = 0;
  if (d != std::string::npos) {
    const std::size_t end = std::min(slash.find_first_not_of("0123456789", d + 2), slash.size());
    const std::string digits = slash.substr(d + 2, end - d - 2);
    slashSpeck = digits.empty() || digits.size() > 4 ? 0 : std::stoi(digits);
    if (slashSpeck < 1 || slashSpeck > 9999) {
      Require(result.outcome == ParseOutcome::kUsage, "a /D out of range accepted", input);
      return;
    }
  }
  const std::size_t third = names.size() > 2 ? names[2] : words.size();
  const std::size_t first = std::min(unknown, third);
  Require((first < words.size()) == (result.outcome == ParseOutcome::kUnexpectedWord),
          "unexpected word not refused", input);
  if (first < words.size()) {
    Require(result.word == ShownText(Upper(words[first])), "wrong unexpected word", input);
    return;
  }
  // With two names the usage text comes only for the light form's rules, below.
  Require(names.size() >= 2 || result.outcome == ParseOutcome::kUsage,
          "usage text for the wrong words", input);
  if (names.size() < 2) return;

  const auto extension = [](const std::string& name) {
    const std::string_view last = LastPart(name);
    for (std::size_t i = 1; i + 1 < last.size(); ++i) {
      if (last[i] == '.') return true;
    }
    return false;
  };
  const auto folder = [](const std::string& name) {
    const std::string_view last = LastPart(name);
    std::error_code error;
    return last.empty() || last == "." || last == ".." ||
           std::filesystem::is_block_file(std::filesystem::status(name, error));
  };
  const auto fileName = [&](const std::string& word, const char* added) {
    return word == "-" || IsStream(word) || extension(word) ? word : Upper(word) + added;
  };
  const std::string& inputWord = words[names[0]];
  const std::string& outputWord = words[names[1]];
  const std::string input0 = fileName(inputWord, ".TGA");
  const std::string output0 = fileName(outputWord, ".INC");
  const std::string* refused = folder(inputWord) || !Fits(input0)     ? &inputWord
                               : folder(outputWord) || !Fits(output0) ? &outputWord
                                                                      : nullptr;
  Require((refused != nullptr) == (result.outcome == ParseOutcome::kInvalidName), "name rules",
          input);
  if (refused != nullptr) {
    Require(result.message == "Invalid Filename: " && result.word == ShownText(Upper(*refused)),
            "wrong refusal", input);
    CheckRefusalLine(result, input);
    return;
  }

  // The light form: no wedges, and a mask picture beside an include that is a file.
  static const std::regex numberedLetters("B[0-9]|T[0-9]+|D[0-9]+");
  const std::string dashLetters = std::regex_replace(dash, numberedLetters, "");
  const auto asked = [&](const char* slashOption, char dashLetter) {
    return Contains(slash, slashOption) || dashLetters.find(dashLetter) != std::string::npos;
  };
  if (asked("/L", 'L')) {
    const bool refusedForm = asked("/S", 'S') || output0 == "-" || IsStream(output0);
    Require(refusedForm == (result.outcome == ParseOutcome::kUsage), "light form rules", input);
    if (refusedForm) return;
  }
  Require(result.outcome == ParseOutcome::kAccepted, "good names refused", input);
  const Options& o = result.options;
  Require(o.inputFileName == input0 && o.outputFileName == output0, "file names", input);
  Require(ShownName(o.inputFileName) == ShownText(Upper(input0)) &&
              ShownName(o.outputFileName) == ShownText(Upper(output0)),
          "shown names", input);
  static constexpr std::string_view kDropped[] = {".tga", ".png", ".pbm", ".pgm", ".ppm", ".pnm"};
  CheckObjectName(DeclaredName(o, kDropped), input);
  static constexpr int kRows[10] = {10000, 4, 7, 10, 13, 16, 20, 25, 35, 50};
  int level = 3;
  const std::size_t dashB = dash.find('B');
  if (b != std::string::npos) {
    const char next = slash[b + 2];
    level = next >= '0' && next <= '9' ? next - '0' : 0;
  } else if (dashB != std::string::npos) {
    level = dash[dashB + 1] - '0';
  }
  Require(o.groupRows == kRows[level] + 1, "rows per group", input);
  const std::vector<int> dashThresholds = ThresholdNumbers(dash);
  const int threshold = slashThreshold != 0      ? slashThreshold
                        : dashThresholds.empty() ? 0
                                                 : dashThresholds[0];
  Require(o.threshold == threshold, "threshold", input);
  const std::vector<int> dashSpecks = SpeckNumbers(dash);
  Require(o.speckSize == (slashSpeck != 0      ? slashSpeck
                          : dashSpecks.empty() ? 0
                                               : dashSpecks[0]),
          "speck size", input);
  // Dash letters: a B's digit or a T's number are no letters of their own.
  static const std::regex numbered("B[0-9]|T[0-9]+|D[0-9]+");
  const std::string letters = std::regex_replace(dash, numbered, "");
  const auto on = [&](const char* slashOption, char dashLetter) {
    return Contains(slash, slashOption) || letters.find(dashLetter) != std::string::npos;
  };
  Require(o.smoothing == on("/S", 'S'), "smoothing", input);
  Require(o.scaleToUnitHeight == on("/1", '1'), "scale", input);
  const OutputForm* form = on("/L", 'L')   ? &kLightForm
                           : on("/M", 'M') ? &kMergeForm
                           : on("/C", 'C') ? &kColoursForm
                           : on("/3", '3') ? &kBoxesForm
                                           : &kClassicForm;
  Require(o.form == form, "form", input);
  Require(o.invert == on("/I", 'I'), "invert", input);
  Require(o.verbose == on("/V", 'V'), "verbose", input);
  Require(o.opaqueOnly == on("/A", 'A'), "opaque only", input);
  Require(o.pictureFrame == on("/F", 'F'), "picture frame", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // As one command tail: the words are the blank-free runs before the first CR or NUL.
  std::vector<std::string> tailWords;
  const std::string_view tail = input.substr(0, input.find_first_of(std::string_view("\r\0", 2)));
  std::string word;
  for (const char c : tail) {
    if (c == ' ') {
      if (!word.empty()) tailWords.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) tailWords.push_back(word);
  Require(WordsOfTail(input) == tailWords, "tail words", input);
  CheckWords(tailWords, ParseOptions(input, kFormOptions), input);

  // As arguments: split at NUL, each one word up to a CR, which also ends the list.
  std::vector<std::string> arguments = {"kubify"};
  std::size_t start = 0;
  while (true) {
    const std::size_t end = input.find('\0', start);
    arguments.emplace_back(input.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  const int argc = static_cast<int>(argv.size());
  const std::vector<std::string> words = WordsOfArguments(argc, argv.data());
  if (argc == 2) {
    Require(words == WordsOfTail(arguments[1]), "one argument is a tail", input);
  } else {
    std::vector<std::string> expected;
    for (int i = 1; i < argc; ++i) {
      const std::string& a = arguments[static_cast<std::size_t>(i)];
      const std::string kept = a.substr(0, a.find('\r'));
      if (!kept.empty()) expected.push_back(kept);
      if (kept.size() != a.size()) break;
    }
    Require(words == expected, "argument words", input);
  }
  CheckWords(words, ParseWords(words, kFormOptions), input);
  return 0;
}
