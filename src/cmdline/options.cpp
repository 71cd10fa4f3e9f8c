#include "cmdline/options.h"

#include <cerrno>
#include <cstring>

namespace kubify {

namespace {

// Further rows after a group's first, by bounding level.
constexpr int kRowsForLevel[10] = {10000, 4, 7, 10, 13, 16, 20, 25, 35, 50};
// The longest name part and whole name that Linux file systems take.
constexpr std::size_t kPartLimit = 255;
constexpr std::size_t kNameLimit = 4095;
constexpr std::size_t kObjectNameLimit = 40;  // the longest identifier POV-Ray promises

constexpr const char* kHelpWords[] = {"--HELP", "-H", "-?", "/?"};
constexpr const char* kImageExtensions[] = {".TGA", ".PNG", ".PBM", ".PGM", ".PPM", ".PNM"};

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = Upper(c);
  return upper;
}

bool IsIdentifierByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

std::string_view LastPart(std::string_view name) {
  const std::size_t separator = name.find_last_of("/\\");
  return separator == std::string_view::npos ? name : name.substr(separator + 1);
}

// An extension is a "." that is neither the first nor the last character of the last part.
bool HasExtension(std::string_view name) {
  const std::string_view last = LastPart(name);
  return last.size() >= 3 && last.substr(1, last.size() - 2).find('.') != std::string_view::npos;
}

bool FitsTheFileSystem(std::string_view name) {
  if (name.size() > kNameLimit) return false;
  std::size_t part = 0;
  for (const char c : name) {
    part = c == '/' || c == '\\' ? 0 : part + 1;
    if (part > kPartLimit) return false;
  }
  return true;
}

}  // namespace

std::string ShownName(std::string_view fileName) { return UpperCase(fileName); }

std::vector<std::string> WordsOfTail(std::string_view line) {
  line = line.substr(0, line.find_first_of(std::string_view("\r\0", 2)));
  std::vector<std::string> words;
  std::size_t at = 0;
  while (true) {
    at = line.find_first_not_of(' ', at);
    if (at == std::string_view::npos) break;
    const std::size_t end = line.find(' ', at);
    words.emplace_back(line.substr(at, end == std::string_view::npos ? end : end - at));
    if (end == std::string_view::npos) break;
    at = end;
  }
  return words;
}

std::vector<std::string> WordsOfArguments(int argc, const char* const* argv) {
  if (argc == 2) return WordsOfTail(argv[1]);
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    const char* cr = std::strchr(argv[i], '\r');
    const std::string_view word(argv[i], cr != nullptr ? cr - argv[i] : std::strlen(argv[i]));
    if (!word.empty()) words.emplace_back(word);
    if (cr != nullptr) break;
  }
  return words;
}

bool IsOptionWord(std::string_view word) {
  if (word.empty() || word[0] != '/') return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] != '/') continue;
    if (i + 1 >= word.size() || std::strchr("SB13I", Upper(word[i + 1])) == nullptr) return false;
  }
  return true;
}

std::string ObjectName(std::string_view inputWord) {
  std::string part = UpperCase(LastPart(inputWord));
  if (HasExtension(part)) {
    for (const char* extension : kImageExtensions) {
      const std::size_t length = std::strlen(extension);
      if (part.size() > length && part.compare(part.size() - length, length, extension) == 0) {
        part.resize(part.size() - length);
        break;
      }
    }
  }
  std::string name;
  if (part.empty() || (part[0] >= '0' && part[0] <= '9')) name += '_';
  for (const char c : part) name += IsIdentifierByte(c) ? c : '_';
  if (name.size() > kObjectNameLimit) name.resize(kObjectNameLimit);
  return name;
}

ParseResult ParseWords(const std::vector<std::string>& words) {
  ParseResult result;
  Options& options = result.options;
  // The words people try first on any command; anything beside them makes them names again.
  if (words.size() == 1) {
    const std::string word = UpperCase(words[0]);
    for (const char* help : kHelpWords) {
      if (word == help) {
        result.outcome = ParseOutcome::kHelp;
        return result;
      }
    }
    if (word == "--VERSION") {
      result.outcome = ParseOutcome::kVersion;
      return result;
    }
  }

  // The options are read from the option words joined as one tail, as they always were read
  // from the whole tail: a "/B" that ends a word is followed by a blank.
  std::string optionText;
  std::vector<const std::string*> names;
  for (const std::string& word : words) {
    if (IsOptionWord(word)) {
      optionText += UpperCase(word) + " ";
    } else {
      names.push_back(&word);
    }
  }
  int level = 3;
  if (const std::size_t b = optionText.find("/B"); b != std::string::npos) {
    const char next = optionText[b + 2];
    if (next == '%') {
      result.outcome = ParseOutcome::kTypeMismatch;
      result.reason = "/B%: the bounding level must be a digit from 1 to 9";
      return result;
    }
    level = next >= '0' && next <= '9' ? next - '0' : 0;
  }
  const auto has = [&](const char* option) { return optionText.find(option) != std::string::npos; };
  options.smoothing = has("/S");
  options.scaleToUnitHeight = has("/1");
  options.invert = has("/I");
  if (has("/3")) options.syntax = Syntax::kPovray3;

  if (names.size() < 2) {
    result.outcome = ParseOutcome::kUsage;
    result.reason = names.empty() ? "INPUT and OUTPUT must be named" : "OUTPUT must be named";
    return result;
  }
  if (names.size() > 2) {
    result.outcome = ParseOutcome::kUnexpectedWord;
    result.word = UpperCase(*names[2]);
    result.reason = *names[2] + ": a third name; only INPUT and OUTPUT are named";
    return result;
  }

  const auto fileName = [](const std::string& word, const char* extension, std::string& open) {
    open = HasExtension(word) ? word : UpperCase(word) + extension;
    return FitsTheFileSystem(open);
  };
  const std::pair<const std::string*, bool> checked[] = {
      {names[0], fileName(*names[0], ".TGA", options.inputFileName)},
      {names[1], fileName(*names[1], ".INC", options.outputFileName)},
  };
  for (const auto& [word, fits] : checked) {
    if (fits) continue;
    result.outcome = ParseOutcome::kInvalidName;
    result.message = "Invalid Filename: ";
    result.word = UpperCase(*word);
    result.reason = *word + ": " + std::strerror(ENAMETOOLONG);
    return result;
  }

  options.groupRows = kRowsForLevel[level] + 1;
  options.objectName = ObjectName(*names[0]);
  result.outcome = ParseOutcome::kAccepted;
  return result;
}

ParseResult ParseOptions(std::string_view line) { return ParseWords(WordsOfTail(line)); }

void ShowUsage(TextSink& console) {
  static constexpr const char* kLines[] = {
      "Usage:",
      "KUBIFY INPUT OUTPUT [/Bn] [/S] [/1] [/3] [/I]",
      "",
      "INPUT is the image: Targa, PNG or netpbm file (.TGA added when no extension)",
      "OUTPUT is the POV #include file (.INC added when no extension)",
      "/S  - Enables smoothing.",
      "/Bn - Indicates a bounding level.  Must be 1-9, default is 3.",
      "/1  - Scales object to a height of 1 unit.",
      "/3  - Writes POV-Ray 3.x syntax (3.7 and later).",
      "/I  - Inverts: light pixels are solid.",
      "",
      "Examples:",
      "KUBIFY a-bookmn bookman",
      "KUBIFY mypic-z z-object /s /b6",
      "KUBIFY pictures/logo.png logo.inc /3/s",
  };
  for (const char* line : kLines) {
    console.text(line);
    console.endLine();
  }
}

}  // namespace kubify
