// A Targa file opened as the program opens it, for the tests that read its rows: with a chosen
// window size, and the verdict and header at hand.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "image/targa_header.h"
#include "image/targa_source.h"
#include "system/files.h"

namespace kubify::test {

struct OpenedTarga {
  explicit OpenedTarga(const std::string& path)
      : file(InputFile::Open(path)),
        header(ReadTargaHeader(file)),
        verdict(CheckTarga(header, file.Length())) {}
  InputFile file;
  TargaHeader header;
  TargaVerdict verdict;
  std::unique_ptr<TargaSource> source;  // when the verdict is kOk
};

// The file at `path` with its reader, whose windows hold `window` bytes (0: as the program's).
inline std::unique_ptr<OpenedTarga> OpenTargaFile(const std::string& path, std::size_t window = 0,
                                                  bool invert = false) {
  auto opened = std::make_unique<OpenedTarga>(path);
  if (opened->verdict == TargaVerdict::kOk) {
    SolidRule rule;
    rule.invert = invert;
    opened->source = std::make_unique<TargaSource>(opened->file, opened->header, window, rule);
  }
  return opened;
}

}  // namespace kubify::test
