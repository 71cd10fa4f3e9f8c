// Fuzz target: command lines of any bytes through the parser, as one command tail and as
// arguments (the input split at its NUL bytes).
//
// Every outcome is checked against rules stated independently of the parser: the words are the
// blank-free runs of the tail (or the non-empty arguments) up to the first CR; help and version
// only for their words alone; option words are those that the pattern ^(/[SB13I][^/]*)+$
// matches, upper-cased; "Type mismatch" exactly for a "%" after their first "/B"; the usage text
// for fewer than two other words, "Unexpected word" for more; names too long for the file
// system refused, the input before the output; accepted names taken as typed with an extension
// and in capitals with one appended; the object name a scene identifier of at most 40 bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/options.h"
#include "support/memory_store.h"
#include "text/text_sink.h"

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
  static const std::regex pattern("(/[SB13I][^/]*)+");
  return std::regex_match(Upper(word), pattern);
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

  std::string options;
  std::vector<std::string> names;
  for (const std::string& word : words) {
    if (OptionWord(word)) {
      options += Upper(word) + " ";
    } else {
      names.push_back(word);
    }
  }
  const std::size_t b = options.find("/B");
  const bool mismatch = b != std::string::npos && options[b + 2] == '%';
  Require(mismatch == (result.outcome == ParseOutcome::kTypeMismatch),
          "Type mismatch does not follow a \"%\" after the first /B", input);
  if (mismatch) return;
  Require((names.size() < 2) == (result.outcome == ParseOutcome::kUsage),
          "usage text for the wrong words", input);
  if (names.size() < 2) return;
  Require((names.size() > 2) == (result.outcome == ParseOutcome::kUnexpectedWord),
          "third name not refused", input);
  if (names.size() > 2) {
    Require(result.word == Upper(names[2]), "wrong unexpected word", input);
    return;
  }

  const auto extension = [](const std::string& name) {
    const std::string_view last = LastPart(name);
    for (std::size_t i = 1; i + 1 < last.size(); ++i) {
      if (last[i] == '.') return true;
    }
    return false;
  };
  const std::string input0 = extension(names[0]) ? names[0] : Upper(names[0]) + ".TGA";
  const std::string output0 = extension(names[1]) ? names[1] : Upper(names[1]) + ".INC";
  const std::string* refused = !Fits(input0) ? &names[0] : !Fits(output0) ? &names[1] : nullptr;
  Require((refused != nullptr) == (result.outcome == ParseOutcome::kInvalidName),
          "name length rule", input);
  if (refused != nullptr) {
    Require(result.message == "Invalid Filename: " && result.word == Upper(*refused),
            "wrong refusal", input);
    CheckRefusalLine(result, input);
    return;
  }

  Require(result.outcome == ParseOutcome::kAccepted, "good names refused", input);
  const Options& o = result.options;
  Require(o.inputFileName == input0 && o.outputFileName == output0, "file names", input);
  Require(
      ShownName(o.inputFileName) == Upper(input0) && ShownName(o.outputFileName) == Upper(output0),
      "shown names", input);
  CheckObjectName(o.objectName, input);
  static constexpr int kRows[10] = {10000, 4, 7, 10, 13, 16, 20, 25, 35, 50};
  int level = 3;
  if (b != std::string::npos) {
    const char next = options[b + 2];
    level = next >= '0' && next <= '9' ? next - '0' : 0;
  }
  Require(o.groupRows == kRows[level] + 1, "rows per group", input);
  Require(o.smoothing == Contains(options, "/S"), "smoothing", input);
  Require(o.scaleToUnitHeight == Contains(options, "/1"), "scale", input);
  Require((o.syntax == Syntax::kPovray3) == Contains(options, "/3"), "syntax", input);
  Require(o.invert == Contains(options, "/I"), "invert", input);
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
  CheckWords(tailWords, ParseOptions(input), input);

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
  CheckWords(words, ParseWords(words), input);
  return 0;
}
