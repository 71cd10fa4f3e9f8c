// Many small random images through the built converter, with and without smoothing and at
// several bounding levels. The include file is read back as geometry and checked against the
// image: the boxes cover exactly the solid pixels, every wedge fills an empty cell of the image
// between a run's end and a solid diagonal neighbour (and every such place has its wedge), and
// every bounding box holds exactly what it bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/test_support.h"
#include "writer/scene_syntax.h"

namespace kubify {
namespace {

using test::ReadFile;
using test::RunShell;
using test::ScratchDir;
using test::ShellQuote;
using test::TargaBytes;
using test::WriteFile;

struct Image {
  int width = 0, height = 0;
  std::string file;  // the Targa bytes, possibly cut short

  // Solid: inside the image and 0, or missing from the file.
  bool Solid(int column, int row) const {
    if (column < 1 || column > width || row < 1 || row > height) return false;
    const std::size_t position = static_cast<std::size_t>((row - 1) * width + 18 + column);
    return position > file.size() || file[position - 1] == 0;
  }
  bool Inside(int column, int row) const {
    return column >= 1 && column <= width && row >= 1 && row <= height;
  }
  std::string Drawing() const {
    std::string text = std::to_string(width) + "x" + std::to_string(height) + ", " +
                       std::to_string(file.size()) + " bytes, row 1 first:\n";
    for (int row = 1; row <= height; ++row) {
      for (int column = 1; column <= width; ++column) text += Solid(column, row) ? '#' : '.';
      text += '\n';
    }
    return text;
  }
};

// The cell a wedge fills, and the corner of its right angle: the legs run along the edge shared
// with the run's end pixel (to the right of the cell when side is +1) and the edge shared with
// the diagonal neighbour (above the cell when up is +1).
struct Wedge {
  int column, row, side, up;
  auto Key() const { return std::make_tuple(column, row, side, up); }
  bool operator<(const Wedge& other) const { return Key() < other.Key(); }
  bool operator==(const Wedge& other) const { return Key() == other.Key(); }
};

// A box is a run of columns first..last in one row; a wedge has first = last = its cell.
struct Primitive {
  bool box;
  int first, last, row;
  Wedge wedge;
};

struct Bounds {
  double x0, y0, x1, y1;
};

struct Group {
  std::vector<Primitive> primitives;
  Bounds bounds;
};

struct Scene {
  std::vector<Group> groups;
  Bounds bounds;
  double centreX, centreY;
};

std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "text does not end in CR LF";
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

bool ParseBounds(const std::string& line, const char* pattern, Bounds& bounds) {
  int used = -1;
  std::sscanf(line.c_str(), pattern, &bounds.x0, &bounds.y0, &bounds.x1, &bounds.y1, &used);
  return used == static_cast<int>(line.size());
}

// The template solid, the triangle (0, 0), (1, 0), (1, 1) with its right angle at (1, 0), turned
// about z by `degrees` and then moved by (dx, dy).
Wedge PlaceWedge(int degrees, int dx, int dy) {
  const int c = degrees == 0 ? 1 : degrees == 180 ? -1 : 0;
  const int s = degrees == 90 ? 1 : degrees == -90 ? -1 : 0;
  const int corners[3][2] = {{0, 0}, {1, 0}, {1, 1}};
  int xs[3], ys[3];
  for (int i = 0; i < 3; ++i) {
    xs[i] = corners[i][0] * c - corners[i][1] * s + dx;
    ys[i] = corners[i][0] * s + corners[i][1] * c + dy;
  }
  const int left = *std::min_element(xs, xs + 3);
  const int bottom = *std::min_element(ys, ys + 3);
  // The cell from (left, bottom) to (left + 1, bottom + 1) is column left + 1, row bottom + 1.
  return Wedge{left + 1, bottom + 1, xs[1] == left + 1 ? 1 : -1, ys[1] == bottom + 1 ? 1 : -1};
}

bool ParsePrimitive(const std::vector<std::string>& lines, std::size_t& i, Primitive& p) {
  int a, b, c, d, used = -1;
  const std::string& line = lines[i];
  std::sscanf(line.c_str(), "            box { <%d %d -.5><%d %d .5>}%n", &a, &b, &c, &d, &used);
  if (used == static_cast<int>(line.size())) {
    if (d != b + 1 || c <= a) return false;
    p = Primitive{true, a + 1, c, d, {}};
    ++i;
    return true;
  }
  if (line != WedgeTemplate || i + 1 >= lines.size()) return false;
  const std::string& placement = lines[i + 1];
  static const std::pair<const char*, int> kPrefixes[] = {{"rotate <0 0 90> translate<", 90},
                                                          {"rotate <0 0 180> translate<", 180},
                                                          {"rotate <0 0 -90> translate<", -90},
                                                          {"translate<", 0}};
  for (const auto& [prefix, degrees] : kPrefixes) {
    const std::string text(prefix);
    if (placement.rfind(text, 0) != 0) continue;
    used = -1;
    std::sscanf(placement.c_str() + text.size(), "%d %d 0>}%n", &a, &b, &used);
    if (used != static_cast<int>(placement.size() - text.size())) return false;
    const Wedge w = PlaceWedge(degrees, a, b);
    p = Primitive{false, w.column, w.column, w.row, w};
    i += 2;
    return true;
  }
  return false;
}

// Reads one run's include text back; false (with a failure added) when it does not parse.
bool ParseScene(const std::string& text, Scene& scene) {
  const std::vector<std::string> lines = SplitCrLf(text);
  std::size_t i = 0;
  const auto expect = [&](const std::string& line) {
    if (i < lines.size() && lines[i] == line) {
      ++i;
      return true;
    }
    ADD_FAILURE() << "line " << i + 1 << ": expected \"" << line << "\", found \""
                  << (i < lines.size() ? lines[i] : "(end)") << "\"";
    return false;
  };
  if (!expect("#declare Texture1 = texture { color red 1 }") || !expect("") ||
      !expect("#declare PIC = composite {")) {
    return false;
  }
  while (i < lines.size() && lines[i] == "    object {") {
    ++i;
    if (!expect("        union {")) return false;
    Group group;
    while (i < lines.size() && lines[i] != "        }") {
      Primitive p;
      if (!ParsePrimitive(lines, i, p)) {
        ADD_FAILURE() << "line " << i + 1 << " is no box or wedge: " << lines[i];
        return false;
      }
      group.primitives.push_back(p);
    }
    if (!expect("        }")) return false;
    if (i >= lines.size() ||
        !ParseBounds(lines[i], "    bounded_by{ box{<%lf %lf -.51><%lf %lf .51>} }%n",
                     group.bounds)) {
      ADD_FAILURE() << "line " << i + 1 << " is no group bounding line";
      return false;
    }
    ++i;
    if (!expect("    texture { Texture1 }") || !expect("    }") || !expect("")) return false;
    scene.groups.push_back(group);
  }
  if (i >= lines.size() ||
      !ParseBounds(lines[i], "bounded_by{ box{<%lf %lf -.52><%lf %lf .52>} }%n", scene.bounds)) {
    ADD_FAILURE() << "line " << i + 1 << " is no trailer bounding line";
    return false;
  }
  ++i;
  int used = -1;
  if (i < lines.size()) {
    std::sscanf(lines[i].c_str(), "translate <%lf %lf 0>%n", &scene.centreX, &scene.centreY, &used);
  }
  if (i >= lines.size() || used != static_cast<int>(lines[i].size())) {
    ADD_FAILURE() << "line " << i + 1 << " is no translate line";
    return false;
  }
  ++i;
  if (!expect("}") || !expect("")) return false;
  if (i != lines.size()) ADD_FAILURE() << "text after the trailer";
  return i == lines.size();
}

// The cells covered by a set of primitives, or none.
struct Cover {
  int minColumn = 10000, maxColumn = 0, minRow = 10000, maxRow = 0;
  void Add(const Primitive& p) {
    minColumn = std::min(minColumn, p.first);
    maxColumn = std::max(maxColumn, p.last);
    minRow = std::min(minRow, p.row);
    maxRow = std::max(maxRow, p.row);
  }
};

void ExpectBounds(const Bounds& bounds, const Cover& cover, double margin, const char* what) {
  const double want[4] = {cover.minColumn - 1 - margin, cover.minRow - 1 - margin,
                          cover.maxColumn + margin, cover.maxRow + margin};
  const double got[4] = {bounds.x0, bounds.y0, bounds.x1, bounds.y1};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(got[k], want[k], 1e-4) << what << " value " << k + 1 << " of 4";
  }
}

struct Level {
  const char* option;
  int rowsPerGroup;
};

void CheckScene(const Image& image, const Scene& scene, bool smoothing, const Level& level,
                int primitiveCount) {
  const int w = image.width;
  const int h = image.height;
  std::vector<int> covered((w + 2) * (h + 2), 0);
  std::set<Wedge> wedges;
  int boxes = 0;
  int previousGroup = -1;
  Cover all;
  for (const Group& group : scene.groups) {
    Cover cover;
    for (const Primitive& p : group.primitives) {
      cover.Add(p);
      all.Add(p);
      if (p.box) {
        ++boxes;
        ASSERT_TRUE(p.first >= 1 && p.last <= w && p.row >= 1 && p.row <= h)
            << "box outside the image: row " << p.row << ", columns " << p.first << "-" << p.last;
        for (int column = p.first; column <= p.last; ++column) {
          EXPECT_TRUE(image.Solid(column, p.row)) << "box over empty " << column << "," << p.row;
          ++covered[p.row * (w + 2) + column];
        }
        EXPECT_FALSE(image.Solid(p.first - 1, p.row)) << "run goes on left of " << p.first;
        EXPECT_FALSE(image.Solid(p.last + 1, p.row)) << "run goes on right of " << p.last;
        continue;
      }
      const Wedge& wedge = p.wedge;
      const std::string at = std::to_string(wedge.column) + "," + std::to_string(wedge.row);
      EXPECT_TRUE(smoothing) << "wedge without smoothing at " << at;
      EXPECT_TRUE(image.Inside(wedge.column, wedge.row)) << "wedge outside the image at " << at;
      EXPECT_FALSE(image.Solid(wedge.column, wedge.row)) << "wedge in a solid cell at " << at;
      EXPECT_TRUE(image.Solid(wedge.column + wedge.side, wedge.row))
          << "wedge at " << at << " beside no run end";
      EXPECT_TRUE(image.Solid(wedge.column, wedge.row + wedge.up))
          << "wedge at " << at << " beside no solid neighbour";
      EXPECT_TRUE(wedges.insert(wedge).second) << "wedge twice at " << at;
    }
    // The group's rows lie in one row group of the level, after the previous block's.
    ASSERT_FALSE(group.primitives.empty());
    const int index = (cover.minRow - 1) / level.rowsPerGroup;
    EXPECT_EQ((cover.maxRow - 1) / level.rowsPerGroup, index) << "block spans row groups";
    EXPECT_GT(index, previousGroup) << "blocks out of order";
    previousGroup = index;
    // Exactly the group's cells, so it holds every box and wedge and nothing else.
    ExpectBounds(group.bounds, cover, 0.01, "group bounding box");

    // Each run's start wedges stand right before its box and its end wedges right after it, the
    // one beside the next row first; a wedge found in another group is out of place here.
    std::vector<Primitive> order;
    for (const Primitive& p : group.primitives) {
      if (!p.box) continue;
      const auto add = [&](int column, int side, int up) {
        const Wedge wedge{column, p.row, side, up};
        if (wedges.count(wedge)) order.push_back(Primitive{false, column, column, p.row, wedge});
      };
      add(p.first - 1, 1, 1);
      add(p.first - 1, 1, -1);
      order.push_back(p);
      add(p.last + 1, -1, 1);
      add(p.last + 1, -1, -1);
    }
    ASSERT_EQ(order.size(), group.primitives.size()) << "wedges missing or out of place";
    for (std::size_t k = 0; k < order.size(); ++k) {
      EXPECT_EQ(order[k].box, group.primitives[k].box) << "primitive " << k + 1;
      if (!order[k].box && !group.primitives[k].box) {
        EXPECT_TRUE(order[k].wedge == group.primitives[k].wedge) << "primitive " << k + 1;
      }
    }
  }
  for (int row = 1; row <= h; ++row) {
    for (int column = 1; column <= w; ++column) {
      EXPECT_EQ(covered[row * (w + 2) + column], image.Solid(column, row) ? 1 : 0)
          << "pixel " << column << "," << row << " covered that often";
      if (!smoothing || image.Solid(column, row)) continue;
      for (int side : {1, -1}) {
        for (int up : {1, -1}) {
          if (image.Solid(column + side, row) && image.Solid(column, row + up)) {
            EXPECT_TRUE(wedges.count(Wedge{column, row, side, up}))
                << "no wedge at " << column << "," << row << " with its run end at "
                << column + side << " and its neighbour in row " << row + up;
          }
        }
      }
    }
  }
  EXPECT_EQ(primitiveCount, boxes + static_cast<int>(wedges.size()));

  // The trailer holds every group and centres the covered cells; with nothing covered it keeps
  // the untouched extents.
  ExpectBounds(scene.bounds, all, 0.02, "overall bounding box");
  EXPECT_NEAR(scene.centreX, -(all.minColumn - 1 + all.maxColumn) / 2.0, 1e-4);
  EXPECT_NEAR(scene.centreY, -(all.minRow - 1 + all.maxRow) / 2.0, 1e-4);
}

Image RandomImage(std::mt19937& random) {
  Image image;
  image.width = static_cast<int>(random() % 12) + 1;
  image.height = static_cast<int>(random() % 12) + 1;
  const unsigned percentSolid = std::vector<unsigned>{15, 40, 60, 85}[random() % 4];
  std::vector<std::uint8_t> pixels(image.width * image.height);
  for (auto& p : pixels) {
    p = random() % 100 < percentSolid ? 0 : static_cast<std::uint8_t>(random() % 255 + 1);
  }
  image.file = TargaBytes(image.width, image.height, pixels);
  // Every eighth image is cut short: the missing pixels are solid.
  if (random() % 8 == 0) image.file.resize(18 + random() % pixels.size());
  return image;
}

// The include file of variant v, named on the command line without its ".INC".
std::string IncludeName(std::size_t v, bool withExtension = true) {
  std::string name = "O";
  name += std::to_string(v);
  if (withExtension) name += ".INC";
  return name;
}

int PrimitiveCount(const std::string& console) {
  const std::string label = "Number of primitives in output object: ";
  const std::size_t at = console.find(label);
  if (at == std::string::npos) return -1;
  return std::stoi(console.substr(at + label.size()));
}

TEST(GeometryProperty, RandomImagesReadBackAsTheirGeometry) {
  const Level levels[] = {{"", 11}, {"/B1", 5}, {"/B2", 8}};
  struct Variant {
    bool smoothing;
    Level level;
  };
  const Variant variants[] = {{false, levels[0]},
                              {false, levels[1]},
                              {true, levels[0]},
                              {true, levels[1]},
                              {true, levels[2]}};
  std::mt19937 random(20261222);
  ScratchDir dir;
  for (int n = 0; n < 300; ++n) {
    const Image image = RandomImage(random);
    WriteFile(dir / "PIC.TGA", image.file);
    // One shell per image runs every variant, each into an include file of its own, and marks
    // the end of each console with that conversion's exit status.
    std::string script = "rm -f O*.INC";
    for (std::size_t v = 0; v < std::size(variants); ++v) {
      script += "; " + ShellQuote(test::KubifyBinary()) + " pic " + IncludeName(v, false) +
                (variants[v].smoothing ? " /S " : " ") + variants[v].level.option +
                "; echo \"@@ $?\"";
    }
    const auto run = RunShell(dir.path(), script);
    ASSERT_EQ(run.status, 0) << run.output;
    std::vector<std::string> consoles;
    std::istringstream split(run.output);
    for (std::string console, line; std::getline(split, line);) {
      if (line.rfind("@@ ", 0) == 0) {
        ASSERT_EQ(line, "@@ 0") << "conversion " << consoles.size() + 1 << " of image " << n
                                << ":\n"
                                << console;
        consoles.push_back(console);
        console.clear();
      } else {
        console += line + "\n";
      }
    }
    ASSERT_EQ(consoles.size(), std::size(variants)) << run.output;
    for (std::size_t v = 0; v < std::size(variants); ++v) {
      std::ostringstream trace;
      trace << "image " << n << (variants[v].smoothing ? " /S " : " ") << variants[v].level.option
            << "\n"
            << image.Drawing();
      SCOPED_TRACE(trace.str());
      Scene scene;
      if (ParseScene(ReadFile(dir / IncludeName(v)), scene)) {
        CheckScene(image, scene, variants[v].smoothing, variants[v].level,
                   PrimitiveCount(consoles[v]));
      }
    }
    if (HasFailure()) break;  // one image's report is enough
  }
}

}  // namespace
}  // namespace kubify
