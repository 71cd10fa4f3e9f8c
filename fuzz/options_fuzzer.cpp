// Fuzz target: a command tail of any bytes through ParseOptions.
//
// Every outcome is checked against rules stated independently of the parser: accepted names
// obey the length and dot rules and come from the first two words, a refusal names the first
// failing word with its message, the usage text comes exactly for the blank counts that call
// for it, "Type mismatch" exactly for a "%" after the first "/B", help and version only for
// their words alone, and the object name is a scene identifier made from the input word.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cmdline/options.h"
#include "output/text_sink.h"

namespace {

using namespace kubify;

[[noreturn]] void Fail(const char* what, std::string_view tail) {
  std::fprintf(stderr, "%s; tail \"", what);
  for (unsigned char c : tail) {
    if (c >= 32 && c < 127) {
      std::fputc(c, stderr);
    } else {
      std::fprintf(stderr, "\\x%02x", c);
    }
  }
  std::fprintf(stderr, "\"\n");
  std::abort();
}

void Require(bool condition, const char* what, std::string_view tail) {
  if (!condition) Fail(what, tail);
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::size_t Blanks(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += c == ' ';
  return count;
}

bool SameResult(const ParseResult& a, const ParseResult& b) {
  const Options& x = a.options;
  const Options& y = b.options;
  return a.outcome == b.outcome && a.message == b.message && a.word == b.word &&
         x.inputFileName == y.inputFileName && x.outputFileName == y.outputFileName &&
         x.objectName == y.objectName && x.smoothing == y.smoothing && x.rowsValue == y.rowsValue &&
         x.scaleFlag == y.scaleFlag && x.povray3 == y.povray3;
}

bool NameOk(const std::string& word) { return word.size() <= 8 && !Contains(word, "."); }

// The object name for an input word, as a scene identifier: it keeps the word's last part, byte
// for byte where the byte may stand in an identifier and "_" elsewhere, behind one "_" when the
// part is empty or starts with a digit.
void CheckObjectName(const std::string& name, const std::string& input, const std::string& tail) {
  std::size_t partStart = 0;
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '/' || input[i] == '\\') partStart = i + 1;
  }
  const std::string part = input.substr(partStart);
  const bool prefixed = part.empty() || std::isdigit(static_cast<unsigned char>(part[0]));
  Require(name.size() == part.size() + (prefixed ? 1 : 0), "object name length", tail);
  Require(!prefixed || name[0] == '_', "object name prefix", tail);
  Require(!std::isdigit(static_cast<unsigned char>(name[0])), "object name starts with a digit",
          tail);
  for (std::size_t i = 0; i < part.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(part[i]);
    const bool keeps = c < 128 && (std::isalnum(c) || c == '_');
    Require(name[i + (prefixed ? 1 : 0)] == (keeps ? part[i] : '_'), "object name byte", tail);
  }
}

void CheckTail(const std::string& tail) {
  Require(tail.empty() || tail[0] != ' ', "tail keeps a leading blank", tail);
  for (char c : tail) {
    Require(c != '\r' && c != '\0', "tail holds CR or NUL", tail);
    Require(c < 'a' || c > 'z', "tail holds a small letter", tail);
  }
  Require(CommandTail(tail) == tail, "tail is not stable", tail);
}

// The refusal line as the console shows it: message and word, broken at 80 columns.
void CheckRefusalLine(const ParseResult& result, const std::string& tail) {
  // A line feed inside a word moves the real cursor behind the sink's back; nothing to check.
  if ((result.message + result.word).find('\n') != std::string::npos) return;
  MemoryStore store;
  TextSink console = TextSink::Console(store, 80);
  console.text(result.message);
  console.text(result.word);
  console.endLine();
  const std::string& shown = store.Contents();
  std::string joined;
  std::size_t lineLength = 0;
  for (char c : shown) {
    if (c == '\n') {
      lineLength = 0;
      continue;
    }
    Require(++lineLength <= 80, "refusal line runs past column 80", tail);
    joined += c;
  }
  Require(joined == result.message + result.word, "refusal line lost characters", tail);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const ParseResult result = ParseOptions(line);
  const std::string tail = CommandTail(line);
  CheckTail(tail);
  Require(SameResult(result, ParseOptions(tail)), "parsing the tail again differs", tail);

  const std::string_view trimmed = std::string_view(tail).substr(0, tail.find_last_not_of(' ') + 1);
  const bool help = trimmed == "--HELP" || trimmed == "-H" || trimmed == "-?" || trimmed == "/?";
  Require(help == (result.outcome == ParseOutcome::kHelp), "help for the wrong tail", tail);
  const bool version = trimmed == "--VERSION";
  Require(version == (result.outcome == ParseOutcome::kVersion), "version for the wrong tail",
          tail);
  if (help || version) return 0;

  const std::size_t b = tail.find("/B");
  const bool mismatch = b != std::string::npos && b + 2 < tail.size() && tail[b + 2] == '%';
  Require(mismatch == (result.outcome == ParseOutcome::kTypeMismatch),
          "Type mismatch does not follow a \"%\" after the first /B", tail);
  if (mismatch) return 0;

  const std::size_t inTrimmed = Blanks(trimmed);
  const bool usage = inTrimmed == 0 || (inTrimmed >= 3 && Blanks(tail) >= 4);
  Require(usage == (result.outcome == ParseOutcome::kUsage), "usage text for the wrong tail", tail);
  if (usage) return 0;

  const std::size_t s1 = trimmed.find(' ');
  const std::string input(trimmed.substr(0, s1));
  const std::string_view rest = trimmed.substr(s1 + 1);
  const std::string output(rest.substr(0, rest.find(' ')));
  Require(!input.empty(), "empty input word", tail);

  std::string message;
  std::string word;
  if (input.size() > 8) {
    message = "Invalid Filename: ", word = input;
  } else if (output.size() > 8) {
    message = "Invalid Filename: ", word = output;
  } else if (Contains(input, ".")) {
    message = "Invalid filename: ", word = input;
  } else if (Contains(output, ".")) {
    message = "Invalid filename: ", word = output;
  }
  if (!message.empty()) {
    Require(result.outcome == ParseOutcome::kInvalidName, "bad name accepted", tail);
    Require(result.message == message && result.word == word, "wrong refusal", tail);
    CheckRefusalLine(result, tail);
    return 0;
  }

  Require(result.outcome == ParseOutcome::kAccepted, "good names refused", tail);
  const Options& o = result.options;
  CheckObjectName(o.objectName, input, tail);
  Require(o.inputFileName == input + ".TGA", "input file name", tail);
  Require(o.outputFileName == output + ".INC" && NameOk(output), "output file name", tail);
  static constexpr int kRows[10] = {10000, 4, 7, 10, 13, 16, 20, 25, 35, 50};
  int level = 3;
  if (b != std::string::npos) {
    const char next = b + 2 < tail.size() ? tail[b + 2] : 0;
    level = next >= '0' && next <= '9' ? next - '0' : 0;
  }
  Require(o.rowsValue == kRows[level], "rows value", tail);
  Require(o.smoothing == (Contains(trimmed, "/S") ? 1.0f : 0.0f), "smoothing flag", tail);
  const std::size_t one = tail.find("/1");
  Require(o.scaleFlag == (one != std::string::npos && one > 0 ? 1 : 0), "scale flag", tail);
  Require(o.povray3 == Contains(trimmed, "/3"), "scene syntax flag", tail);
  return 0;
}
