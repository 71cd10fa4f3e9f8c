#include "image/targa_source.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "image/file_kind.h"
#include "image/file_window.h"
#include "image/packed_rows.h"
#include "image/targa_storages.h"
#include "system/picture_signatures.h"

namespace kubify {

OpenedImage OpenTarga(InputFile& file, const SolidRule& rule) {
  const TargaHeader header = ReadTargaHeader(file);
  switch (CheckTarga(header, file.Length())) {
    case TargaVerdict::kOk:
      break;
    case TargaVerdict::kEmpty:
      return Refused(ImageRefusal::Kind::kEmpty,
                     file.Missing() ? std::strerror(ENOENT) : "the file is empty");
    case TargaVerdict::kWrongType: {
      std::uint8_t start[kSignatureBytes];
      static_assert(kSignatureBytes >= TargaHeader::kSize);
      return Refused(ImageRefusal::Kind::kWrongType,
                     DescribeFileStart(start, file.ReadAt(0, start, sizeof start), file.Path()));
    }
  }
  return std::make_unique<TargaSource>(file, header, 0, rule);
}

namespace {

// Fills `classOf` and says whether any value is classed otherwise than as stored.
bool ClassifyValues(std::uint8_t (&classOf)[256], const SolidRule& rule) {
  bool changed = false;
  for (int v = 0; v < 256; ++v) {
    classOf[v] = rule.TargaValue(static_cast<std::uint8_t>(v)) ? 0 : 1;
    changed |= (classOf[v] == 0) != (v == 0);
  }
  return changed;
}

}  // namespace

TargaSource::TargaSource(InputFile& file, const TargaHeader& header, std::size_t windowSize,
                         const SolidRule& rule)
    : file_(file),
      header_(header),
      windowSize_(windowSize),
      reclassify_(ClassifyValues(classOf_, rule)),
      classes_([this](std::uint8_t v) { return classOf_[v] == 0; }) {}

TargaSource::~TargaSource() = default;

ImageRows TargaSource::Reclassified(std::int64_t row, const ImageRows& stored) {
  const std::int64_t w = Width();
  // Each row is turned once, as it comes into view: the first with row 1, then the row above.
  return reclassified_->Rows(row, [&](std::int64_t r, std::uint64_t* to) {
    const std::uint8_t* from = r == row ? stored.current : stored.next;
    classes_.Pack(to, from, w);
  });
}

std::int64_t TargaSource::MissingPixels() const {
  if (Width() < 1 || Height() < 1) return 0;
  if (header_.RunLength()) return reader_ != nullptr ? reader_->MissingPixels() : 0;
  const std::int64_t pixels = Width() * Height();
  const std::int64_t stored = std::max<std::int64_t>(0, file_.Length() - header_.PixelDataOffset());
  return std::max<std::int64_t>(0, pixels - stored);
}

void TargaSource::Seek(std::int64_t row) {
  // Rows only of an image with columns and rows; anything else is a programming error.
  if (row < 1 || row > Height() || Width() < 1) std::abort();
  if (reader_ == nullptr) {
    const Storage storage{Width(), Height(), header_.PixelDataOffset(), header_.TopRowFirst(),
                          header_.RightToLeft()};
    const std::int64_t wanted =
        windowSize_ != 0 ? static_cast<std::int64_t>(windowSize_) : FileWindow::WantedFor(Width());
    // The plain readers widen the window to the rows that they hold.
    const std::size_t window = FileWindow::SizeFor(wanted, 1, file_.Length());
    // Run-length blocks of a quarter of the window that the width calls for: their bytes,
    // decoded and mirrored, stay in the cache while the scanner reads them.
    reader_ = MakeStoredRows(file_, storage, header_.RunLength(), window,
                             static_cast<std::size_t>(wanted / 4));
    if (reclassify_) {
      reclassified_ =
          std::make_unique<NeighbourRows<std::uint64_t>>(RowWordsFor(Width()), Height());
    }
  }
  if (row < row_) {
    reader_->Restart();
    row_ = 0;
  }
  while (row_ < row) {
    ++row_;
    rows_ = reader_->Advance(row_);
    if (reclassify_) rows_ = Reclassified(row_, rows_);
  }
}

std::string TargaSource::EmptyBecause() const {
  if (header_.width >= 0 && header_.height >= 0) return {};
  return std::to_string(header_.width & 0xffff) + " by " + std::to_string(header_.height & 0xffff) +
         " pixels; Targa sides of 32768 and more are read as empty";
}

}  // namespace kubify
