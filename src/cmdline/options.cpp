#include "cmdline/options.h"

namespace kubify {

namespace {

// Further rows after a group's first, by bounding level.
constexpr int kRowsForLevel[10] = {10000, 4, 7, 10, 13, 16, 20, 25, 35, 50};
constexpr std::size_t kNameLimit = 8;

// 1-based position of the next blank after position `after`, 0 when there is none.
std::size_t NextBlank(std::string_view text, std::size_t after) {
  if (after >= text.size()) return 0;
  const std::size_t found = text.find(' ', after);
  return found == std::string_view::npos ? 0 : found + 1;
}

bool IsIdentifierByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::string ObjectName(std::string_view inputWord) {
  const std::size_t lastSeparator = inputWord.find_last_of("/\\");
  if (lastSeparator != std::string_view::npos) inputWord.remove_prefix(lastSeparator + 1);
  std::string name;
  if (inputWord.empty() || (inputWord[0] >= '0' && inputWord[0] <= '9')) name += '_';
  for (const char c : inputWord) name += IsIdentifierByte(c) ? c : '_';
  return name;
}

std::string CommandTail(std::string_view line) {
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  line.remove_prefix(first);
  line = line.substr(0, line.find_first_of(std::string_view("\r\0", 2)));
  std::string tail(line);
  for (char& c : tail) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return tail;
}

std::string CommandLineFromArguments(int argc, const char* const* argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

ParseResult ParseOptions(std::string_view line) {
  const std::string tail = CommandTail(line);
  const std::string_view trimmed = std::string_view(tail).substr(0, tail.find_last_not_of(' ') + 1);
  ParseResult result;
  Options& options = result.options;
  // The words people try first on any command; anything around them makes them names again.
  if (trimmed == "--HELP" || trimmed == "-H" || trimmed == "-?" || trimmed == "/?") {
    result.outcome = ParseOutcome::kHelp;
    return result;
  }
  if (trimmed == "--VERSION") {
    result.outcome = ParseOutcome::kVersion;
    return result;
  }

  int level = 3;
  if (const std::size_t b = tail.find("/B"); b != std::string::npos) {
    const char next = b + 2 < tail.size() ? tail[b + 2] : '\0';
    if (next == '%') {
      result.outcome = ParseOutcome::kTypeMismatch;
      return result;
    }
    level = next >= '0' && next <= '9' ? next - '0' : 0;
  }
  // A "/1" that opens the tail does not count.
  const std::size_t one = tail.find("/1");
  options.scaleToUnitHeight = one != std::string::npos && one > 0;
  options.smoothing = trimmed.find("/S") != std::string_view::npos;
  options.invert = trimmed.find("/I") != std::string_view::npos;
  if (trimmed.find("/3") != std::string_view::npos) options.syntax = Syntax::kPovray3;

  const std::size_t s1 = NextBlank(trimmed, 0);
  const std::size_t s2 = s1 > 0 ? NextBlank(trimmed, s1) : 0;
  const std::size_t s3 = s1 > 0 && s2 > 0 ? NextBlank(trimmed, s2) : 0;
  if (s1 == 0 || (s3 > 0 && NextBlank(tail, s3) > 0)) {
    result.outcome = ParseOutcome::kUsage;
    return result;
  }
  const std::string input(trimmed.substr(0, s1 - 1));
  const std::string output(s2 > 0 ? trimmed.substr(s1, s2 - s1 - 1) : trimmed.substr(s1));

  const auto refuse = [&](const char* message, const std::string& word) {
    result.outcome = ParseOutcome::kInvalidName;
    result.message = message;
    result.word = word;
    return result;
  };
  if (input.size() > kNameLimit) return refuse("Invalid Filename: ", input);
  if (output.size() > kNameLimit) return refuse("Invalid Filename: ", output);
  if (input.find('.') != std::string::npos) return refuse("Invalid filename: ", input);
  if (output.find('.') != std::string::npos) return refuse("Invalid filename: ", output);

  options.groupRows = kRowsForLevel[level] + 1;
  options.inputFileName = input + ".TGA";
  options.outputFileName = output + ".INC";
  options.objectName = ObjectName(input);
  result.outcome = ParseOutcome::kAccepted;
  return result;
}

void ShowUsage(TextSink& console) {
  static constexpr const char* kLines[] = {
      "Usage:",
      "KUBIFY INPUT OUTPUT [/Bn] [/S] [/1]",
      "",
      "INPUT is the Targa file (.TGA added)",
      "OUTPUT is the POV #include file (.INC added)",
      "/S  - Enables smoothing.",
      "/Bn - Indicates a bounding level.  Must be 1-9, default is 3.",
      "/1  - Scales object to a height of 1 unit.",
      "",
      "Examples:",
      "KUBIFY a-bookmn bookman",
      "KUBIFY mypic-z z-object /s /b6",
  };
  for (const char* line : kLines) {
    console.text(line);
    console.endLine();
  }
}

}  // namespace kubify
