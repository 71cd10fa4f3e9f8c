#include "driver/conversion_run.h"

#include <signal.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "cmdline/options.h"
#include "geometry/conversion.h"
#include "image/image_open.h"
#include "system/fatal_error.h"
#include "system/files.h"
#include "system/terminal.h"
#include "writer/scene_syntax.h"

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

// The console text first, then any reason or warning: on a terminal the line comes last.
int EndWith(ByteStore& console, int status, std::string_view reason = {}) {
  console.Flush();
  if (!reason.empty()) WriteReason(reason);
  return status;
}

// Shows a refused image: its lines on the console, then the reason on standard error.
int ShowRefusal(TextSink& console, ByteStore& store, const InputFile& file,
                const ImageRefusal& refusal) {
  for (const std::string_view line : refusal.Lines()) Line(console, line);
  return EndWith(store, kExitFailed, Reason(file.Path(), refusal.reason));
}

// What a run owns beyond its conversion: the console and the open files, which the fatal report
// flushes and closes.
struct RunState {
  ConsoleStore console;
  std::unique_ptr<InputFile> input;
  std::unique_ptr<RowSource> image;  // made after the input file, gone before it
  std::unique_ptr<IncludeFile> include;

  // The include first, its buffered text stored; returns the first failure met.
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
int Run(const std::vector<std::string>& words, RunState& run) {
  const bool terminal = IsTerminal(STDOUT_FILENO);
  const int width = ConsoleWidth(STDOUT_FILENO);
  TextSink console = TextSink::Console(run.console, width);
  Line(console, "KUBIFY version 2");
  console.endLine();

  const ParseResult parsed = ParseWords(words);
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

  run.input = std::make_unique<InputFile>(InputFile::Open(options.inputFileName));
  InputFile& input = *run.input;
  run.include = IncludeFile::Open(options.outputFileName);
  IncludeFile& includeFile = *run.include;
  OpenedImage opened = OpenImage(input, options);
  if (const ImageRefusal* refusal = std::get_if<ImageRefusal>(&opened)) {
    includeFile.Close();
    return ShowRefusal(console, run.console, input, *refusal);
  }
  run.image = std::move(std::get<std::unique_ptr<RowSource>>(opened));
  RowSource& image = *run.image;

  // One include holds one syntax: POV-Ray could read neither text of a mixed file.
  const Syntax otherSyntax =
      options.syntax == Syntax::kPovray3 ? Syntax::kClassic : Syntax::kPovray3;
  if (includeFile.EarlierTextBeginsWithLine(SyntaxFor(otherSyntax).textureLine)) {
    console.text(ShownName(options.outputFileName));
    Line(console, " holds text in the other POV-Ray syntax.");
    includeFile.Close();
    return EndWith(run.console, kExitFailed,
                   Reason(includeFile.Path(), "holds text in the other POV-Ray syntax"));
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

  IncludeWriter writer(includeFile, options);
  static constexpr std::string_view kGlyphs[4] = {"/", "-", "\\", "|"};
  std::int64_t groups = 0;
  const ConversionResult converted =
      Convert(image, writer, options, [&] { spinner.Show(kGlyphs[++groups % 4]); });
  spinner.Show(" ");

  includeFile.Close();
  if (auto failure = input.Close()) throw *failure;
  // Warnings: the conversion stands, but the picture is probably not what the user meant.
  std::string warning;
  if (const std::int64_t missing = image.MissingPixels(); missing > 0) {
    warning = Reason(input.Path(), std::to_string(missing) + (missing == 1 ? " pixel" : " pixels") +
                                       " missing at the end of the file, read as solid");
  } else if (!converted.extents.Covered()) {
    warning = Reason(input.Path(), "no solid pixel: the object is empty");
  }

  console.endLine();
  console.text("Number of primitives in output object: ");
  console.integer(converted.primitives);
  console.endLine();
  console.endLine();
  return EndWith(run.console, kExitConverted, warning);
}

}  // namespace

int ConversionRun(const std::vector<std::string>& words) {
  // Before anything can open a file: a closed console descriptor must not become one of ours.
  if (!OpenClosedStandardDescriptors()) return kExitFailed;
  // A file-size limit must show as a short write, and a closed console must not stop the run.
  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);

  // Outside the try: the report needs the console and the files as the failure left them.
  RunState run;
  try {
    return Run(words, run);
  } catch (const FatalFailure& failure) {
    StartFatalReport(failure, run.console);
    FinishFatalReport(failure, run.CloseForReport());
  }
}

}  // namespace kubify
