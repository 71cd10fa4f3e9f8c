#include "driver/conversion_run.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "cmdline/options.h"
#include "image/image_extensions.h"
#include "image/image_open.h"
#include "system/fatal_error.h"
#include "system/files.h"
#include "system/terminal.h"
#include "writer/conversion.h"

namespace kubify {

namespace {

void Line(TextSink& sink, std::string_view text) {
  sink.text(text);
  sink.endLine();
}

// The spinner turns in the cell just after the "Converting" line, one step per row group. It is
// drawn only on a terminal; anywhere else the console gets no cursor control at all.
class Spinner {
 public:
  Spinner(TextSink& console, bool enabled, int column, int width)
      : console_(console), enabled_(enabled && column <= width), column_(column) {}

  void Show(std::string_view glyph) {
    if (!enabled_) return;
    console_.store().Put(CursorToColumnOnRowAbove(column_));
    console_.setColumn(column_ - 1);
    console_.text(glyph);
    console_.endLine();
    console_.store().Flush();
  }

 private:
  TextSink& console_;
  bool enabled_;
  int column_;
};

// The console text first, then any reasons or warnings: on a terminal the lines come last.
int EndWith(ByteStore& console, int status, std::string_view reason = {},
            std::string_view more = {}, std::string_view notice = {}) {
  console.Flush();
  if (!reason.empty()) WriteReason(reason);
  if (!more.empty()) WriteReason(more);
  if (!notice.empty()) WriteReason(notice);
  return status;
}

// "/V": what the run declared, for a script or a user who did not read the include.
std::string DeclaredLine(const Options& options, std::string_view objectName,
                         const ConversionResult& converted, std::int64_t bytes) {
  const Extents& e = converted.extents;
  const std::int64_t columns = e.Covered() ? e.maxColumn - e.minColumn + 1 : 0;
  const std::int64_t rows = e.Covered() ? e.maxRow - e.minRow + 1 : 0;
  return Reason(ShownName(options.inputFileName),
                "declared " + std::string(objectName) + ", " + std::to_string(columns) + " by " +
                    std::to_string(rows) + " cells, " + std::to_string(converted.primitives) +
                    (converted.primitives == 1 ? " primitive, " : " primitives, ") +
                    std::to_string(bytes) + " bytes");
}

// Shows a refused image: its lines on the console, then the reason on standard error.
int ShowRefusal(TextSink& console, ByteStore& store, const InputFile& file,
                const ImageRefusal& refusal) {
  for (const std::string_view line : refusal.Lines()) Line(console, line);
  return EndWith(store, kExitFailed, Reason(file.Path(), refusal.reason));
}

// The console line and the reason for an include that takes no text from this run.
int RefuseInclude(ByteStore& store, TextSink& console, const IncludeRefusal& refusal,
                  const Options& options, const std::string& path) {
  console.text(ShownName(options.outputFileName));
  if (refusal.kind == IncludeRefusal::Kind::kOtherSyntax) {
    Line(console, " holds text in the other POV-Ray syntax.");
    return EndWith(store, kExitFailed, Reason(path, "holds text in the other POV-Ray syntax"));
  }
  Line(console, " is not a POV-Ray include file.");
  return EndWith(store, kExitFailed,
                 Reason(path, refusal.what + ", not a POV-Ray include file; nothing written"));
}

// What a run owns beyond its conversion: the console and the open files, which the fatal report
// flushes and closes.
struct RunState {
  ConsoleStore console;
  std::unique_ptr<InputFile> input;
  std::unique_ptr<RowSource> image;  // made after the input file, gone before it
  std::unique_ptr<IncludeFile> include;

  // The include first, put back as it was found; returns the first failure met.
  std::optional<FatalFailure> CloseForReport() {
    std::optional<FatalFailure> first;
    if (include) first = include->CloseForReport();
    if (input != nullptr) {
      std::optional<FatalFailure> failure = input->Close();
      if (!first) first = failure;
    }
    return first;
  }
};

// The run up to its exit status; a file failure on the way is thrown to ConversionRun.
int Run(const ParseResult& parsed, RunState& run) {
  const bool terminal = IsTerminal(ConsoleDescriptor());
  const int width = ConsoleWidth(ConsoleDescriptor());
  TextSink console = TextSink::Console(run.console, width);
  Line(console, "KUBIFY version 2");
  console.endLine();

  // Said at once, below the banner, whatever comes of the run.
  if (!parsed.warnings.empty()) {
    run.console.Flush();
    for (const std::string& warning : parsed.warnings) WriteReason(warning);
  }
  switch (parsed.outcome) {
    case ParseOutcome::kAccepted:
      break;
    case ParseOutcome::kUsage:
      ShowUsage(console);
      return EndWith(run.console, kExitCommandLine, parsed.reason);
    case ParseOutcome::kUnexpectedWord:
      console.text("Unexpected word: ");
      console.text(parsed.word);
      console.endLine();
      ShowUsage(console);
      return EndWith(run.console, kExitCommandLine, parsed.reason);
    case ParseOutcome::kHelp:
      ShowUsage(console);
      return EndWith(run.console, kExitAnswered);
    case ParseOutcome::kVersion:
      Line(console, "kubify " KUBIFY_VERSION);
      return EndWith(run.console, kExitAnswered);
    case ParseOutcome::kInvalidName:
      console.text(parsed.message);
      console.text(parsed.word);
      console.endLine();
      return EndWith(run.console, kExitCommandLine, parsed.reason);
    case ParseOutcome::kTypeMismatch:
      throw FatalFailure{FailureKind::kTypeMismatch, place::kBoundingLevel, parsed.reason};
  }
  const Options& options = parsed.options;
  const std::string objectName = DeclaredName(options, kImageExtensions);

  run.input = std::make_unique<InputFile>(options.inputIsStream
                                              ? InputFile::FromStream(options.inputFileName)
                                              : InputFile::Open(options.inputFileName));
  InputFile& input = *run.input;
  run.include = options.outputFileName == kStandardStream
                    ? IncludeFile::OnStandardOutput()
                    : IncludeFile::Open(options.outputFileName);
  IncludeFile& includeFile = *run.include;
  OpenedImage opened = OpenImage(input, options);
  if (const ImageRefusal* refusal = std::get_if<ImageRefusal>(&opened)) {
    includeFile.Withdraw();
    return ShowRefusal(console, run.console, input, *refusal);
  }
  run.image = std::move(std::get<std::unique_ptr<RowSource>>(opened));
  RowSource& image = *run.image;

  // One include holds one syntax: POV-Ray could read neither text of a mixed file. And a picture
  // named as the output is never written to.
  const SceneLanguage language =
      options.syntax == Syntax::kPovray3 ? SceneLanguage::kToday : SceneLanguage::kClassic;
  const SceneLanguage otherLanguage =
      language == SceneLanguage::kToday ? SceneLanguage::kClassic : SceneLanguage::kToday;
  if (const std::optional<IncludeRefusal> refusal =
          includeFile.Check(TextureLine(otherLanguage), input.Identity())) {
    includeFile.Withdraw();
    return RefuseInclude(run.console, console, *refusal, options, includeFile.Path());
  }

  const std::string inputShown = ShownName(options.inputFileName);
  const std::string outputShown = ShownName(options.outputFileName);
  console.text("Converting ");
  console.text(inputShown);
  console.text(" to ");
  console.text(outputShown);
  console.text(".");
  console.endLine();
  const int spinnerColumn = static_cast<int>(inputShown.size() + outputShown.size()) + 18;
  Spinner spinner(console, terminal, spinnerColumn, width);
  spinner.Show("/");

  ConversionSettings settings;
  settings.language = language;
  settings.objectName = objectName;
  settings.scaleToUnitHeight = options.scaleToUnitHeight;
  settings.smoothing = options.smoothing;
  settings.groupRows = options.groupRows;
  static constexpr std::string_view kGlyphs[4] = {"/", "-", "\\", "|"};
  std::int64_t groups = 0;
  const ConversionResult converted =
      Convert(image, includeFile, settings, [&] { spinner.Show(kGlyphs[++groups % 4]); });
  spinner.Show(" ");

  const std::int64_t bytes = includeFile.BytesPut();
  // Another run may have written first, into an include that this run's text does not fit.
  if (const std::optional<IncludeRefusal> refusal = includeFile.Close()) {
    return RefuseInclude(run.console, console, *refusal, options, includeFile.Path());
  }
  if (auto failure = input.Close()) throw *failure;
  // Warnings: the conversion stands, but the picture is probably not what the user meant.
  std::string warning;
  if (const std::int64_t missing = image.MissingPixels(); missing > 0) {
    warning = Reason(input.Path(), std::to_string(missing) + (missing == 1 ? " pixel" : " pixels") +
                                       " missing at the end of the file, read as solid");
  } else if (converted.primitives > kBigObjectPrimitives) {
    char gigabytes[32];
    std::snprintf(gigabytes, sizeof gigabytes, "%.1f",
                  static_cast<double>(PovrayBytesToRead(converted)) / 1e9);
    warning = Reason(input.Path(), std::to_string(converted.primitives) +
                                       " primitives; POV-Ray needs about " + gigabytes +
                                       " GB to read them");
  } else if (!converted.extents.Covered()) {
    warning = Reason(input.Path(), "no solid pixel: the object is empty");
  }

  console.endLine();
  console.text("Number of primitives in output object: ");
  console.integer(converted.primitives);
  console.endLine();
  console.endLine();
  return EndWith(
      run.console, kExitConverted,
      options.verbose ? DeclaredLine(options, objectName, converted, bytes) : std::string(),
      warning, image.Notice().empty() ? std::string() : Reason(input.Path(), image.Notice()));
}

}  // namespace

int ConversionRun(const std::vector<std::string>& words) {
  // Before anything can open a file: a closed console descriptor must not become one of ours.
  if (!OpenClosedStandardDescriptors()) return kExitFailed;
  // A file-size limit must show as a short write, and a closed console must not stop the run.
  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);

  const ParseResult parsed = ParseWords(words);
  // The include text on standard output leaves standard error to the console.
  if (parsed.outcome == ParseOutcome::kAccepted &&
      parsed.options.outputFileName == kStandardStream) {
    MoveConsoleToStandardError();
  }
  // Outside the try: the report needs the console and the files as the failure left them.
  RunState run;
  try {
    return Run(parsed, run);
  } catch (const FatalFailure& failure) {
    StartFatalReport(failure, run.console);
    FinishFatalReport(failure, run.CloseForReport());
  }
}

}  // namespace kubify
