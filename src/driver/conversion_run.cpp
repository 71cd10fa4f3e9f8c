#include "driver/conversion_run.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include "cmdline/options.h"
#include "geometry/row_group_scanner.h"
#include "image/byte_search.h"
#include "image/image_open.h"
#include "output/fatal_error.h"
#include "output/files.h"
#include "output/terminal.h"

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

// Minus half the sum: the offset that moves the covered cells' centre to the origin.
float Centre(std::int64_t sum) { return static_cast<float>(static_cast<double>(sum) * -1.0 / 2.0); }

// Placed by the extents of the geometry; an image without any keeps the placement it has always
// had, from the extents' old starting values.
void WriteTrailer(TextSink& out, const SceneSyntax& syntax, const Extents& covered,
                  bool scaleToUnitHeight) {
  const Extents& e = covered.Covered() ? covered : kNoGeometryExtents;
  if (syntax.boundedBy) {
    out.text("bounded_by{ box{<");
    out.real(Margin(e.minColumn - 1, -0.02f));
    out.real(Margin(e.minRow - 1, -0.02f));
    out.text("-.52><");
    out.real(Margin(e.maxColumn, 0.02f));
    out.real(Margin(e.maxRow, 0.02f));
    out.text(".52>} }");
    out.endLine();
  }
  out.text("translate <");
  out.real(Centre(e.minColumn + e.maxColumn - 1));
  out.text(syntax.separator);
  out.real(Centre(e.minRow + e.maxRow - 1));
  out.text(syntax.translateClose);
  out.endLine();
  if (scaleToUnitHeight) {
    // 1 divided at full (64-bit significand) precision, then rounded once to single precision.
    const float s = static_cast<float>(1.0L / static_cast<long double>(e.maxRow - e.minRow + 1));
    out.formatted(syntax.scalePattern, {"scale <", s, s, " 1>"});
  }
  Line(out, "}");
  out.endLine();
}

// Whether the solid pixels of the image lie in no row group, in one, or in two or more (2): a
// first pass over the rows that stops as soon as it knows, at the first solid pixel after the
// first solid pixel's group. The scanner then reads the rows again from row 1.
int SolidRowGroups(RowSource& image, std::int64_t width, std::int64_t height, int groupRowCount) {
  if (width < 1 || height < 1) return 0;
  const auto solid = [&](std::int64_t row) {
    const std::uint8_t* pixels = image.Rows(row).current;
    return FirstByte<true>(pixels, pixels + width) != pixels + width;
  };
  std::int64_t row = 1;
  while (row <= height && !solid(row)) ++row;
  if (row > height) return 0;
  const std::int64_t groupRows = groupRowCount;
  for (row = ((row - 1) / groupRows + 1) * groupRows + 1; row <= height; ++row) {
    if (solid(row)) return 2;
  }
  return 1;
}

int EndWith(int status) {
  StandardOutput().Flush();
  return status;
}

}  // namespace

int ConversionRun(std::string_view commandLine) {
  // Before anything can open a file: a closed console descriptor must not become one of ours.
  if (!OpenClosedStandardDescriptors()) return kExitFailed;
  // A file-size limit must show as a short write, and a closed console must not stop the run.
  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);

  const bool terminal = IsTerminal(STDOUT_FILENO);
  const int width = ConsoleWidth(STDOUT_FILENO);
  TextSink console = TextSink::Console(StandardOutput(), width);
  Line(console, "KUBIFY version 2");
  console.endLine();

  const ParseResult parsed = ParseOptions(commandLine);
  switch (parsed.outcome) {
    case ParseOutcome::kAccepted:
      break;
    case ParseOutcome::kUsage:
      ShowUsage(console);
      return EndWith(kExitCommandLine);
    case ParseOutcome::kHelp:
      ShowUsage(console);
      return EndWith(kExitAnswered);
    case ParseOutcome::kVersion:
      return EndWith(kExitAnswered);
    case ParseOutcome::kInvalidName:
      console.text(parsed.message);
      console.text(parsed.word);
      console.endLine();
      return EndWith(kExitCommandLine);
    case ParseOutcome::kTypeMismatch:
      ReportFatalError(FailureKind::kTypeMismatch, place::kBoundingLevel);
  }
  const Options& options = parsed.options;

  InputFile inputFile = InputFile::Open(options.inputFileName);
  IncludeFile& includeFile = IncludeFile::Open(options.outputFileName);
  OpenedImage opened = OpenImage(std::move(inputFile), options.invert);
  switch (opened.refusal) {
    case ImageRefusal::kNone:
      break;
    case ImageRefusal::kEmpty:
      Line(console, "Input Targa file either does not exist ");
      Line(console, "or it has an incorrect file size.");
      includeFile.Close();
      return EndWith(kExitFailed);
    case ImageRefusal::kWrongType:
      Line(console, "Input Targa file is not a B&W 8-bit image. (Type 3)");
      includeFile.Close();
      return EndWith(kExitFailed);
    case ImageRefusal::kDamaged:
    case ImageRefusal::kTooLarge:
      Line(console, opened.refusal == ImageRefusal::kDamaged
                        ? "Input image file is damaged or incomplete."
                        : "Input image is larger than 65535 by 65535 pixels.");
      WriteReason(options.inputFileName, opened.reason);
      includeFile.Close();
      return EndWith(kExitFailed);
  }
  RowSource& image = *opened.image;
  const std::int64_t imageWidth = image.Width();
  const std::int64_t imageHeight = image.Height();

  const SceneSyntax& syntax = options.syntax == Syntax::kPovray3 ? kPovray3Syntax : kClassicSyntax;
  TextSink include = TextSink::IncludeFile(includeFile);
  Line(include, syntax.textureLine);
  include.endLine();
  include.text("#declare ");
  include.text(options.objectName);
  const bool lone = !syntax.loneDeclarationEnd.empty() &&
                    SolidRowGroups(image, imageWidth, imageHeight, options.groupRows) == 1;
  Line(include, lone ? syntax.loneDeclarationEnd : syntax.declarationEnd);

  console.text("Converting ");
  console.text(options.inputFileName);
  console.text(" to ");
  console.text(options.outputFileName);
  console.text(".");
  console.endLine();
  const int spinnerColumn =
      static_cast<int>(options.inputFileName.size() + options.outputFileName.size()) + 18;
  Spinner spinner(console, terminal, spinnerColumn, width);
  spinner.Show("/");

  ScanState state(image, include, syntax);
  static constexpr std::string_view kGlyphs[4] = {"/", "-", "\\", "|"};
  std::int64_t groups = 0;
  state.y = 1;
  while (state.y <= imageHeight) {
    const std::int64_t first = state.y;
    const std::int64_t rowsAfterFirst =
        std::min<std::int64_t>(options.groupRows - 1, imageHeight - first);
    ScanRowGroup(state, rowsAfterFirst, options.smoothing);
    ++groups;
    spinner.Show(kGlyphs[groups % 4]);
    ++state.y;
  }
  spinner.Show(" ");

  WriteTrailer(include, syntax, state.extents, options.scaleToUnitHeight);
  includeFile.Close();
  if (auto failure = opened.file->Close()) ReportFatalError(failure->kind, failure->place);

  console.endLine();
  console.text("Number of primitives in output object: ");
  console.integer(state.primitiveCount);
  console.endLine();
  console.endLine();
  return EndWith(kExitConverted);
}

}  // namespace kubify
