// The light form ("/L") as files: the include text and the mask picture beside it, written out by
// hand and read back with Pillow; the mask is a file of the program's own, which replaces only a
// mask it wrote, refuses anything else under its name before any text, and never appears in
// part, whatever stops the run. Its renders are in render_test.cpp.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "support/child_run.h"
#include "support/known_texts.h"
#include "support/test_support.h"

namespace kubify {
namespace {

using test::CrLf;
using test::FileExists;
using test::ReadFile;
using test::RunKubifyFully;
using test::RunShell;
using test::ScratchDir;
using test::TargaBytes;
using test::WriteFile;

// The mask picture `png` in `dir` as Pillow reads it: mode, size, the mask's text chunk, then the
// rows as stored, "1" for white.
std::string MaskSeenByPillow(const ScratchDir& dir, const std::string& png) {
  const auto read = RunShell(dir.path(),
                             "/usr/bin/python3 -c 'from PIL import Image\n"
                             "image = Image.open(\"" +
                                 png +
                                 "\")\n"
                                 "image.load()\n"
                                 "print(image.mode, image.size, image.info.get(\"Kubify mask\"))\n"
                                 "for y in range(image.size[1]):\n"
                                 "    print(\"\".join(\"1\" if image.getpixel((x, y)) else \"0\""
                                 " for x in range(image.size[0])))' 2>&1");
  EXPECT_EQ(read.status, 0) << read.output;
  return read.output;
}

// A 3 by 2 picture: the top row's first pixel and the bottom row's last are solid.
const std::string kCorners = TargaBytes(3, 2, {255, 255, 0, 0, 255, 255});

TEST(LightForm, IncludeTextAndMaskPicture) {
  KUBIFY_NEEDS_TOOL("Pillow");
  ScratchDir dir;
  WriteFile(dir / "PIC.TGA", kCorners);
  const auto run = RunKubifyFully(dir.path(), "pic out /L");
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.output, test::kBanner + "Converting PIC.TGA to OUT.INC.\n" + test::kOnePrimitive);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(ReadFile(dir / "OUT.INC"),
            CrLf({
                "#ifndef (Texture1) #declare Texture1 = texture { pigment { color red 1 } } #end",
                "",
                "#declare PIC_Mask = function { pigment { image_map { png \"OUT-PIC.png\" once } "
                "scale <3, -2, 1> translate <0, 2, 0> } }",
                "#declare PIC = isosurface {",
                "    function { 1 - PIC_Mask(x, y, z).gray }",
                "    contained_by { box { <0, 0, -.5>, <3, 2, .5> } }",
                "    threshold .5",
                "    accuracy .01",
                "    max_gradient 4",
                "#ifndef (Kubify_Untextured) texture { Texture1 } #end",
                "translate <-1.5 ,-1 ,0>",
                "}",
                "",
            }));
  // Stored bottom row first, as the rows are read.
  EXPECT_EQ(MaskSeenByPillow(dir, "OUT-PIC.png"),
            "1 (3, 2) the solid cells of PIC in white, its bottom row first; written by kubify, "
            "which replaces it\n"
            "001\n"
            "100\n");

  // Two objects of one include have masks of their own; the folder is the include's, and a name
  // typed with its extension keeps its case.
  ASSERT_EQ(RunShell(dir.path(), "mkdir art && cp PIC.TGA DOT.TGA").status, 0);
  ASSERT_EQ(RunKubifyFully(dir.path(), "pic art/Logo.inc -l /1").status, 0);
  ASSERT_EQ(RunKubifyFully(dir.path(), "dot art/Logo.inc -l").status, 0);
  const std::string text = ReadFile(dir / "art/Logo.inc");
  EXPECT_NE(text.find("png \"art/Logo-PIC.png\" once"), std::string::npos) << text;
  EXPECT_NE(text.find("png \"art/Logo-DOT.png\" once"), std::string::npos) << text;
  EXPECT_NE(text.find("translate <-1.5 ,-1 ,0>\r\nscale < 0.500000, 0.500000,  1>\r\n}"),
            std::string::npos)
      << text;
  EXPECT_TRUE(FileExists(dir / "art/Logo-PIC.png"));
  EXPECT_TRUE(FileExists(dir / "art/Logo-DOT.png"));
}

TEST(LightForm, CommandLinesItRefuses) {
  ScratchDir dir;
  WriteFile(dir / "PIC.TGA", kCorners);
  const struct {
    const char* line;
    const char* reason;
  } cases[] = {
      {"pic out /L/S", "kubify: /S: the light form has no wedges\n"},
      {"pic out -sl", "kubify: /S: the light form has no wedges\n"},
      {"pic out /S/3 -l", "kubify: /S: the light form has no wedges\n"},
      {"pic - /L",
       "kubify: /L: the light form writes a mask picture beside the include file, so OUTPUT "
       "must name a file\n"},
      {"pic /dev/null -l",
       "kubify: /L: the light form writes a mask picture beside the include file, so OUTPUT "
       "must name a file\n"},
  };
  for (const auto& c : cases) {
    const auto run = RunKubifyFully(dir.path(), c.line);
    EXPECT_EQ(run.status, 2) << c.line;
    EXPECT_EQ(run.output, test::kBanner + test::kUsageText) << c.line;
    EXPECT_EQ(run.errors, c.reason) << c.line;
    EXPECT_EQ(test::Entries(dir.path()), (std::set<std::string>{"PIC.TGA"})) << c.line;
  }
}

// Whatever stands under the mask's name and is not a mask of ours refuses the run before any
// text: the thing itself untouched, a new include not made, an old one as it was.
TEST(LightForm, AnythingButItsOwnMaskRefusesTheRun) {
  KUBIFY_NEEDS_TOOL("Pillow");
  const struct {
    const char* name;
    const char* make;  // a shell command that puts it under OUT-PIC.png
    const char* what;
  } cases[] = {
      {"a user's PNG",
       "/usr/bin/python3 -c 'from PIL import Image\n"
       "Image.new(\"1\", (3, 2)).save(\"OUT-PIC.png\")'",
       "a file that this program did not write"},
      {"a PNG that names the mask in a comment",
       "/usr/bin/python3 -c 'from PIL import Image, PngImagePlugin\n"
       "info = PngImagePlugin.PngInfo()\n"
       "info.add_text(\"Comment\", \"Kubify mask\")\n"
       "Image.new(\"1\", (3, 2)).save(\"OUT-PIC.png\", pnginfo=info)'",
       "a file that this program did not write"},
      {"a text", "echo notes > OUT-PIC.png", "a file that this program did not write"},
      {"an empty file", ": > OUT-PIC.png", "a file that this program did not write"},
      {"a folder", "mkdir OUT-PIC.png", "a folder"},
      {"a link to a mask of ours", "cp ../mask.png own.png && ln -s own.png OUT-PIC.png",
       "a symbolic link"},
      {"a dangling link", "ln -s nowhere.png OUT-PIC.png", "a symbolic link"},
  };
  // Every entry, the folder's own time and the bytes under the mask's name.
  const char* kListing =
      "ls -lAR --time-style=full-iso; stat -c %y .; cat OUT-PIC.png 2>/dev/null | md5sum";
  ScratchDir masks;
  WriteFile(masks / "PIC.TGA", kCorners);
  ASSERT_EQ(RunKubifyFully(masks.path(), "pic out /L").status, 0);
  for (const bool includeExists : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (includeExists ? ", include exists" : ""));
      ScratchDir dir;
      WriteFile(dir / "PIC.TGA", kCorners);
      ASSERT_EQ(RunShell(dir.path(), "cp " + masks / "OUT-PIC.png" + " ../mask.png").status, 0);
      ASSERT_EQ(RunShell(dir.path(), c.make).status, 0);
      const std::string earlier = "// the scene's own\r\n";
      if (includeExists) WriteFile(dir / "OUT.INC", earlier);
      const auto before = RunShell(dir.path(), kListing);
      const auto run = RunKubifyFully(dir.path(), "pic out /L");
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.output, test::kBanner + "OUT-PIC.PNG is not a mask picture of this program.\n");
      EXPECT_EQ(run.errors, std::string("kubify: OUT-PIC.png: ") + c.what +
                                ", not a mask picture of this program; nothing written\n");
      const auto after = RunShell(dir.path(), kListing);
      EXPECT_EQ(after.output, before.output);
      test::ExpectAsItWas(dir / "OUT.INC", includeExists, earlier);
    }
  }
}

// A re-run replaces its own mask whole: a new file under the name, the old one (held by a second
// link) never written into; the include gets the second text.
TEST(LightForm, RerunReplacesItsOwnMaskWhole) {
  KUBIFY_NEEDS_TOOL("Pillow");
  ScratchDir dir;
  WriteFile(dir / "PIC.TGA", kCorners);
  ASSERT_EQ(RunKubifyFully(dir.path(), "pic out /L").status, 0);
  ASSERT_EQ(link((dir / "OUT-PIC.png").c_str(), (dir / "old.png").c_str()), 0);
  const std::string old = ReadFile(dir / "old.png");
  WriteFile(dir / "PIC.TGA", TargaBytes(3, 2, {0, 0, 0, 255, 0, 255}));
  const auto run = RunKubifyFully(dir.path(), "pic out /L");
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(ReadFile(dir / "old.png"), old);
  struct stat mask {
  }, held{};
  ASSERT_EQ(stat((dir / "OUT-PIC.png").c_str(), &mask), 0);
  ASSERT_EQ(stat((dir / "old.png").c_str(), &held), 0);
  EXPECT_NE(mask.st_ino, held.st_ino);
  EXPECT_EQ(MaskSeenByPillow(dir, "OUT-PIC.png"),
            "1 (3, 2) the solid cells of PIC in white, its bottom row first; written by kubify, "
            "which replaces it\n"
            "111\n"
            "010\n");
  const std::string text = ReadFile(dir / "OUT.INC");
  const std::size_t first = text.find("#declare PIC = isosurface");
  EXPECT_NE(first, text.rfind("#declare PIC = isosurface"));
  EXPECT_EQ(test::Entries(dir.path()),
            (std::set<std::string>{"PIC.TGA", "OUT.INC", "OUT-PIC.png", "old.png"}));
}

// A stopped run (SIGTERM while the mask is being written) leaves no mask and the include as it
// was; SIGKILL at any moment leaves either no mask or a whole one, and nothing else.
TEST(LightForm, NoEndOfTheRunLeavesAPartialMask) {
  KUBIFY_NEEDS_TOOL("Pillow");
  const std::string big = test::NoiseTarga(1500, 1500, 3);
  {
    // Stopped while its mask is an unnamed file, then told to end.
    ScratchDir dir;
    WriteFile(dir / "BIG.TGA", big);
    const std::string earlier = "// the scene's own\r\n";
    bool stopped = false;
    for (int attempt = 0; attempt < 20 && !stopped; ++attempt) {
      WriteFile(dir / "OUT.INC", earlier);
      unlink((dir / "OUT-BIG.png").c_str());
      const test::Child run = test::StartKubify(dir.path(), {"big", "out", "/L"}, "console");
      const auto unnamed = [&] { return test::UnnamedFileSize(run, dir.path()).has_value(); };
      stopped = test::WaitUntil(run, unnamed) && kill(run.pid, SIGSTOP) == 0 && unnamed();
      if (stopped) kill(run.pid, SIGTERM);
      kill(run.pid, SIGCONT);
      const int status = test::WaitFor(run);
      if (!stopped) continue;
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
      test::ExpectAsItWas(dir / "OUT.INC", true, earlier);
      EXPECT_FALSE(FileExists(dir / "OUT-BIG.png"));
    }
    EXPECT_TRUE(stopped) << "the run was never seen writing its mask";
  }
  ScratchDir all;
  int killedEarly = 0;
  for (int attempt = 0; attempt < 12; ++attempt) {
    const std::string dir = all / std::to_string(attempt);
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    WriteFile(dir + "/BIG.TGA", big);
    const test::Child run = test::StartKubify(dir, {"big", "out", "/L"}, "console");
    std::this_thread::sleep_for(std::chrono::microseconds(1500 * attempt));
    kill(run.pid, SIGKILL);
    const int status = test::WaitFor(run);
    killedEarly += WIFSIGNALED(status);
    unlink((dir + "/console").c_str());
    unlink((dir + "/console.err").c_str());
    const std::set<std::string> left = test::Entries(dir);
    const bool whole = left.count("OUT.INC") == 1;
    // A new include is named only after its mask.
    EXPECT_TRUE(left == (std::set<std::string>{"BIG.TGA"}) ||
                left == (std::set<std::string>{"BIG.TGA", "OUT-BIG.png"}) ||
                (whole && left == (std::set<std::string>{"BIG.TGA", "OUT-BIG.png", "OUT.INC"})))
        << "attempt " << attempt;
    if (left.count("OUT-BIG.png") == 1) {
      const auto read = RunShell(dir,
                                 "/usr/bin/python3 -c 'from PIL import Image\n"
                                 "image = Image.open(\"OUT-BIG.png\")\n"
                                 "image.load()\n"
                                 "print(image.size)' 2>&1");
      EXPECT_EQ(read.output, "(1500, 1500)\n") << "attempt " << attempt;
    }
  }
  EXPECT_GT(killedEarly, 0);
}

}  // namespace
}  // namespace kubify
