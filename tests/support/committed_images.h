// The picture files committed under tests/data (see tests/data/make-files), each beside its
// NAME.solid: the solid pixels ('#') top row first, then a blank line and those with "/I".
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace kubify::test {

// The files in tests/data/`folder` whose names end in one of `endings`, in name order.
inline std::vector<std::string> CommittedImages(const std::string& folder,
                                                const std::vector<std::string>& endings) {
  std::vector<std::string> paths;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(SourceDir()) + "/tests/data/" + folder)) {
    const std::string path = entry.path().string();
    for (const std::string& ending : endings) {
      if (path.size() > ending.size() && path.ends_with(ending)) paths.push_back(path);
    }
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The bottom-left Targa file of rows drawn top row first, '#' solid.
inline std::string TargaOfRows(const std::vector<std::string>& rows) {
  std::vector<std::uint8_t> pixels;
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    for (const char c : *row) pixels.push_back(c == '#' ? 0 : 255);
  }
  const int width = rows.empty() ? 0 : static_cast<int>(rows[0].size());
  return TargaBytes(width, static_cast<int>(rows.size()), pixels);
}

// `bytes` converts with "/S" and with "/3/S/1" (with `extra` options too) as the Targa file of
// `solid` (rows top row first, '#' solid) without them.
inline void ExpectConvertsAs(const std::string& bytes, const std::vector<std::string>& solid,
                             const std::string& extra = "") {
  const auto convert = [](const ScratchDir& dir, const std::string& options) {
    std::remove((dir / "OUT.INC").c_str());
    const RunResult run = RunKubify(dir.path(), "pic out " + options);
    return std::make_pair(run, ReadFile(dir / "OUT.INC"));
  };
  ScratchDir image;
  WriteFile(image / "PIC.TGA", bytes);
  ScratchDir targa;
  WriteFile(targa / "PIC.TGA", TargaOfRows(solid));
  for (const std::string options : {"/S", "/3/S/1"}) {
    SCOPED_TRACE(options + extra);
    const auto got = convert(image, options + extra);
    const auto want = convert(targa, options);
    EXPECT_EQ(got.first.status, 0);
    EXPECT_EQ(got.first.output, want.first.output);
    EXPECT_EQ(got.second, want.second);
  }
}

// The picture `bytes` is refused before any include text is written: the console ends with
// `line`, standard error gives `reason`, and the include keeps its earlier text.
inline void ExpectRefusedBeforeAnyText(const std::string& bytes, const std::string& line,
                                       const std::string& reason) {
  const std::string earlier = "// earlier text\r\n";
  ScratchDir dir;
  WriteFile(dir / "PIC.TGA", bytes);
  WriteFile(dir / "OUT.INC", earlier);
  const auto run = RunKubify(dir.path(), "pic out /s 2>err");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "KUBIFY version 2\n\n" + line);
  EXPECT_EQ(ReadFile(dir / "err"), "kubify: PIC.TGA: " + reason + "\n");
  EXPECT_EQ(ReadFile(dir / "OUT.INC"), earlier);
}

// The file at `path` converts, with and without "/I", as the Targa file of its solid pixels.
inline void ExpectConvertsAsItsSolidPixels(const std::string& path) {
  SCOPED_TRACE(path);
  std::istringstream solid(ReadFile(path + ".solid"));
  std::vector<std::string> blocks[2];
  int block = 0;
  for (std::string line; std::getline(solid, line);) {
    if (line.empty()) {
      ++block;
    } else {
      ASSERT_LT(block, 2);
      blocks[block].push_back(line);
    }
  }
  ASSERT_FALSE(blocks[0].empty());
  ASSERT_EQ(blocks[0].size(), blocks[1].size());
  const std::string bytes = ReadFile(path);
  ExpectConvertsAs(bytes, blocks[0]);
  ExpectConvertsAs(bytes, blocks[1], "/I");
}

}  // namespace kubify::test
