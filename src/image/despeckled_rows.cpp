/*
 * Clears small specks from a picture: each piece of solid pixels joined by edges or corners that
 * has at most largest_ pixels. ReadRow takes one row at a time, splits it into runs and joins them
 * to the pieces below, kept as trees of nodes with reference counts. A row waits until the pieces
 * of its runs are decided, first in memory and, beyond memoryLimit_, in a temporary file. PackRow
 * gives rows out in order, reading on until FrontReady finds the oldest one settled; asking for
 * row 1 starts afresh.
 */
#include "image/despeckled_rows.h"

#include <unistd.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "system/fatal_error.h"
#include "system/temporary_files.h"

namespace kubify {

namespace {

using Run = DespeckledRows::Run;

// Columns are 1-based and must fit in 16 bits. The piece is -1 until ReadRow finds or makes one.
Run RunOf(std::int64_t first, std::int64_t last) {
  return Run{static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(last), -1};
}

// The runs of a row of bits: each word's run starts and ends at once, as bits, so that the
// branches go by words rather than by runs.
void RunsOf(const std::uint64_t* bits, std::size_t words, std::vector<Run>& runs) {
  // Bits beyond the picture's width must be clear, or they would count as pixels.
  runs.clear();
  std::uint64_t carry = 0;    // the top bit of the word before
  std::int64_t pending = -1;  // the first column (0-based) of a run that goes on into this word
  for (std::size_t j = 0; j < words; ++j) {
    const std::uint64_t w = bits[j];
    const std::uint64_t next = j + 1 < words ? bits[j + 1] : 0;
    // A start is a set bit with a clear one before it, an end a set bit with a clear one after it.
    // For 0x6E (bits 1 to 3, 5 and 6) the starts are 1 and 5 and the ends 3 and 6, giving runs 2
    // to 4 and 6 to 7.
    std::uint64_t starts = w & ~(w << 1 | carry);
    std::uint64_t ends = w & ~(w >> 1 | next << 63);
    carry = w >> 63;
    const auto base = static_cast<std::int64_t>(64 * j);
    while (ends != 0) {
      const std::int64_t last = base + __builtin_ctzll(ends);
      ends &= ends - 1;
      std::int64_t first = pending;
      if (first < 0) {
        first = base + __builtin_ctzll(starts);
        starts &= starts - 1;
      }
      pending = -1;
      runs.push_back(RunOf(first + 1, last + 1));
    }
    // A start without an end goes on into the next word: from bit 60 to bit 2 of the next, pending
    // is 60 and the run becomes columns 61 to 67. A word solid throughout has neither starts nor
    // ends and leaves pending as it is.
    if (starts != 0) pending = base + __builtin_ctzll(starts);
  }
}

// The bits of a row of bytes, set where the byte is 0.
void PackZeroBytes(std::uint64_t* into, const std::uint8_t* bytes, std::int64_t width) {
  std::memset(into, 0, static_cast<std::size_t>(RowWordsFor(width)) * sizeof *into);
  std::int64_t x = 0;
#ifdef __SSE2__
  // x is a multiple of 16, so the 16 new bits stay within one word.
  for (; x + 16 <= width; x += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + x));
    const auto zero = static_cast<std::uint64_t>(
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()))));
    into[x / 64] |= zero << (x % 64);
  }
#endif
  for (; x < width; ++x) into[x / 64] |= std::uint64_t{bytes[x] == 0} << (x % 64);
}

// Clears the bits of columns first to last (1-based).
void ClearColumns(std::uint64_t* into, std::int64_t first, std::int64_t last) {
  const std::int64_t a = first - 1;
  const std::int64_t wa = a / 64;
  const std::int64_t wb = (last - 1) / 64;
  // For columns 3 to 66, `from` covers bits 2 to 63 of word 0 and `to` bits 0 and 1 of word 1.
  const std::uint64_t from = ~std::uint64_t{0} << (a % 64);
  const std::uint64_t to = ~std::uint64_t{0} >> (63 - (last - 1) % 64);
  const auto mark = [into](std::int64_t j, std::uint64_t mask) { into[j] &= ~mask; };
  if (wa == wb) {
    mark(wa, from & to);
    return;
  }
  mark(wa, from);
  for (std::int64_t j = wa + 1; j < wb; ++j) mark(j, ~std::uint64_t{0});
  mark(wb, to);
}

}  // namespace

DespeckledRows::DespeckledRows(std::unique_ptr<RowSource> picture, int largest,
                               std::int64_t memoryLimit)
    : PackedRows(picture->Width(), picture->Height()),
      picture_(std::move(picture)),
      largest_(static_cast<std::uint32_t>(largest)),
      memoryLimit_(memoryLimit),
      words_(static_cast<std::size_t>(RowWordsFor(Width()))) {}

DespeckledRows::~DespeckledRows() {
  if (fd_ >= 0) ::close(fd_);
}

// Forgets pieces and held rows so that the picture can be read again from row 1. Row buffers move
// to spare_ for reuse, and an open temporary file is kept and written from its start.
void DespeckledRows::Restart() {
  nodes_.clear();
  free_.clear();
  read_ = 0;
  below_.clear();
  fileRows_.clear();
  fileRead_ = 0;
  fileWrite_ = 0;
  while (!memoryRows_.empty()) {
    spare_.push_back(std::move(memoryRows_.front()));
    memoryRows_.pop_front();
  }
  memoryBytes_ = 0;
  frontLoaded_ = false;
}

// The new node is its own parent, which marks a root, and has no references yet: the caller must
// add one. Freed ids are used again, so an id is good only while something holds a reference to
// it.
std::int32_t DespeckledRows::NewNode(std::uint32_t size) {
  std::int32_t id;
  if (!free_.empty()) {
    id = free_.back();
    free_.pop_back();
  } else {
    id = static_cast<std::int32_t>(nodes_.size());
    nodes_.emplace_back();
  }
  nodes_[static_cast<std::size_t>(id)] = Node{id, 0, static_cast<std::int32_t>(read_), size};
  return id;
}

// Both must be roots, and different ones, or the size would be counted twice. The joined root
// gains a reference for its new part; runs that name the old root still reach the piece through
// it.
std::int32_t DespeckledRows::Join(std::int32_t a, std::int32_t b) {
  // The smaller piece under the larger, so that paths stay short.
  if (nodes_[static_cast<std::size_t>(a)].size < nodes_[static_cast<std::size_t>(b)].size) {
    std::swap(a, b);
  }
  Node& root = nodes_[static_cast<std::size_t>(a)];
  Node& part = nodes_[static_cast<std::size_t>(b)];
  part.parent = a;
  ++root.refs;
  root.size += part.size;
  root.lastRow = std::max(root.lastRow, part.lastRow);
  return a;
}

std::int32_t DespeckledRows::HalveFrom(std::int32_t node) {
  for (;;) {
    const std::int32_t parent = nodes_[static_cast<std::size_t>(node)].parent;
    if (parent == node) return node;
    const std::int32_t grandparent = nodes_[static_cast<std::size_t>(parent)].parent;
    if (grandparent == parent) return parent;
    // The node moves up to its grandparent: the parent loses a part, the grandparent gains one.
    nodes_[static_cast<std::size_t>(node)].parent = grandparent;
    // The grandparent gains its reference before the parent gives one up: freeing the parent takes
    // one from the grandparent, whose count must not reach 0 in between.
    ++nodes_[static_cast<std::size_t>(grandparent)].refs;
    Release(parent);
    node = grandparent;
  }
}

// Puts a node on the free list and takes its reference from its parent, going on upwards while
// counts reach 0. In a chain 7 to 3 to 1 where a run also holds 1, freeing 7 frees 3 as well and
// stops at 1.
void DespeckledRows::Free(std::int32_t node) {
  for (;;) {
    free_.push_back(node);
    const std::int32_t parent = nodes_[static_cast<std::size_t>(node)].parent;
    if (parent == node || --nodes_[static_cast<std::size_t>(parent)].refs > 0) return;
    node = parent;
  }
}

// Sorts a row's runs: those of undecided pieces go to `open` with their references, the others are
// cleared if their piece is small and then released. `runs` and `open` must be different vectors.
void DespeckledRows::Settle(std::vector<Run>& runs, HeldRow& row, std::vector<Run>& open) {
  for (const Run& run : runs) {
    const std::int32_t root = Find(run.piece);
    if (!Decided(root)) {
      open.push_back(run);
      continue;
    }
    // The size is the whole piece's, over all its rows, and a piece of exactly largest_ pixels is
    // cleared.
    if (nodes_[static_cast<std::size_t>(root)].size <= largest_) {
      ClearColumns(row.bits.data(), run.first, run.last);
    }
    Release(run.piece);
  }
}

void DespeckledRows::ReadRow() {
  ++read_;
  HeldRow row;
  if (!spare_.empty()) {
    row = std::move(spare_.back());
    spare_.pop_back();
  }
  row.open.clear();
  const ImageRows rows = picture_->Rows(read_);
  row.bits.resize(words_);
  if (rows.currentBits != nullptr) {
    std::memcpy(row.bits.data(), rows.currentBits, words_ * sizeof(std::uint64_t));
  } else {
    PackZeroBytes(row.bits.data(), rows.current, Width());
  }
  RunsOf(row.bits.data(), words_, runs_);
  // Each run joins the pieces of the runs it touches below, at an edge or a corner.
  std::size_t j = 0;
  // Both lists run left to right, so j need not go back. A run below ending at column 5 touches
  // one starting at 6, by a corner, but not one starting at 7. The inner loop leaves j alone,
  // since a wide run below may touch the next run too.
  for (Run& run : runs_) {
    while (j < below_.size() && below_[j].last + 1 < run.first) ++j;
    std::int32_t root = -1;
    for (std::size_t k = j; k < below_.size() && below_[k].first <= run.last + 1; ++k) {
      const std::int32_t other = FindHalving(below_[k].piece);
      root = root < 0 ? other : root == other ? root : Join(root, other);
    }
    const auto pixels = static_cast<std::uint32_t>(run.last - run.first + 1);
    if (root < 0) {
      root = NewNode(pixels);
    } else {
      Node& piece = nodes_[static_cast<std::size_t>(root)];
      piece.size += pixels;
      piece.lastRow = static_cast<std::int32_t>(read_);
    }
    // This reference belongs to the run and lasts until the run is settled.
    ++nodes_[static_cast<std::size_t>(root)].refs;
    run.piece = root;
  }
  // The row below is settled now that no later row can join its closed pieces.
  if (read_ > 1) {
    // The row below is the newest in memory, or already taken as the front row; it cannot be in
    // the file, as SpillOldRows keeps the last row read. It is settled after the joins, which need
    // the references its runs hold.
    HeldRow& previous = !memoryRows_.empty() ? memoryRows_.back() : frontRow_;
    memoryBytes_ -= HeldBytes(previous);
    open_.clear();
    Settle(below_, previous, open_);
    previous.open.assign(open_.begin(), open_.end());
    memoryBytes_ += HeldBytes(previous);
  }
  below_.swap(runs_);
  if (read_ == Height()) {
    // The last row: every piece is closed.
    open_.clear();
    Settle(below_, row, open_);
  }
  memoryBytes_ += HeldBytes(row);
  memoryRows_.push_back(std::move(row));
  if (memoryBytes_ > memoryLimit_) SpillOldRows();
}

void DespeckledRows::SpillOldRows() {
  if (fd_ < 0) fd_ = CreateTemporaryFile(place::kScratchCreate);
  // The oldest rows, down to half the limit; never the last row read, which is not settled.
  while (memoryRows_.size() > 1 && memoryBytes_ > memoryLimit_ / 2) {
    HeldRow& row = memoryRows_.front();
    memoryBytes_ -= HeldBytes(row);
    open_.clear();
    Settle(row.open, row, open_);  // runs decided since, as the file cannot be changed
    // A record is the row's bits and then its open runs. The runs keep their references while in
    // the file, so their nodes stay in use; fileRows_ keeps the number of runs, from which the
    // record's length is found again.
    const std::size_t bitBytes = words_ * 8;
    const std::size_t runBytes = open_.size() * sizeof(Run);
    record_.resize(bitBytes + runBytes);
    std::memcpy(record_.data(), row.bits.data(), bitBytes);
    if (runBytes > 0) std::memcpy(record_.data() + bitBytes, open_.data(), runBytes);
    WriteTemporaryAt(fd_, record_.data(), record_.size(), fileWrite_, place::kScratchWrite);
    fileWrite_ += static_cast<std::int64_t>(record_.size());
    fileRows_.push_back(static_cast<std::int32_t>(open_.size()));
    spilled_ = true;
    spare_.push_back(std::move(row));
    memoryRows_.pop_front();
  }
}

bool DespeckledRows::FrontReady() {
  if (!frontLoaded_) {
    // Rows in the file are older than those in memory, so they come first.
    if (!fileRows_.empty()) {
      const auto count = static_cast<std::size_t>(fileRows_.front());
      fileRows_.pop_front();
      const std::size_t bitBytes = words_ * 8;
      record_.resize(bitBytes + count * sizeof(Run));
      if (ReadTemporaryAt(fd_, record_.data(), record_.size(), fileRead_, place::kScratchRead) !=
          record_.size()) {
        RaiseTemporaryFileFailure(EIO, FileOperation::kRead, place::kScratchRead);
      }
      fileRead_ += static_cast<std::int64_t>(record_.size());
      if (fileRows_.empty()) fileRead_ = fileWrite_ = 0;  // the file's room used again
      frontRow_.bits.resize(words_);
      std::memcpy(frontRow_.bits.data(), record_.data(), bitBytes);
      frontRow_.open.resize(count);
      if (count > 0)
        std::memcpy(frontRow_.open.data(), record_.data() + bitBytes, count * sizeof(Run));
    } else if (!memoryRows_.empty()) {
      memoryBytes_ -= HeldBytes(memoryRows_.front());
      std::swap(frontRow_, memoryRows_.front());
      spare_.push_back(std::move(memoryRows_.front()));
      memoryRows_.pop_front();
    } else {
      return false;
    }
    frontLoaded_ = true;
    // The front row's number is what was read less what still waits: with 10 rows read, 3 in the
    // file and 2 in memory, it is row 5.
    front_ = read_ - static_cast<std::int64_t>(fileRows_.size() + memoryRows_.size());
  }
  // Not settled until the row above is read.
  if (front_ >= read_ && read_ < Height()) return false;
  std::vector<Run>& open = frontRow_.open;
  while (!open.empty()) {
    // Runs are taken off the end as they are decided, so after a false return the next call goes
    // on from the run that stopped this one.
    const Run& run = open.back();
    const std::int32_t root = Find(run.piece);
    if (!Decided(root)) return false;
    if (nodes_[static_cast<std::size_t>(root)].size <= largest_) {
      ClearColumns(frontRow_.bits.data(), run.first, run.last);
    }
    Release(run.piece);
    open.pop_back();
  }
  return true;
}

void DespeckledRows::PackRow(std::int64_t row, std::uint64_t* into) {
  // Rows must be asked for in order from 1: the front row is given out whatever `row` says.
  if (row == 1) Restart();
  while (!FrontReady()) ReadRow();
  std::memcpy(into, frontRow_.bits.data(), words_ * sizeof *into);
  frontLoaded_ = false;
}

}  // namespace kubify
