#include "driver/conversion_run.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "cmdline/options.h"
#include "image/despeckled_rows.h"
#include "image/image_extensions.h"
#include "image/image_open.h"
#include "system/fatal_error.h"
#include "system/files.h"
#include "system/name_lookup.h"
#include "system/own_file.h"
#include "system/terminal.h"
#include "writer/light_writer.h"
#include "writer/output_forms.h"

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

// The console text first, then any reasons or warnings (the empty ones left out): on a terminal
// the lines come last.
int EndWith(ByteStore& console, int status, std::initializer_list<std::string_view> lines = {}) {
  console.Flush();
  for (const std::string_view line : lines) {
    if (!line.empty()) WriteReason(line);
  }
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

// "/V" for one object per colour: each layer, then the union of them all.
std::vector<std::string> DeclaredLayersLines(const Options& options, std::string_view objectName,
                                             const ConversionResult& converted,
                                             std::int64_t bytes) {
  std::vector<std::string> lines;
  for (const DeclaredLayer& layer : converted.layers) {
    ConversionResult one;
    one.primitives = layer.primitives;
    one.extents = layer.extents;
    lines.push_back(DeclaredLine(options, layer.name, one, layer.bytes));
  }
  // The union: every layer's cells and primitives, and the whole text.
  lines.push_back(DeclaredLine(options, objectName, converted, bytes));
  return lines;
}

// Shows a refused image: its lines on the console, then the reason on standard error.
int ShowRefusal(TextSink& console, ByteStore& store, const InputFile& file,
                const ImageRefusal& refusal) {
  for (const std::string_view line : refusal.Lines()) Line(console, line);
  return EndWith(store, kExitFailed, {Reason(file.Path(), refusal.reason)});
}

// The console line and the reason for an include that takes no text from this run.
int RefuseInclude(ByteStore& store, TextSink& console, const IncludeRefusal& refusal,
                  const Options& options, const std::string& path) {
  console.text(ShownName(options.outputFileName));
  if (refusal.kind == IncludeRefusal::Kind::kOtherSyntax) {
    Line(console, " holds text in the other POV-Ray syntax.");
    // What to do about it. Only the classic text and the POV-Ray 3.x texts refuse each other.
    const char letter = options.form->letter;
    return EndWith(
        store, kExitFailed,
        {Reason(path, letter == '\0' ? std::string("holds POV-Ray 3.x text; write a new include, "
                                                   "or convert with /3")
                                     : std::string("holds classic text; write a new include, or "
                                                   "convert without /") +
                                           letter)});
  }
  Line(console, " is not a POV-Ray include file.");
  return EndWith(store, kExitFailed,
                 {Reason(path, refusal.what + ", not a POV-Ray include file; nothing written")});
}

// What a run owns beyond its conversion: the console and the open files, which the fatal report
// flushes and closes.
struct RunState {
  ConsoleStore console;
  std::unique_ptr<InputFile> input;
  std::unique_ptr<RowSource> image;  // made after the input file, gone before it
  std::unique_ptr<IncludeFile> include;
  std::unique_ptr<OwnFile> mask;  // the light form's mask picture
  ColourCensus census;            // the one-object-per-colour form's colours

  // The include first, put back as it was found, and no mask picture; returns the first failure
  // met.
  std::optional<FatalFailure> CloseForReport() {
    std::optional<FatalFailure> first;
    if (include) first = include->CloseForReport();
    if (mask) mask->Withdraw();
    if (input != nullptr) {
      std::optional<FatalFailure> failure = input->Close();
      if (!first) first = failure;
    }
    return first;
  }
};

// The options that decide which pixels are solid, for the image layer, which does not know the
// command line. One object per colour reads the picture first for its colours alone.
SolidRule SolidRuleOf(const Options& options, RunState& run) {
  SolidRule rule;
  if (options.form->layers) {
    rule.census = &run.census;
    return rule;
  }
  rule.threshold = options.threshold;
  rule.invert = options.invert;
  rule.opaqueOnly = options.opaqueOnly;
  return rule;
}

// The picture read again by `rule`, a layer's specks dropped when asked.
std::unique_ptr<RowSource> OpenLayer(const Options& options, RunState& run, const SolidRule& rule) {
  OpenedImage opened = OpenImage(*run.input, rule);
  // The picture opened once already: a refusal now is a file that changed under the run.
  if (const ImageRefusal* refusal = std::get_if<ImageRefusal>(&opened)) {
    throw FatalFailure{FailureKind::kTypeMismatch, place::kBoundingLevel,
                       Reason(run.input->Path(), refusal->reason)};
  }
  std::unique_ptr<RowSource> rows = std::move(std::get<std::unique_ptr<RowSource>>(opened));
  if (rule.layer && options.speckSize > 0 && rows->Width() > 0 && rows->Height() > 0) {
    rows = std::make_unique<DespeckledRows>(std::move(rows), options.speckSize);
  }
  return rows;
}

// The census of the picture's colours: every row read once. The exit status when there are too
// many for layers.
std::optional<int> TakeCensus(RunState& run, TextSink& console) {
  RowSource& image = *run.image;
  if (image.Width() > 0) {
    for (std::int64_t y = 1; y <= image.Height(); ++y) image.Rows(y);
  }
  if (!run.census.more) return std::nullopt;
  run.include->Withdraw();
  Line(console, "Input image has more than 256 colours.");
  const std::string& path = run.input->Path();
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  const std::string fewer = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                ? path.substr(0, dot) + "16" + path.substr(dot)
                                : path + "16";
  return EndWith(run.console, kExitFailed,
                 {Reason(path, "more than 256 colours; reduce them first, e.g. convert " + path +
                                   " -colors 16 " + fewer)});
}

// The console of a run: its text sink, and what the spinner needs to know of it.
struct Console {
  TextSink sink;
  bool terminal;
  int width;
};

// The banner, then the command line's warnings, said at once whatever comes of the run.
Console StartConsole(const ParseResult& parsed, ConsoleStore& store) {
  const int width = ConsoleWidth(ConsoleDescriptor());
  Console console{TextSink::Console(store, width), IsTerminal(ConsoleDescriptor()), width};
  Line(console.sink, "KUBIFY version 2");
  console.sink.endLine();
  if (!parsed.warnings.empty()) {
    store.Flush();
    for (const std::string& warning : parsed.warnings) WriteReason(warning);
  }
  return console;
}

// A command line that asks for no conversion: its answer and exit status.
int AnswerCommandLine(const ParseResult& parsed, TextSink& console, ConsoleStore& store) {
  switch (parsed.outcome) {
    case ParseOutcome::kAccepted:
      break;
    case ParseOutcome::kUsage:
      ShowUsage(console);
      return EndWith(store, kExitCommandLine, {parsed.reason});
    case ParseOutcome::kUnexpectedWord:
      console.text("Unexpected word: ");
      console.text(parsed.word);
      console.endLine();
      ShowUsage(console);
      return EndWith(store, kExitCommandLine, {parsed.reason});
    case ParseOutcome::kHelp:
      ShowUsage(console);
      return EndWith(store, kExitAnswered);
    case ParseOutcome::kVersion:
      Line(console, "kubify " KUBIFY_VERSION);
      return EndWith(store, kExitAnswered);
    case ParseOutcome::kInvalidName:
      console.text(parsed.message);
      console.text(parsed.word);
      console.endLine();
      return EndWith(store, kExitCommandLine, {parsed.reason});
    case ParseOutcome::kTypeMismatch:
      throw FatalFailure{FailureKind::kTypeMismatch, place::kBoundingLevel, parsed.reason};
  }
  return kExitFailed;  // never: an accepted command line converts
}

// The input and the include opened, then the image; the exit status when the image is refused.
std::optional<int> OpenFiles(const Options& options, RunState& run, TextSink& console) {
  run.input = std::make_unique<InputFile>(options.inputIsStream
                                              ? InputFile::FromStream(options.inputFileName)
                                              : InputFile::Open(options.inputFileName));
  run.include = options.outputFileName == kStandardStream
                    ? IncludeFile::OnStandardOutput()
                    : IncludeFile::Open(options.outputFileName);
  // Named otherwise, standard output is still the include: the console goes aside as for "-".
  if (run.include->LeadsToStandardOutput()) MoveConsoleToStandardError();
  OpenedImage opened = OpenImage(*run.input, SolidRuleOf(options, run));
  if (const ImageRefusal* refusal = std::get_if<ImageRefusal>(&opened)) {
    run.include->Withdraw();
    return ShowRefusal(console, run.console, *run.input, *refusal);
  }
  run.image = std::move(std::get<std::unique_ptr<RowSource>>(opened));
  if (options.form->layers) return TakeCensus(run, console);
  // Specks go before anything sees the rows; a picture without pixels has none.
  if (options.speckSize > 0 && run.image->Width() > 0 && run.image->Height() > 0) {
    run.image = std::make_unique<DespeckledRows>(std::move(run.image), options.speckSize);
  }
  return std::nullopt;
}

// One include holds one syntax: POV-Ray could read neither text of a mixed file. And a picture
// named as the output is never written to. The exit status when the include takes no text.
std::optional<int> CheckInclude(const Options& options, RunState& run, TextSink& console) {
  const std::optional<IncludeRefusal> refusal =
      run.include->Check(options.form->refusedFirstLines, run.input->Identity());
  if (!refusal) return std::nullopt;
  run.include->Withdraw();
  return RefuseInclude(run.console, console, *refusal, options, run.include->Path());
}

// The console line and the reason for a mask picture that cannot be written.
int RefuseMask(RunState& run, TextSink& console, const std::string& path,
               const OwnFileRefusal& refusal) {
  run.include->Withdraw();
  console.text(ShownName(path));
  Line(console, " is not a mask picture of this program.");
  return EndWith(
      run.console, kExitFailed,
      {Reason(path, refusal.what + ", not a mask picture of this program; nothing written")});
}

// The light form's mask picture beside the include, made ready before any text: the exit
// status when something else stands under its name.
std::optional<int> OpenMask(const Options& options, std::string_view objectName, RunState& run,
                            TextSink& console) {
  if (!options.form->mask) return std::nullopt;
  // Beside the include as it was found, so that the text names the folder as the scene sees it.
  const std::string path = MaskPath(run.include->Path(), objectName);
  auto opened = OwnFile::Open(path, IsOwnMask);
  if (const OwnFileRefusal* refusal = std::get_if<OwnFileRefusal>(&opened)) {
    return RefuseMask(run, console, path, *refusal);
  }
  run.mask = std::move(std::get<std::unique_ptr<OwnFile>>(opened));
  return std::nullopt;
}

// The "Converting" line, then the conversion while the spinner turns a step per row group.
ConversionResult ConvertImage(const Options& options, std::string_view objectName, RunState& run,
                              Console& console) {
  const std::string inputShown = ShownName(options.inputFileName);
  const std::string outputShown = ShownName(options.outputFileName);
  console.sink.text("Converting ");
  console.sink.text(inputShown);
  console.sink.text(" to ");
  console.sink.text(outputShown);
  console.sink.text(".");
  console.sink.endLine();
  const int spinnerColumn = static_cast<int>(inputShown.size() + outputShown.size()) + 18;
  Spinner spinner(console.sink, console.terminal, spinnerColumn, console.width);
  spinner.Show("/");

  ConversionSettings settings;
  settings.objectName = objectName;
  settings.scaleToUnitHeight = options.scaleToUnitHeight;
  settings.smoothing = options.smoothing;
  settings.pictureFrame = options.pictureFrame;
  settings.groupRows = options.groupRows;
  if (options.form->layers) {
    settings.layers = run.census.colours;
    settings.openLayer = [&](const SolidRule& rule) { return OpenLayer(options, run, rule); };
  }
  if (run.mask) {
    settings.mask = run.mask.get();
    settings.maskName = run.mask->Path();
  }
  static constexpr std::string_view kGlyphs[4] = {"/", "-", "\\", "|"};
  std::int64_t groups = 0;
  const ConversionResult converted = Convert(*options.form, *run.image, *run.include, settings,
                                             [&] { spinner.Show(kGlyphs[++groups % 4]); });
  spinner.Show(" ");
  return converted;
}

// The include's text stored and the input closed; the exit status when another run wrote first
// into an include that this run's text does not fit.
std::optional<int> CloseFiles(const Options& options, RunState& run, TextSink& console) {
  // The mask picture first: the text names it, and it is taken back if the include takes no
  // text after all.
  if (run.mask) {
    if (const std::optional<OwnFileRefusal> refusal = run.mask->Publish()) {
      return RefuseMask(run, console, run.mask->Path(), *refusal);
    }
  }
  if (const std::optional<IncludeRefusal> refusal = run.include->Close()) {
    if (run.mask) run.mask->Withdraw();
    return RefuseInclude(run.console, console, *refusal, options, run.include->Path());
  }
  if (auto failure = run.input->Close()) throw *failure;
  return std::nullopt;
}

// The conversion stands, but the picture is probably not what the user meant: the warning that
// says so, if any.
std::string WarningFor(const RowSource& image, const InputFile& input,
                       const ConversionResult& converted) {
  if (const std::int64_t missing = image.MissingPixels(); missing > 0) {
    return Reason(input.Path(), std::to_string(missing) + (missing == 1 ? " pixel" : " pixels") +
                                    " missing at the end of the file, read as solid");
  }
  if (converted.primitives > kBigObjectPrimitives) {
    // In decimal units, as the figures are said: GB of 10^9 bytes, MB of 10^6.
    char figures[64];
    std::snprintf(figures, sizeof figures, "about %.1f GB to read them; /L reads in about %.0f MB",
                  static_cast<double>(PovrayBytesToRead(converted)) / 1e9,
                  static_cast<double>(PovrayBytesToReadLight(image.Width(), image.Height())) / 1e6);
    return Reason(input.Path(),
                  std::to_string(converted.primitives) + " primitives; POV-Ray needs " + figures);
  }
  if (!converted.extents.Covered()) {
    const std::string because = image.EmptyBecause();
    return Reason(input.Path(), because.empty() ? "no solid pixel: the object is empty" : because);
  }
  if (converted.allSolid) {
    return Reason(input.Path(),
                  "every pixel is solid: the object is one slab; a colour picture wants /T");
  }
  return {};
}

void ShowSummary(TextSink& console, const ConversionResult& converted) {
  console.endLine();
  console.text("Number of primitives in output object: ");
  console.integer(converted.primitives);
  console.endLine();
  console.endLine();
}

// The run up to its exit status; a file failure on the way is thrown to ConversionRun.
int Run(const ParseResult& parsed, RunState& run) {
  Console console = StartConsole(parsed, run.console);
  if (parsed.outcome != ParseOutcome::kAccepted) {
    return AnswerCommandLine(parsed, console.sink, run.console);
  }
  const Options& options = parsed.options;
  const std::string objectName = DeclaredName(options, kImageExtensions);
  if (const std::optional<int> refused = OpenFiles(options, run, console.sink)) return *refused;
  if (const std::optional<int> refused = CheckInclude(options, run, console.sink)) {
    return *refused;
  }
  if (const std::optional<int> refused = OpenMask(options, objectName, run, console.sink)) {
    return *refused;
  }
  // Said, not refused: a scene that includes the file sees the last object of a name.
  const std::string declared =
      run.include->Declares(objectName)
          ? Reason(run.include->Path(),
                   objectName + " is declared there already; a scene sees the last one")
          : std::string();
  const ConversionResult converted = ConvertImage(options, objectName, run, console);
  const std::int64_t bytes = run.include->BytesPut();
  if (const std::optional<int> refused = CloseFiles(options, run, console.sink)) return *refused;
  ShowSummary(console.sink, converted);
  // A person who tries the classic text in today's POV-Ray gets only its parse error.
  const std::string classic =
      options.form == &kClassicForm && IsTerminal(STDERR_FILENO)
          ? Reason(run.include->Path(), "classic syntax, for POV-Ray 1 and 2; POV-Ray 3.7 wants /3")
          : std::string();
  std::string verbose;
  if (options.verbose && options.form->layers) {
    // The layers' lines first, as the lines of a single object come first.
    run.console.Flush();
    for (const std::string& line : DeclaredLayersLines(options, objectName, converted, bytes)) {
      WriteReason(line);
    }
  } else if (options.verbose) {
    verbose = DeclaredLine(options, objectName, converted, bytes);
  }
  return EndWith(
      run.console, kExitConverted,
      {verbose, WarningFor(*run.image, *run.input, converted),
       run.image->Notice().empty() ? std::string() : Reason(run.input->Path(), run.image->Notice()),
       declared, classic});
}

}  // namespace

int ConversionRun(const std::vector<std::string>& words) {
  // Before anything can open a file: a closed console descriptor must not become one of ours.
  if (!OpenClosedStandardDescriptors()) return kExitFailed;
  // Before any file is opened; a file-size limit shows as a short write, and a closed console
  // does not stop the run.
  CatchStopSignals();

  const ParseResult parsed = ParseWords(words, kFormOptions);
  // The include text on standard output leaves standard error to the console.
  if (parsed.outcome == ParseOutcome::kAccepted &&
      (parsed.options.outputFileName == kStandardStream ||
       IsStandardOutput(FindByName(parsed.options.outputFileName)))) {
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
