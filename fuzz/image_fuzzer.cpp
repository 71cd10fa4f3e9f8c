// Fuzz target: any bytes as the input image, converted with every option set.
//
// The bytes are stored as a file and read as the program reads them: a Targa file through
// TargaSource, a PNG, JPEG, GIF, BMP, TIFF, WebP or netpbm file (by its first bytes) through
// OpenImage. Each conversion runs
// through the program's own conversion, into memory. Its include text is parsed back and checked
// against a plain model of the image, decoded from the bytes without the program's readers: for
// a Targa file by the tests' model of its header fields, ID field, colour map, plain or
// run-length pixels and storage order (tests/support/targa_model.h); for a PNG by libpng, a
// second decoder; for netpbm by a small parser of its own. JPEG, GIF, BMP, TIFF, WebP and PAM
// files have no second decoder here: their conversions are checked against the reader's own rows
// (the readers' tests compare them with other decoders), and any fault of memory under the
// sanitizers is found all the same.
// The boxes are exactly the runs of solid pixels ("/I" swaps which ones), each inside the image's
// columns and rows; with smoothing the wedges are exactly the ones the neighbours call for, each
// in a cell of the image; every group's bounding box holds its members; the counts and extents
// agree, the extents being the true minima and maxima; the header and the trailer place, scale
// and colour the object. The text must not depend on the size of the image's windows and blocks.
// A whole run of the built program must write the same text after the part of an earlier
// include text that it keeps.
#include <fcntl.h>
#include <png.h>
#include <setjmp.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cmdline/options.h"
#include "geometry/conversion.h"
#include "image/bmp_reader.h"
#include "image/gif_reader.h"
#include "image/image_open.h"
#include "image/jpeg_reader.h"
#include "image/netpbm_reader.h"
#include "image/png_reader.h"
#include "image/targa_source.h"
#include "image/tiff_reader.h"
#include "image/webp_reader.h"
#include "support/targa_model.h"
#include "system/files.h"
#include "text/number_text.h"
#include "text/text_sink.h"
#include "writer/include_writer.h"
#include "writer/output_forms.h"
#include "writer/scene_syntax.h"

namespace {

using namespace kubify;

// Width times height is capped so that one input stays quick; a row of 32767 pixels still fits,
// and so does a column of 32767 rows.
constexpr std::int64_t kMaxCells = 1 << 15;

// Whether an image of width x height is too large to convert quickly; an image without columns
// or rows counts as one of a single column or row.
bool TooManyCells(std::int64_t width, std::int64_t height) {
  return std::max<std::int64_t>(width, 1) * std::max<std::int64_t>(height, 1) > kMaxCells;
}

[[noreturn]] void Fail(std::string_view what, std::string_view context = {}) {
  std::fprintf(stderr, "%.*s", static_cast<int>(what.size()), what.data());
  if (!context.empty()) {
    std::fprintf(stderr, ": %.*s", static_cast<int>(context.size()), context.data());
  }
  std::fprintf(stderr, "\n");
  std::abort();
}

// The context is only a view, so a passing check builds no text.
void Require(bool condition, std::string_view what, std::string_view context = {}) {
  if (!condition) Fail(what, context);
}

// The image as the format gives it, decoded from the bytes without the program's readers.
struct Model {
  std::string_view bytes;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::vector<std::uint8_t> picture;  // row 1 (the bottom row) first, each row from column 1
  // A PNG or netpbm picture holds pixel classes: 0 less than half opaque, 1 dark, 2 light.
  bool classes = false;
  bool invert = false;  // "/I": Targa pixels that are not 0 are solid; light classes are

  std::uint8_t Byte(std::int64_t offset) const {
    if (offset < 0 || offset >= static_cast<std::int64_t>(bytes.size())) return 0;
    return static_cast<std::uint8_t>(bytes[offset]);
  }
  bool Solid(std::int64_t column, std::int64_t row) const {
    const std::uint8_t pixel = picture[static_cast<std::size_t>((row - 1) * width + column - 1)];
    if (classes) return pixel == (invert ? 2 : 1);
    return (pixel == 0) != invert;
  }

  // The Targa file's picture, decoded by the tests' model of the format.
  void Decode() { picture = test::TargaPicture(bytes, width, height); }
};

// One primitive or group start, as written and as expected: "G", "B x0 y0 x1 y1", or
// "W<k> dx dy" with k the wedge's placement (0 next start, 1 previous start, 2 next end,
// 3 previous end).
using Records = std::vector<std::string>;

std::string Box(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
  return "B " + std::to_string(x0) + " " + std::to_string(y0) + " " + std::to_string(x1) + " " +
         std::to_string(y1);
}

std::string Wedge(int placement, std::int64_t dx, std::int64_t dy) {
  return "W" + std::to_string(placement) + " " + std::to_string(dx) + " " + std::to_string(dy);
}

Records ExpectedRecords(const Model& image, int rowsValue, bool smoothing) {
  Records records;
  const std::int64_t w = image.width;
  const std::int64_t h = image.height;
  for (std::int64_t first = 1; first <= h; first += rowsValue + 1) {
    const std::int64_t last = std::min<std::int64_t>(first + rowsValue, h);
    bool opened = false;
    for (std::int64_t r = first; r <= last; ++r) {
      for (std::int64_t c = 1; c <= w; ++c) {
        if (!image.Solid(c, r)) continue;
        if (!opened) records.push_back("G"), opened = true;
        const std::int64_t s = c;
        while (c <= w && image.Solid(c, r)) ++c;
        const std::int64_t after = c;  // the first column past the run
        if (smoothing && s > 1) {
          if (r + 1 <= h && image.Solid(s - 1, r + 1)) records.push_back(Wedge(0, s - 1, r - 1));
          if (r - 1 >= 1 && image.Solid(s - 1, r - 1)) records.push_back(Wedge(1, s - 2, r - 1));
        }
        records.push_back(Box(s - 1, r - 1, after - 1, r));
        if (smoothing && after <= w) {
          if (r + 1 <= h && image.Solid(after, r + 1)) records.push_back(Wedge(2, after, r));
          if (r - 1 >= 1 && image.Solid(after, r - 1)) records.push_back(Wedge(3, after - 1, r));
        }
      }
    }
  }
  return records;
}

// Reads one line's items in order; every mismatch fails with the line.
class LineReader {
 public:
  explicit LineReader(std::string_view line) : line_(line) {}

  bool Starts(std::string_view text) const { return line_.substr(at_).starts_with(text); }
  void Expect(std::string_view text) {
    if (!Starts(text)) Fail("expected \"" + std::string(text) + "\" in", line_);
    at_ += text.size();
  }
  // An integer item: sign position, digits, one blank.
  std::int64_t Integer() {
    Require(at_ < line_.size() && (line_[at_] == ' ' || line_[at_] == '-'),
            "integer item without sign position", line_);
    const bool negative = line_[at_++] == '-';
    std::int64_t value = 0;
    const std::size_t digitsStart = at_;
    while (at_ < line_.size() && line_[at_] >= '0' && line_[at_] <= '9') {
      value = value * 10 + (line_[at_++] - '0');
      Require(value < (std::int64_t{1} << 40), "integer item too long", line_);
    }
    Require(at_ > digitsStart, "integer item without digits", line_);
    Expect(" ");
    return negative ? -value : value;
  }
  // A real item: sign position, number text, one blank.
  double Real() {
    const std::size_t end = line_.find(' ', at_ + 1);
    Require(end != std::string_view::npos, "real item without blank", line_);
    const std::string item(line_.substr(at_, end - at_));
    char* parsed = nullptr;
    const double value = std::strtod(item.c_str(), &parsed);
    Require(parsed == item.c_str() + item.size(), "real item does not parse", item);
    at_ = end + 1;
    return value;
  }
  void End() const { Require(at_ == line_.size(), "trailing text in", line_); }

 private:
  std::string_view line_;
  std::size_t at_ = 0;
};

struct Cell {
  std::int64_t x0, y0, x1, y1;
};

// The cells' extents: the smallest cell's corner and the largest one's; without cells, the
// extents an image without geometry is placed by (min 10000, max 0).
Cell CellExtents(std::span<const Cell> cells) {
  if (cells.empty()) return {10000 - 1, 10000 - 1, 0, 0};
  Cell cover = cells.front();
  for (const Cell& m : cells) {
    cover = {std::min(cover.x0, m.x0), std::min(cover.y0, m.y0), std::max(cover.x1, m.x1),
             std::max(cover.y1, m.y1)};
  }
  return cover;
}

// A bounding-box line, `open` x0 y0 `middle` x1 y1 `close`, whose box must be the cells' extents
// with `margin` to spare on every side (so it holds every cell strictly inside it).
void RequireBoundingBox(std::string_view line, std::string_view open, std::string_view middle,
                        std::string_view close, std::span<const Cell> cells, double margin,
                        const char* failure) {
  LineReader reader(line);
  reader.Expect(open);
  const double x0 = reader.Real();
  const double y0 = reader.Real();
  reader.Expect(middle);
  const double x1 = reader.Real();
  const double y1 = reader.Real();
  reader.Expect(close);
  reader.End();
  for (const Cell& m : cells) {
    Require(x0 < m.x0 && y0 < m.y0 && m.x1 < x1 && m.y1 < y1, failure);
  }
  const Cell cover = CellExtents(cells);
  Require(
      std::fabs(x0 - (cover.x0 - margin)) < 1e-3 && std::fabs(y0 - (cover.y0 - margin)) < 1e-3 &&
          std::fabs(x1 - (cover.x1 + margin)) < 1e-3 && std::fabs(y1 - (cover.y1 + margin)) < 1e-3,
      "bounding box is not the extents of its cells", line);
}

struct Parsed {
  Records records;
  std::vector<Cell> cells;  // of every box and wedge
};

std::vector<std::string_view> CrLfLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find("\r\n");
    Require(end != std::string_view::npos, "include text does not end with CR LF");
    const std::string_view line = text.substr(0, end);
    Require(line.find_first_of(std::string_view("\r\n", 2)) == std::string_view::npos,
            "lone CR or LF in a line");
    lines.push_back(line);
    text.remove_prefix(end + 2);
  }
  return lines;
}

// Whether the solid pixels lie in exactly one row group.
bool OneSolidGroup(const Records& records) {
  std::size_t groups = 0;
  for (const std::string& record : records) groups += record == "G";
  return groups == 1;
}

// Parses the include text back: the header, whose declaration is an object in today's syntax
// when the solid pixels lie in one row group; every group block, each member checked against
// the image and its group's box; the trailer, whose bounding box holds every primitive and
// whose placement centres them, with the texture on the object in today's syntax and the scale
// line `scaleLine` (empty: none).
// The name the driver declares the images under: they are all called FUZZ.
const std::string kObjectName = "FUZZ";

Parsed ParseInclude(std::string_view text, const Options& options, const Model& image,
                    const Records& expected, const std::string& scaleLine) {
  const bool today = options.form == &kBoxesForm;
  const SceneSyntax& syntax = today ? kPovray3Syntax : kClassicSyntax;
  Parsed parsed;
  const bool loneDeclaration = today && OneSolidGroup(expected);
  const std::string header =
      std::string(today ? "#ifndef (Texture1) #declare Texture1 = texture { pigment { color red "
                          "1 } } #end"
                        : "#declare Texture1 = texture { color red 1 }") +
      "\r\n\r\n#declare " + kObjectName +
      (!today            ? " = composite {"
       : loneDeclaration ? " = object {"
                         : " = union {") +
      "\r\n";
  Require(text.starts_with(header), "include header", text.substr(0, 200));
  const std::vector<std::string_view> lines = CrLfLines(text.substr(header.size()));
  const std::string_view placements[4] = {syntax.wedgeNextStart, syntax.wedgePreviousStart,
                                          syntax.wedgeNextEnd, syntax.wedgePreviousEnd};
  std::size_t i = 0;
  const auto next = [&]() -> std::string_view {
    Require(i < lines.size(), "include text ends inside a group");
    return lines[i++];
  };
  while (i < lines.size() && lines[i] == "    object {") {
    ++i;
    // A syntax with a lone-member opening uses it exactly for a group of one primitive.
    const std::string_view opening = next();
    const bool lone = !std::string_view{}.empty() && opening == std::string_view{};
    Require(lone || opening == "        union {", "group object without its union");
    parsed.records.push_back("G");
    const std::size_t groupStart = parsed.cells.size();
    for (std::string_view line = next(); line != "        }"; line = next()) {
      LineReader reader(line);
      if (reader.Starts(syntax.boxOpen)) {
        reader.Expect(syntax.boxOpen);
        const std::int64_t x0 = reader.Integer();
        reader.Expect(syntax.separator);
        const std::int64_t y0 = reader.Integer();
        reader.Expect(syntax.boxMiddle);
        const std::int64_t x1 = reader.Integer();
        reader.Expect(syntax.separator);
        const std::int64_t y1 = reader.Integer();
        reader.Expect(syntax.boxClose);
        reader.End();
        Require(0 <= x0 && x0 < x1 && x1 <= image.width, "box outside the columns", line);
        Require(1 <= y1 && y1 == y0 + 1 && y1 <= image.height, "box outside the rows", line);
        parsed.records.push_back(Box(x0, y0, x1, y1));
        parsed.cells.push_back({x0, y0, x1, y1});
        continue;
      }
      Require(line == syntax.wedgeTemplate, "unknown line in a group", line);
      const std::string_view placementLine = next();
      int kind = 0;
      while (kind < 4 && !LineReader(placementLine).Starts(placements[kind])) ++kind;
      Require(kind < 4, "wedge without placement", placementLine);
      LineReader placement(placementLine);
      placement.Expect(placements[kind]);
      const std::int64_t dx = placement.Integer();
      placement.Expect(syntax.separator);
      const std::int64_t dy = placement.Integer();
      placement.Expect(syntax.wedgeClose);
      placement.End();
      // The unit triangle's cell after its rotation (90, none, 180, -90) and translation.
      static constexpr int kCellX[4] = {-1, 0, -1, 0};
      static constexpr int kCellY[4] = {0, 0, -1, -1};
      const Cell cell{dx + kCellX[kind], dy + kCellY[kind], dx + kCellX[kind] + 1,
                      dy + kCellY[kind] + 1};
      Require(0 <= cell.x0 && cell.x1 <= image.width && 0 <= cell.y0 && cell.y1 <= image.height,
              "wedge outside the image", placementLine);
      parsed.records.push_back(Wedge(kind, dx, dy));
      parsed.cells.push_back(cell);
    }
    const std::size_t members = parsed.cells.size() - groupStart;
    Require(std::string_view{}.empty() || lone == (members == 1),
            "lone-member opening does not match the group's primitive count");
    if (!today) {
      RequireBoundingBox(next(), "    bounded_by{ box{<", "-.51><", ".51>} }",
                         std::span(parsed.cells).subspan(groupStart), 0.01,
                         "group bounding box does not hold a member");
      Require(next() == "    texture { Texture1 }", "group without texture");
    }
    Require(next() == "    }", "group object not closed");
    Require(next().empty(), "group not followed by an empty line");
  }
  // Today's syntax colours the object once, where a scene's texture on a copy of it wins.
  if (today)
    Require(next() == "#ifndef (Kubify_Untextured) texture { Texture1 } #end",
            "object without texture");
  if (!today) {
    RequireBoundingBox(next(), "bounded_by{ box{<", "-.52><", ".52>} }", parsed.cells, 0.02,
                       "overall bounding box does not hold a primitive");
  }
  // Centred on the cells' extents.
  const Cell cover = CellExtents(parsed.cells);
  LineReader translate(next());
  translate.Expect("translate <");
  const double x = translate.Real();
  translate.Expect(syntax.separator);
  const double y = translate.Real();
  translate.Expect(syntax.translateClose);
  translate.End();
  Require(std::fabs(x + (cover.x0 + cover.x1) / 2.0) < 1e-3 &&
              std::fabs(y + (cover.y0 + cover.y1) / 2.0) < 1e-3,
          "the object is not centred on its extents");
  if (!scaleLine.empty()) Require(std::string(next()) + "\r\n" == scaleLine, "scale line");
  Require(next() == "}" && next().empty() && i == lines.size(), "include text does not end");
  return parsed;
}

struct Conversion {
  std::string text;
  std::int64_t primitives = 0;
  std::int64_t wedges = 0;
  Extents extents;
  std::string mask;  // the light form's mask picture
};

// The image converted as the conversion run does it, into memory.
Conversion ConvertRows(RowSource& image, const Options& options) {
  MemoryStore store;
  MemoryStore mask;
  ConversionSettings settings;
  settings.objectName = kObjectName;
  settings.scaleToUnitHeight = options.scaleToUnitHeight;
  settings.smoothing = options.smoothing;
  settings.groupRows = options.groupRows;
  if (options.form->mask) {
    settings.mask = &mask;
    settings.maskName = "OUT-FUZZ.png";
  }
  const ConversionResult converted = Convert(*options.form, image, store, settings);
  return Conversion{store.Contents(), converted.primitives, converted.wedges, converted.extents,
                    mask.Contents()};
}

// A Targa file through windows of `window` bytes.
bool SameExtents(const Extents& a, const Extents& b) {
  return a.minColumn == b.minColumn && a.maxColumn == b.maxColumn && a.minRow == b.minRow &&
         a.maxRow == b.maxRow;
}

Conversion ConvertTarga(const std::string& path, const Options& options, std::size_t window) {
  InputFile file = InputFile::Open(path);
  const TargaHeader header = ReadTargaHeader(file);
  Require(CheckTarga(header, file.Length()) == TargaVerdict::kOk,
          "verdict changed between two reads");
  SolidRule rule;
  rule.invert = options.invert;
  TargaSource image(file, header, window, rule);
  return ConvertRows(image, options);
}

// The file at `path` opened as the program opens its input: the file, and the reader or the
// refusal that opening it gave.
struct ProgramOpening {
  std::unique_ptr<InputFile> file;
  OpenedImage opened;

  RowSource* image() {
    auto* rows = std::get_if<std::unique_ptr<RowSource>>(&opened);
    return rows != nullptr ? rows->get() : nullptr;
  }
  const ImageRefusal* refusal() const { return std::get_if<ImageRefusal>(&opened); }
};

ProgramOpening OpenWithProgram(const std::string& path, bool invert) {
  ProgramOpening opening;
  opening.file = std::make_unique<InputFile>(InputFile::Open(path));
  SolidRule rule;
  rule.invert = invert;
  opening.opened = OpenImage(*opening.file, rule);
  return opening;
}

// A PNG or netpbm file, decoded again for each conversion.
Conversion ConvertDecoded(const std::string& path, const Options& options) {
  ProgramOpening opening = OpenWithProgram(path, options.invert);
  Require(opening.image() != nullptr, "verdict changed between two reads");
  return ConvertRows(*opening.image(), options);
}

void StoreImage(const std::string& path, const std::uint8_t* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Require(fd >= 0, "cannot write the scratch image");
  std::size_t done = 0;
  while (done < size) {
    const ssize_t put = ::write(fd, data + done, size - done);
    Require(put > 0, "cannot write the scratch image");
    done += static_cast<std::size_t>(put);
  }
  ::close(fd);
}

// A whole run of the built program (sanitized as well) on the scratch image, started without
// copying the fuzzer's memory. Gives the exit status and the include text; a sanitizer finding
// in the program exits with kSanitizerStatus.
constexpr int kSanitizerStatus = 86;

struct WholeRun {
  int status = -1;
  std::string include;
};

// Runs the program in the folder of `image` with `existing` as the include file's earlier text.
// The include text of the run is what follows the kept part of it: everything up to the first
// end-of-text byte (26) among its last 128 bytes, or all of it.
WholeRun RunProgram(const std::string& image, const char* tail, std::string_view existing) {
  const std::string folder = image.substr(0, image.rfind('/'));
  const std::string output = folder + "/OUT.INC";
  unlink(output.c_str());
  if (!existing.empty()) {
    StoreImage(output, reinterpret_cast<const std::uint8_t*>(existing.data()), existing.size());
  }
  std::vector<std::string> words = {KUBIFY_BINARY};
  for (std::string_view rest = tail; !rest.empty();) {
    const std::size_t blank = rest.find(' ');
    words.emplace_back(rest.substr(0, blank));
    rest = blank == std::string_view::npos ? "" : rest.substr(blank + 1);
  }
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::string asan = "ASAN_OPTIONS=exitcode=" + std::to_string(kSanitizerStatus);
  std::string ubsan =
      "UBSAN_OPTIONS=print_stacktrace=1:exitcode=" + std::to_string(kSanitizerStatus);
  char* envp[] = {asan.data(), ubsan.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t child = 0;
  const int spawned = posix_spawn(&child, KUBIFY_BINARY, &actions, nullptr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  Require(spawned == 0, "cannot start the program", KUBIFY_BINARY);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  WholeRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  Require(run.status != kSanitizerStatus, "sanitizer finding in the program");
  const int fd = ::open(output.c_str(), O_RDONLY);
  if (fd >= 0) {
    char buffer[65536];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) run.include.append(buffer, got);
    ::close(fd);
  }
  const std::size_t tailStart = existing.size() > 128 ? existing.size() - 128 : 0;
  const std::size_t endOfText = existing.find('\x1a', tailStart);
  const std::size_t kept = endOfText == std::string_view::npos ? existing.size() : endOfText;
  Require(run.include.compare(0, kept, existing, 0, kept) == 0,
          "the include file's earlier text was not kept");
  run.include.erase(0, kept);
  return run;
}

// A refused image is refused before anything is written: the include file is left empty.
void RequireRefusedCleanly(const std::string& image) {
  const WholeRun run = RunProgram(image, "FUZZ OUT", "");
  Require(run.status == 1 && run.include.empty(), "refused image not refused cleanly");
}

// A whole run writes the text of the conversion through the library.
void CheckWholeRun(const WholeRun& run, const Conversion& converted) {
  Require(run.status == 0, "the program did not convert the image");
  Require(run.include == converted.text, "the program's include text differs from the library's",
          run.include.substr(0, 200));
}

struct OptionSet {
  const char* tail;
  Options options;
};

// Every option set, each through the command-line parser.
const std::vector<OptionSet>& OptionSets() {
  static const std::vector<OptionSet> sets = [] {
    std::vector<OptionSet> all;
    for (const char* tail :
         {"FUZZ OUT", "FUZZ OUT /S", "FUZZ OUT /1", "FUZZ OUT /3", "FUZZ OUT /S/3/1",
          "FUZZ OUT /B0", "FUZZ OUT /B1 /S/1", "FUZZ OUT /B9/S/3", "FUZZ OUT /S/I",
          "FUZZ OUT /3/I/1/S", "FUZZ OUT /L", "FUZZ OUT /L/I/1"}) {
      ParseResult parsed = ParseOptions(tail, kFormOptions);
      if (parsed.outcome != ParseOutcome::kAccepted) Fail(std::string("refused: ") + tail);
      all.push_back({tail, parsed.options});
    }
    return all;
  }();
  return sets;
}

std::string ScratchImage() {
  static const std::string path = [] {
    const char* base = getenv("TMPDIR");
    std::string dir = std::string(base && *base ? base : "/tmp") + "/kubify-fuzz-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) Fail("mkdtemp failed");
    static std::string file = dir + "/FUZZ.TGA";
    static std::string folder = dir;
    std::atexit([] {
      unlink(file.c_str());
      rmdir(folder.c_str());
    });
    return file;
  }();
  return path;
}

// libpng's reading of a PNG file held in memory, into RGBA rows of 8 or 16 bits (big-endian).
// The error path jumps back over this function's frame, so nothing in it has a destructor.
struct LibpngRead {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint32_t width = 0, height = 0;
  int bytesPerSample = 1;
  unsigned char* pixels = nullptr;  // malloc'd, height rows of width RGBA pixels
  png_bytep* rows = nullptr;        // malloc'd
};

void LibpngBytes(png_structp png, png_bytep out, png_size_t count) {
  auto* read = static_cast<LibpngRead*>(png_get_io_ptr(png));
  if (read->size - read->at < count) png_error(png, "file cut short");
  std::memcpy(out, read->data + read->at, count);
  read->at += count;
}

bool DecodeWithLibpng(LibpngRead* read) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, read, LibpngBytes);
  png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  png_set_user_limits(png, 65535, 65535);
  png_read_info(png, info);
  read->width = png_get_image_width(png, info);
  read->height = png_get_image_height(png, info);
  const int depth = png_get_bit_depth(png, info);
  read->bytesPerSample = depth == 16 ? 2 : 1;
  png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xffff, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  read->pixels = static_cast<unsigned char*>(std::malloc(rowBytes * read->height + 1));
  read->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * (read->height + 1)));
  for (std::uint32_t y = 0; y < read->height; ++y) read->rows[y] = read->pixels + y * rowBytes;
  png_read_image(png, read->rows);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// The light form's mask picture read by libpng: one pixel per cell of the picture (one empty
// cell for a picture without pixels), white exactly where the model's pixel is solid, the
// picture's bottom row first.
void CheckMask(const std::string& mask, const Model& image) {
  LibpngRead read{reinterpret_cast<const std::uint8_t*>(mask.data()), mask.size()};
  Require(DecodeWithLibpng(&read), "libpng cannot read the mask picture");
  const bool empty = image.width < 1 || image.height < 1;
  const std::int64_t width = empty ? 1 : image.width;
  const std::int64_t height = empty ? 1 : image.height;
  bool same = read.width == width && read.height == height;
  for (std::int64_t row = 1; same && row <= height; ++row) {
    for (std::int64_t column = 1; same && column <= width; ++column) {
      const bool solid = !empty && image.Solid(column, row);
      const unsigned char grey =
          read.pixels[static_cast<std::size_t>(((row - 1) * width + column - 1) * 4)];
      same = grey == (solid ? 255 : 0);
    }
  }
  std::free(read.pixels);
  std::free(read.rows);
  Require(same, "the mask picture is not the solid pixels");
}

// A pixel's class by the solid rule: 0 less than half opaque, 1 dark, 2 light.
std::uint8_t PixelClass(std::uint64_t r, std::uint64_t g, std::uint64_t b, std::uint64_t a,
                        std::uint64_t max) {
  if (2 * a < max) return 0;
  return 2 * (299 * r + 587 * g + 114 * b) < 1000 * max ? 1 : 2;
}

// netpbm by the format's description: "P" and a digit, then white-space-separated decimal
// width, height and (but for PBM) maxval, with comments from "#" to the line's end; one white
// space character; then the raster, top row first: raw samples of one byte (two, most
// significant first, when maxval is above 255), raw PBM rows of bits padded to a byte with 1
// for black, or plain decimal samples (plain PBM: single "0" and "1" characters) between white
// space. False when the file does not hold a whole image.
bool ModelNetpbm(std::string_view bytes, Model& image) {
  std::size_t at = 2;
  const int kind = bytes[1] - '0';
  const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  const auto number = [&](bool comments, std::uint64_t& value) {
    while (at < bytes.size() && (space(bytes[at]) || (comments && bytes[at] == '#'))) {
      if (bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n' && bytes[at] != '\r') ++at;
      } else {
        ++at;
      }
    }
    if (at >= bytes.size() || bytes[at] < '0' || bytes[at] > '9') return false;
    value = 0;
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
      value = value * 10 + static_cast<std::uint64_t>(bytes[at++] - '0');
      if (value > 100000) return false;
    }
    return true;
  };
  std::uint64_t width = 0, height = 0, max = 1;
  if (!number(true, width) || !number(true, height)) return false;
  if (kind != 1 && kind != 4 && (!number(true, max) || max == 0)) return false;
  if (at >= bytes.size() || !space(bytes[at])) return false;
  ++at;
  image.width = static_cast<std::int64_t>(width);
  image.height = static_cast<std::int64_t>(height);
  if (image.width * image.height > kMaxCells) return true;
  image.picture.assign(width * height, 0);
  const int channels = kind == 3 || kind == 6 ? 3 : 1;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  for (std::uint64_t y = 0; y < height; ++y) {
    const std::size_t rowStart = at;
    for (std::uint64_t x = 0; x < width; ++x) {
      std::uint64_t s[3] = {};
      for (int k = 0; k < (kind == 4 ? 0 : channels); ++k) {
        if (kind == 1) {
          while (at < bytes.size() && space(bytes[at])) ++at;
          if (at >= bytes.size() || (bytes[at] != '0' && bytes[at] != '1')) return false;
          s[k] = bytes[at++] == '1' ? 0 : 1;  // as grey: 1 is black
        } else if (kind <= 3) {
          if (!number(false, s[k]) || s[k] > max) return false;
        } else if (max > 255) {
          if (at + 2 > bytes.size()) return false;
          s[k] = std::uint64_t{byte(at)} << 8 | byte(at + 1);
          at += 2;
          if (s[k] > max) return false;
        } else {
          if (at >= bytes.size() || byte(at) > max) return false;
          s[k] = byte(at++);
        }
      }
      if (kind == 4) {
        if (rowStart + x / 8 >= bytes.size()) return false;
        s[0] = (byte(rowStart + x / 8) >> (7 - x % 8) & 1) ? 0 : 1;
      }
      if (channels == 1) s[1] = s[2] = s[0];
      image.picture[(height - 1 - y) * width + x] = PixelClass(s[0], s[1], s[2], max, max);
    }
    if (kind == 4) at = rowStart + (width + 7) / 8;
  }
  return true;
}

// Reads a PNG or netpbm input with the program and with the second decoder. Gives false when the
// input needs no more checks: the program refused it (cleanly, as a whole run shows) or it is too
// large to convert quickly. Otherwise `image` holds the second decoder's picture.
bool SecondDecoding(const std::string& path, Model& image) {
  ProgramOpening opening = OpenWithProgram(path, false);
  if (opening.image() == nullptr) {
    Require(opening.refusal()->kind == ImageRefusal::Kind::kDamaged ||
                opening.refusal()->kind == ImageRefusal::Kind::kTooLarge,
            "a PNG or netpbm file refused as a Targa file");
    RequireRefusedCleanly(path);
    return false;
  }
  const std::int64_t width = opening.image()->Width();
  const std::int64_t height = opening.image()->Height();
  if (TooManyCells(width, height)) return false;
  image.classes = true;
  if (HasPngSignature(reinterpret_cast<const unsigned char*>(image.bytes.data()),
                      image.bytes.size())) {
    LibpngRead read{reinterpret_cast<const std::uint8_t*>(image.bytes.data()), image.bytes.size()};
    const bool read_whole = DecodeWithLibpng(&read);
    image.width = read.width;
    image.height = read.height;
    if (read_whole && image.width == width && image.height == height) {
      image.picture.assign(static_cast<std::size_t>(width * height), 0);
      const std::uint64_t max = read.bytesPerSample == 2 ? 65535 : 255;
      for (std::int64_t y = 0; y < height; ++y) {
        const unsigned char* row = read.rows[y];
        for (std::int64_t x = 0; x < width; ++x) {
          std::uint64_t s[4];
          for (int k = 0; k < 4; ++k) {
            const unsigned char* p = row + (4 * x + k) * read.bytesPerSample;
            s[k] = read.bytesPerSample == 2 ? std::uint64_t{p[0]} << 8 | p[1] : p[0];
          }
          image.picture[static_cast<std::size_t>((height - 1 - y) * width + x)] =
              PixelClass(s[0], s[1], s[2], s[3], max);
        }
      }
    }
    std::free(read.pixels);
    std::free(read.rows);
    Require(read_whole, "libpng cannot read a PNG file that the program converts");
  } else {
    Require(ModelNetpbm(image.bytes, image),
            "a netpbm file that the program converts is not whole");
  }
  Require(image.width == width && image.height == height, "the two decoders' sizes differ");
  // The program's rows, straight from the reader, before any conversion.
  for (const bool invert : {false, true}) {
    ProgramOpening again = OpenWithProgram(path, invert);
    image.invert = invert;
    for (std::int64_t row = 1; width > 0 && row <= height; ++row) {
      const ImageRows rows = again.image()->Rows(row);
      for (std::int64_t column = 1; column <= width; ++column) {
        const bool solid = rows.currentBits != nullptr ? SolidIn(rows.currentBits, column)
                                                       : SolidIn(rows.current, column);
        Require(solid == image.Solid(column, row),
                "a solid pixel differs from the second decoder's");
      }
    }
  }
  return true;
}

// Whether the bytes are a JPEG, GIF, BMP, TIFF, WebP or PAM file, which the program's readers
// decode through their libraries or by hand, and which have no second decoder here.
bool OwnDecoderOnly(const std::uint8_t* data, std::size_t size) {
  if (HasNetpbmMagic(data, size)) return data[1] == '7';
  return HasJpegSignature(data, size) || HasGifSignature(data, size) ||
         HasBmpSignature(data, size) || HasTiffSignature(data, size) ||
         HasWebpSignature(data, size);
}

// Reads such a file with the program only: gives false when the program refused it (cleanly) or
// it is too large to convert quickly; otherwise `image` holds the program's own classes of its
// pixels, from its rows with and without "/I", so that the conversions are checked against the
// rows that the reader gives.
bool OwnDecoding(const std::string& path, Model& image) {
  ProgramOpening opening = OpenWithProgram(path, false);
  if (opening.image() == nullptr) {
    Require(opening.refusal()->kind == ImageRefusal::Kind::kDamaged ||
                opening.refusal()->kind == ImageRefusal::Kind::kTooLarge,
            "a picture of a format that is read refused as a Targa file");
    RequireRefusedCleanly(path);
    return false;
  }
  image.width = opening.image()->Width();
  image.height = opening.image()->Height();
  if (TooManyCells(image.width, image.height)) return false;
  image.classes = true;
  image.picture.assign(static_cast<std::size_t>(image.width * image.height), 0);
  for (const bool invert : {false, true}) {
    ProgramOpening again = OpenWithProgram(path, invert);
    Require(again.image() != nullptr, "verdict changed between two reads");
    for (std::int64_t row = 1; image.width > 0 && row <= image.height; ++row) {
      const ImageRows rows = again.image()->Rows(row);
      for (std::int64_t column = 1; column <= image.width; ++column) {
        const bool solid = rows.currentBits != nullptr ? SolidIn(rows.currentBits, column)
                                                       : SolidIn(rows.current, column);
        std::uint8_t& pixel =
            image.picture[static_cast<std::size_t>((row - 1) * image.width + column - 1)];
        if (solid) {
          Require(pixel == 0, "a pixel solid both with and without /I");
          pixel = invert ? 2 : 1;
        }
      }
    }
  }
  return true;
}

// The classic conversion of the same picture, which the other forms are checked against.
Conversion ClassicConversion(const std::string& path, const Options& options, bool decoded) {
  Options classic = options;
  classic.form = &kClassicForm;
  return decoded ? ConvertDecoded(path, classic) : ConvertTarga(path, classic, 1 << 20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = ScratchImage();
  StoreImage(path, data, size);
  Model image{std::string_view(reinterpret_cast<const char*>(data), size), 0, 0, {}};
  const bool own = OwnDecoderOnly(data, size);
  const bool decoded = own || HasPngSignature(data, size) || HasNetpbmMagic(data, size);
  if (own && !OwnDecoding(path, image)) return 0;
  if (decoded && !own && !SecondDecoding(path, image)) return 0;
  const std::int64_t width =
      decoded ? image.width : static_cast<std::int16_t>(image.Byte(12) | image.Byte(13) << 8);
  const std::int64_t height =
      decoded ? image.height : static_cast<std::int16_t>(image.Byte(14) | image.Byte(15) << 8);
  if (!decoded) {
    ProgramOpening opening = OpenWithProgram(path, false);
    const bool accepted = (image.Byte(2) == 3 || image.Byte(2) == 11) && image.Byte(16) == 8;
    if (size == 0 || !accepted) {
      Require(opening.refusal() != nullptr &&
                  opening.refusal()->kind ==
                      (size == 0 ? ImageRefusal::Kind::kEmpty : ImageRefusal::Kind::kWrongType),
              "wrong verdict");
    } else {
      Require(opening.image() != nullptr, "wrong verdict");
      Require(opening.image()->Width() == width && opening.image()->Height() == height,
              "header read wrongly");
    }
    if (opening.image() == nullptr) {
      RequireRefusedCleanly(path);
      return 0;
    }
  }
  if (TooManyCells(width, height)) return 0;
  if (!decoded && width > 0 && height > 0) {
    image.width = width;
    image.height = height;
    image.Decode();
  }

  // A small window makes the source move it all the time, across rows and row groups, and cuts
  // a run-length file stored top row first into blocks of two or three rows.
  const std::size_t smallWindow = 1 + size % 97;
  for (const auto& [tail, options] : OptionSets()) {
    const Conversion converted =
        decoded ? ConvertDecoded(path, options) : ConvertTarga(path, options, 1 << 20);
    image.invert = options.invert;
    const Records expected = ExpectedRecords(image, options.groupRows - 1, options.smoothing);
    // The scale line as the numeric field gives it; an image without geometry is placed and
    // scaled as it always was.
    std::string scaleLine;
    if (options.scaleToUnitHeight) {
      const Extents& e = converted.extents;
      const Extents& placed = e.Covered() ? e : kNoGeometryExtents;
      const float s =
          static_cast<float>(1.0L / static_cast<long double>(placed.maxRow - placed.minRow + 1));
      const std::string field = NumericField(s, 1, 6);
      scaleLine = options.form != &kClassicForm ? "scale < " + field + ", " + field + ",  1>\r\n"
                                                : "scale < " + field + " " + field + "  1>\r\n";
    }
    if (options.form == &kLightForm) {
      // The mask, as libpng reads it, holds exactly the solid pixels, bottom row first, and the
      // object is placed by the extents of the classic boxes.
      CheckMask(converted.mask, image);
      const Conversion rows = ClassicConversion(path, options, decoded);
      Require(SameExtents(converted.extents, rows.extents),
              "the light form's extents differ from the boxes'");
      Require(converted.primitives == (rows.primitives > 0 ? 1 : 0), "the light form's count");
      Require(converted.text.find(" = isosurface {\r\n") != std::string::npos &&
                  (scaleLine.empty() ||
                   converted.text.find("\r\n" + std::string(scaleLine)) != std::string::npos),
              "the light form's text");
      continue;
    }
    if (options.form == &kBoxesForm) {
      // Today's text stacks the classic boxes: the same extents and wedges, no more boxes.
      const Conversion rows = ClassicConversion(path, options, decoded);
      Require(SameExtents(converted.extents, rows.extents),
              "today's extents differ from the classic ones");
      Require(converted.wedges == rows.wedges && converted.primitives <= rows.primitives,
              "today's primitives do not stack the classic ones");
      if (!scaleLine.empty()) {
        Require(converted.text.find("\r\n" + scaleLine) != std::string::npos, "scale line");
      }
    } else {
      const Parsed parsed = ParseInclude(converted.text, options, image, expected, scaleLine);
      if (parsed.records != expected) {
        std::string report = "include text differs from the image's runs:\n";
        for (std::size_t i = 0; i < std::max(parsed.records.size(), expected.size()); ++i) {
          report += "  got " + (i < parsed.records.size() ? parsed.records[i] : "-") + ", want " +
                    (i < expected.size() ? expected[i] : "-") + "\n";
          if (i > 40) break;
        }
        Fail(report);
      }
      Require(converted.primitives == static_cast<std::int64_t>(parsed.cells.size()),
              "primitive count differs from the primitives written");
      const Extents& e = converted.extents;
      // The extents are exactly those of the primitives' cells: the true minima and maxima.
      Extents cover;
      for (const Cell& cell : parsed.cells) {
        cover.minColumn = std::min(cover.minColumn, cell.x0 + 1);
        cover.maxColumn = std::max(cover.maxColumn, cell.x1);
        cover.minRow = std::min(cover.minRow, cell.y0 + 1);
        cover.maxRow = std::max(cover.maxRow, cell.y1);
      }
      Require(e.minColumn == cover.minColumn && e.maxColumn == cover.maxColumn &&
                  e.minRow == cover.minRow && e.maxRow == cover.maxRow,
              "extents are not those of the primitives");
    }
    // Smoothing reads the rows on either side as well: those runs stress the window most.
    if (options.smoothing && !decoded) {
      const Conversion windowed = ConvertTarga(path, options, smallWindow);
      Require(windowed.text == converted.text && windowed.primitives == converted.primitives,
              "include text depends on the image window size");
    }
    // The whole program, for the runs that write the most (smoothing and the scale line), one
    // syntax or the other by the input's size: a process per input costs as much as the rest.
    if (options.smoothing && options.scaleToUnitHeight &&
        (options.form == &kBoxesForm) == (size % 2 == 0)) {
      // The input's own last bytes stand for an earlier text in the include file: as text, with
      // no NUL byte and a comment's start where a picture's signature could stand, since an
      // include that is no text is refused.
      std::string earlier(image.bytes.substr(size - size % 211));
      std::replace(earlier.begin(), earlier.end(), '\0', ' ');
      if (!earlier.empty()) earlier.insert(0, "// ");
      const WholeRun run = RunProgram(path, tail, earlier);
      CheckWholeRun(run, converted);
    }
  }
  return 0;
}
