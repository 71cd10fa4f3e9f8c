#include "cmdline/options.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "system/name_lookup.h"

namespace kubify {

namespace {

// Further rows after a group's first, by bounding level.
constexpr int kRowsForLevel[10] = {10000, 4, 7, 10, 13, 16, 20, 25, 35, 50};
// The longest name part and whole name that Linux file systems take.
constexpr std::size_t kPartLimit = 255;
constexpr std::size_t kNameLimit = 4095;
constexpr std::size_t kObjectNameLimit = 40;  // the longest identifier POV-Ray promises

constexpr const char* kHelpWords[] = {"--HELP", "-H", "-?", "/?"};
constexpr const char* kVersionWord = "--VERSION";

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = Upper(c);
  return upper;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsIdentifierByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) || c == '_';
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

// A name that can only be a folder: it ends in a separator, or its last part is "." or "..".
bool NamesAFolder(std::string_view name) {
  const std::string_view last = LastPart(name);
  return last.empty() || last == "." || last == "..";
}

// What a name is as typed, followed through links; 0 when it does not exist.
mode_t TypeOf(const std::string& name) {
  struct stat status;
  return ::stat(name.c_str(), &status) == 0 ? status.st_mode & S_IFMT : 0;
}

// A character device or a FIFO, as typed: written to and read as it is, with no extension. So is
// a file reached through /dev (/dev/stdout to a file): an extension would make a file in /dev.
bool IsStream(const std::string& name) {
  const mode_t type = TypeOf(name);
  return type == S_IFCHR || type == S_IFIFO || (type == S_IFREG && name.rfind("/dev/", 0) == 0);
}

// Whether the first part of a word that begins with "/" exists (found in any case, as names
// are): then the word is an absolute path, whatever letters follow the slash.
bool FirstPartExists(const std::string& word) {
  const std::size_t end = word.find_first_of("/\\", 1);
  const std::string first = FindByName(word.substr(0, end));
  struct stat status;
  return ::stat(first.c_str(), &status) == 0;
}

// A whole number of at most `most` digits from `at`; `length` gets how many digits there were.
// More digits give 0, which no option takes.
int NumberAt(std::string_view text, std::size_t at, std::size_t& length, std::size_t most) {
  length = 0;
  int value = 0;
  while (at + length < text.size() && IsDigit(text[at + length])) {
    if (length < most) value = value * 10 + (text[at + length] - '0');
    ++length;
  }
  return length <= most ? value : 0;
}

// What the options of one spelling set; a slash option wins over a dash one.
struct Settings {
  bool smoothing = false;
  bool scale = false;
  bool invert = false;
  bool verbose = false;
  bool frame = false;
  bool opaque = false;
  std::uint32_t forms = 0;  // the forms asked for, a bit for each row of the forms' table
  int level = -1;           // the first bounding level given; -1 for none
  int threshold = -1;       // the first threshold given; -1 for none, 0 when it cannot be used
  int speck = -1;           // the first speck size given, the same way
};

// Every option letter but the forms', which the forms' table gives, in the order the reasons
// list them; the first form's letter stands where kForms does.
enum class Reads { kNothing, kDigit, kNumber, kForms };
struct OptionLetter {
  char letter;
  Reads reads;
  bool Settings::*flag;          // set by a letter that reads nothing
  const char* number = nullptr;  // for one that reads a number, what it is, in reasons
  // For one that reads a whole number (kNumber): where it goes, its largest value (the smallest
  // is 1), and the most digits it may be written with.
  int Settings::*value = nullptr;
  int largest = 0;
  std::size_t digits = 0;

  bool Usable(int v) const { return v >= 1 && v <= largest; }
  // The reason for a number that cannot be used, after the option as typed.
  std::string Range() const {
    return std::string(": ") + number + " must be a whole number from 1 to " +
           std::to_string(largest);
  }
};
constexpr OptionLetter kOptionLetters[] = {
    {'S', Reads::kNothing, &Settings::smoothing},
    {'1', Reads::kNothing, &Settings::scale},
    {'\0', Reads::kForms, nullptr},
    {'I', Reads::kNothing, &Settings::invert},
    {'V', Reads::kNothing, &Settings::verbose},
    {'B', Reads::kDigit, nullptr, "the bounding level"},
    {'T', Reads::kNumber, nullptr, "the threshold", &Settings::threshold, 99, 3},
    {'F', Reads::kNothing, &Settings::frame},
    {'A', Reads::kNothing, &Settings::opaque},
    {'D', Reads::kNumber, nullptr, "the speck size", &Settings::speck, 9999, 4},
};

// The option of `letter` (in capitals) that is no form's; nullptr for none.
const OptionLetter* OwnOption(char letter) {
  for (const OptionLetter& option : kOptionLetters) {
    if (option.reads != Reads::kForms && option.letter == letter) return &option;
  }
  return nullptr;
}

// The row of the form of `letter` (in capitals) among `forms`; -1 for none.
int FormOf(char letter, std::span<const FormOption> forms) {
  for (std::size_t i = 0; i < forms.size(); ++i) {
    if (letter != '\0' && forms[i].letter == letter) return static_cast<int>(i);
  }
  return -1;
}

// What follows `letter` (in capitals) in its option: a form's letter, or none, reads nothing.
Reads ReadsOf(char letter) {
  const OptionLetter* own = OwnOption(letter);
  return own != nullptr ? own->reads : Reads::kNothing;
}

bool IsLetter(char letter, std::span<const FormOption> forms) {
  return OwnOption(letter) != nullptr || FormOf(letter, forms) >= 0;
}

// A letter that reads nothing: an option's flag, or a form.
void SetFlag(Settings& settings, char letter, std::span<const FormOption> forms) {
  if (const OptionLetter* option = OwnOption(letter); option != nullptr && option->flag) {
    settings.*(option->flag) = true;
  } else if (const int form = FormOf(letter, forms); form >= 0) {
    settings.forms |= std::uint32_t{1} << form;
  }
}

// "the options are -s -1 -3 -i -v -bN -tNN -f -a -dN (or /S /1 /3 /I /V /Bn /Tnn /F /A /Dn)", for
// the forms `forms`.
std::string OptionsAre(std::span<const FormOption> forms) {
  std::string dash;
  std::string slash;
  const auto add = [&](char letter, Reads reads) {
    dash.append(" -").append(1, Lower(letter));
    slash.append(" /").append(1, letter);
    if (reads == Reads::kDigit) dash += "N", slash += "n";
    if (reads == Reads::kNumber) {
      const bool two = OwnOption(letter)->largest < 100;  // "-tNN", "-dN"
      dash += two ? "NN" : "N", slash += two ? "nn" : "n";
    }
  };
  // The first form's letter stands where it always stood; the forms added since come last.
  std::size_t listed = 0;
  while (listed < forms.size() && forms[listed].letter == '\0') ++listed;
  for (const OptionLetter& option : kOptionLetters) {
    if (option.reads != Reads::kForms) {
      add(option.letter, option.reads);
    } else if (listed < forms.size()) {
      add(forms[listed++].letter, Reads::kNothing);
    }
  }
  for (; listed < forms.size(); ++listed) {
    if (forms[listed].letter != '\0') add(forms[listed].letter, Reads::kNothing);
  }
  return "the options are" + dash + " (or" + slash + ")";
}

// The options of a dash word's letters, each as typed ("s", "b5", "t40"), or nothing when a
// letter is unknown or a number is missing or out of range.
std::optional<std::vector<std::string_view>> DashOptions(std::string_view letters,
                                                         std::span<const FormOption> forms) {
  std::vector<std::string_view> options;
  std::size_t at = 0;
  while (at < letters.size()) {
    const char letter = Upper(letters[at]);
    const Reads reads = ReadsOf(letter);
    std::size_t length = 1;
    if (reads == Reads::kDigit) {
      if (at + 1 >= letters.size() || !IsDigit(letters[at + 1])) return std::nullopt;
      length = 2;
    } else if (reads == Reads::kNumber) {
      const OptionLetter& option = *OwnOption(letter);
      std::size_t digits;
      if (!option.Usable(NumberAt(letters, at + 1, digits, option.digits))) return std::nullopt;
      length = 1 + digits;
    } else if (!IsLetter(letter, forms)) {
      return std::nullopt;
    }
    options.push_back(letters.substr(at, length));
    at += length;
  }
  if (options.empty()) return std::nullopt;
  return options;
}

void ApplyDashOptions(const std::vector<std::string_view>& options, Settings& dash,
                      std::span<const FormOption> forms) {
  for (const std::string_view option : options) {
    const char letter = Upper(option[0]);
    const Reads reads = ReadsOf(letter);
    if (reads == Reads::kDigit) {
      if (dash.level < 0) dash.level = option[1] - '0';
    } else if (reads == Reads::kNumber) {
      const OptionLetter& number = *OwnOption(letter);
      std::size_t digits;
      int& value = dash.*(number.value);
      if (value < 0) value = NumberAt(option, 1, digits, number.digits);
    } else {
      SetFlag(dash, letter, forms);
    }
  }
}

// The warning for the characters `rest` of `word` that follow the option `read` (as "/3") and
// that no option reads. When they are options themselves, it says how to write them.
std::string UnreadWarning(std::string_view word, std::string_view read, std::string_view rest,
                          std::span<const FormOption> forms) {
  std::string warning(word);
  warning.append(": \"").append(rest).append("\" is not read");
  std::string bundle(read.substr(1));
  bundle.append(rest);
  if (const auto options = DashOptions(bundle, forms)) {
    std::string slashes;
    for (const std::string_view option : *options) slashes.append("/").append(option);
    warning +=
        "; write each option after its own slash, as " + slashes + ", or together as -" + bundle;
  }
  return warning;
}

// Reads a slash option word: each option is a "/", a letter and what the letter reads (the one
// character after the first "/B", the digits after "/T"). False for a "%" after the first "/B".
bool ReadSlashWord(const std::string& word, Settings& slash, std::string& badNumber,
                   std::vector<std::string>& warnings, std::span<const FormOption> forms) {
  std::size_t at = 0;
  while (at < word.size()) {
    std::size_t end = word.find('/', at + 1);
    if (end == std::string::npos) end = word.size();
    const std::string_view option = std::string_view(word).substr(at, end - at);
    const char letter = Upper(option[1]);
    const Reads reads = ReadsOf(letter);
    std::size_t read = 2;
    if (reads == Reads::kDigit) {
      read = option.size() > 2 ? 3 : 2;
      if (slash.level < 0) {
        // The character after "/B", or the blank that ends the word: anything but a digit is 0.
        const char next = option.size() > 2 ? option[2] : ' ';
        if (next == '%') return false;
        slash.level = IsDigit(next) ? next - '0' : 0;
      }
    } else if (reads == Reads::kNumber) {
      const OptionLetter& number = *OwnOption(letter);
      std::size_t digits;
      const int value = NumberAt(option, 2, digits, number.digits);
      read = 2 + digits;
      int& setting = slash.*(number.value);
      if (setting < 0) {
        setting = number.Usable(value) ? value : 0;
        if (setting == 0 && badNumber.empty()) {
          badNumber = std::string(option.substr(0, read)) + number.Range();
        }
      }
    } else {
      SetFlag(slash, letter, forms);
    }
    // Blanks inside an argument separate options, as in a command tail.
    const std::string_view rest = read < option.size() ? option.substr(read) : std::string_view();
    if (rest.find_first_not_of(' ') != std::string_view::npos) {
      warnings.push_back(UnreadWarning(word, option.substr(0, read), rest, forms));
    }
    at = end;
  }
  return true;
}

// For a dash word that ends in the letter of an option that reads a number (-t, -3b) and is
// followed by a number: the reason that says to write them together. Empty otherwise.
std::string NumberWrittenApart(const std::vector<std::string>& words, std::size_t at,
                               std::span<const FormOption> forms) {
  const std::string& word = words[at];
  if (at + 1 >= words.size()) return {};
  const std::string& next = words[at + 1];
  if (next.empty() || next.find_first_not_of("0123456789") != std::string::npos) return {};
  if (!DashOptions(word.substr(1) + next, forms)) return {};
  const OptionLetter* option = OwnOption(Upper(word.back()));
  if (option == nullptr || option->number == nullptr) return {};
  return word + ": " + option->number + " is written with it, as " + word + next;
}

std::string Identifier(std::string part) {
  std::string name;
  if (part.empty() || IsDigit(part[0])) name += '_';
  for (const char c : part) name += IsIdentifierByte(c) ? c : '_';
  if (name.size() > kObjectNameLimit) name.resize(kObjectNameLimit);
  return name;
}

}  // namespace

std::string ShownName(std::string_view fileName) { return ShownText(UpperCase(fileName)); }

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

bool IsOptionWord(std::string_view word, std::span<const FormOption> forms) {
  if (word.empty() || word[0] != '/') return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] != '/') continue;
    if (i + 1 >= word.size() || !IsLetter(Upper(word[i + 1]), forms)) return false;
  }
  return true;
}

std::string ObjectName(std::string_view name, std::span<const std::string_view> dropped) {
  std::string part = UpperCase(LastPart(name));
  if (HasExtension(part)) {
    for (const std::string_view extension : dropped) {
      const std::string upper = UpperCase(extension);
      if (part.size() > upper.size() &&
          part.compare(part.size() - upper.size(), upper.size(), upper) == 0) {
        part.resize(part.size() - upper.size());
        break;
      }
    }
  }
  return Identifier(part);
}

std::string DeclaredName(const Options& options, std::span<const std::string_view> dropped) {
  if (options.inputFileName != kStandardStream) return ObjectName(options.inputFileName, dropped);
  if (options.outputFileName == kStandardStream) return "IMAGE";
  std::string part = UpperCase(LastPart(options.outputFileName));
  if (HasExtension(part)) part.resize(part.rfind('.'));
  return Identifier(part);
}

ParseResult ParseWords(const std::vector<std::string>& words, std::span<const FormOption> forms) {
  ParseResult result;
  Options& options = result.options;
  // The words people try first on any command; anything beside them makes them no options.
  if (words.size() == 1) {
    const std::string word = UpperCase(words[0]);
    for (const char* help : kHelpWords) {
      if (word == help) {
        result.outcome = ParseOutcome::kHelp;
        return result;
      }
    }
    if (word == kVersionWord) {
      result.outcome = ParseOutcome::kVersion;
      return result;
    }
  }

  Settings slash;
  Settings dash;
  std::string badNumber;  // the reason for the first number that cannot be used
  bool mismatch = false;
  bool optionsEnded = false;
  // The names, and the first dash word that holds no options, by their places on the line.
  std::vector<std::size_t> names;
  std::optional<std::size_t> unknown;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (!optionsEnded && word == "--") {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && word.size() > 1 && word[0] == '-') {
      if (const auto found = DashOptions(std::string_view(word).substr(1), forms)) {
        ApplyDashOptions(*found, dash, forms);
      } else if (!unknown) {
        unknown = i;
      }
      continue;
    }
    if (!optionsEnded && IsOptionWord(word, forms) && !FirstPartExists(word)) {
      if (!mismatch && !ReadSlashWord(word, slash, badNumber, result.warnings, forms)) {
        mismatch = true;
      }
      continue;
    }
    names.push_back(i);
  }

  if (mismatch) {
    result.outcome = ParseOutcome::kTypeMismatch;
    result.reason = "/B%: the bounding level must be a digit from 1 to 9";
    return result;
  }
  if (!badNumber.empty()) {
    result.outcome = ParseOutcome::kUsage;
    result.reason = badNumber;
    return result;
  }
  // A third name or an unknown dash word: the first one typed is named.
  const std::optional<std::size_t> third =
      names.size() > 2 ? std::optional<std::size_t>(names[2]) : std::nullopt;
  if (unknown || third) {
    const bool dashWord = unknown && (!third || *unknown < *third);
    const std::string& word = words[dashWord ? *unknown : *third];
    result.outcome = ParseOutcome::kUnexpectedWord;
    result.word = ShownName(word);
    const std::string upper = UpperCase(word);
    if (!dashWord) {
      // A slash word that names nothing was meant as options, not as a name; a help word
      // beside others is a name as any other.
      result.reason = word.size() > 1 && word[0] == '/' && upper != "/?" && !FirstPartExists(word)
                          ? word + ": not an option, and no such folder"
                          : word + ": a third name; only INPUT and OUTPUT are named";
    } else if (const std::string joined = NumberWrittenApart(words, *unknown, forms);
               !joined.empty()) {
      result.reason = joined;
    } else if (upper == kVersionWord || upper == "--HELP" || upper == "-H" || upper == "-?") {
      result.reason = word + ": asks for that alone, with no other words";
    } else {
      result.reason = word + ": unknown option; " + OptionsAre(forms);
    }
    return result;
  }
  if (names.size() < 2) {
    result.outcome = ParseOutcome::kUsage;
    result.reason = names.empty() ? "INPUT and OUTPUT must be named" : "OUTPUT must be named";
    return result;
  }

  const auto fileName = [](const std::string& word, const char* extension) {
    if (word == kStandardStream || IsStream(word) || HasExtension(word)) return word;
    return UpperCase(word) + extension;
  };
  options.inputFileName = fileName(words[names[0]], ".TGA");
  options.outputFileName = fileName(words[names[1]], ".INC");
  const std::pair<const std::string*, const std::string*> checked[] = {
      {&words[names[0]], &options.inputFileName},
      {&words[names[1]], &options.outputFileName},
  };
  for (const auto& [word, name] : checked) {
    // A disc is never written over, nor read as a picture.
    const char* what = NamesAFolder(*word)         ? "a folder, not a file"
                       : TypeOf(*word) == S_IFBLK  ? "a block device, not a file"
                       : !FitsTheFileSystem(*name) ? std::strerror(ENAMETOOLONG)
                                                   : nullptr;
    if (what == nullptr) continue;
    result.outcome = ParseOutcome::kInvalidName;
    result.message = "Invalid Filename: ";
    result.word = ShownName(*word);
    result.reason = *word + ": " + what;
    return result;
  }
  options.inputIsStream =
      options.inputFileName == kStandardStream || IsStream(options.inputFileName);

  const int level = slash.level >= 0 ? slash.level : dash.level >= 0 ? dash.level : 3;
  options.groupRows = kRowsForLevel[level] + 1;
  options.threshold = slash.threshold > 0  ? slash.threshold
                      : dash.threshold > 0 ? dash.threshold
                                           : 0;
  options.smoothing = slash.smoothing || dash.smoothing;
  options.scaleToUnitHeight = slash.scale || dash.scale;
  options.invert = slash.invert || dash.invert;
  options.verbose = slash.verbose || dash.verbose;
  options.pictureFrame = slash.frame || dash.frame;
  options.opaqueOnly = slash.opaque || dash.opaque;
  options.speckSize = slash.speck > 0 ? slash.speck : dash.speck > 0 ? dash.speck : 0;
  // The row furthest down among those asked for: a form's row lies below the forms it implies.
  const std::uint32_t asked = slash.forms | dash.forms;
  std::size_t chosen = 0;
  for (std::size_t i = 0; i < forms.size(); ++i) {
    if ((asked >> i) & 1) chosen = i;
  }
  if (!forms.empty()) options.form = forms[chosen].form;
  if (!forms.empty() && !forms[chosen].wedges && options.smoothing) {
    result.outcome = ParseOutcome::kUsage;
    result.reason = "/S: " + std::string(forms[chosen].name) + " has no wedges";
    return result;
  }
  if (!forms.empty() && forms[chosen].mask &&
      (options.outputFileName == kStandardStream || IsStream(options.outputFileName))) {
    result.outcome = ParseOutcome::kUsage;
    result.reason = std::string("/") + forms[chosen].letter + ": " +
                    std::string(forms[chosen].name) +
                    " writes a mask picture beside the include file, so OUTPUT must name a file";
    return result;
  }
  if (!forms.empty() && forms[chosen].layers) {
    // The colours decide: the options of the solid rule are said and left.
    const std::string form = std::string("/") + forms[chosen].letter;
    if (options.threshold != 0) {
      result.warnings.push_back("/T" + std::to_string(options.threshold) + ": no effect with " +
                                form);
    }
    if (options.invert) result.warnings.push_back("/I: no effect with " + form);
    if (options.opaqueOnly) result.warnings.push_back("/A: no effect with " + form);
  } else if (options.opaqueOnly && options.threshold != 0) {
    result.warnings.push_back("/T" + std::to_string(options.threshold) + ": no effect with /A");
  }
  result.outcome = ParseOutcome::kAccepted;
  return result;
}

ParseResult ParseOptions(std::string_view line, std::span<const FormOption> forms) {
  return ParseWords(WordsOfTail(line), forms);
}

void ShowUsage(TextSink& console) {
  static constexpr const char* kLines[] = {
      "Usage:",
      "KUBIFY INPUT OUTPUT [/Bn] [/S] [/1] [/3] [/I] [/Tnn] [/V]",
      "       [/F] [/A] [/Dn] [/C] [/M] [/L]",
      "",
      "INPUT is the image: PNG, JPEG, GIF, BMP, TIFF, netpbm or Targa file",
      "      (.TGA added when no extension)",
      "OUTPUT is the POV #include file (.INC added when no extension)",
      "/S  - Enables smoothing.",
      "/Bn - Indicates a bounding level.  Must be 1-9, default is 3.",
      "/1  - Scales object to a height of 1 unit.",
      "/3  - Writes POV-Ray 3.x syntax (3.7 and later).",
      "/I  - Inverts: light pixels are solid.",
      "/Tnn - Dark below nn percent lightness (1-99, default 50).",
      "/V  - Says what was declared, on standard error.",
      "/F  - Places the object by the picture's frame, not its solid pixels.",
      "/A  - Solid where opaque, whatever the colour.",
      "/Dn - Drops specks of at most n pixels (1-9999).",
      "/C  - One object per colour (POV-Ray 3.x).",
      "/M  - Merges the boxes, for glass (POV-Ray 3.x).",
      "/L  - Light: an isosurface of a mask picture beside it (POV-Ray 3.x).",
      "Options may also be written -s -bN -1 -3 -i -tNN -v -f -a -dN -c -m -l,",
      "and together: -3s.",
      "A - for INPUT or OUTPUT is standard input or output.",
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
