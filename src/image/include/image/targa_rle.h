// The run-length stream of a type-11 Targa file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "image/file_window.h"

namespace kubify {

// Where a run-length stream stands: the offset of its next byte and the packet under way.
struct RleState {
  std::int64_t offset = 0;
  std::int32_t remaining = 0;  // pixels left in the packet
  bool repeat = false;         // a run of `value`; else literal bytes at `offset`
  std::uint8_t value = 0;
  std::int64_t missing = 0;  // pixels given as 0 since the start because the stream had ended
};

// Targa run-length packets: a header byte, whose low 7 bits plus 1 count the packet's pixels;
// with the high bit set one pixel value follows, repeated, else that many literal values. The
// stream runs over the whole image, across rows. When it ends early, even inside a packet, the
// pixels it does not give read as 0; the window reads zeros past the end of the file.
//
// Rows are decoded into room with kRowSlack bytes to spare after them: packets whose bytes the
// window holds are written 16 or 32 bytes at a time, which may go up to 31 bytes past the row.
class RleDecoder {
 public:
  RleDecoder(FileWindow& window, std::int64_t fileLength)
      : window_(window), fileLength_(fileLength) {}

  RleState state;

  // The stream's next `count` pixels, into `out` (kWrite) or passed over.
  template <bool kWrite>
  void Pixels(std::uint8_t* out, std::int64_t count) {
    RleState s = state;  // in registers: the row's bytes may alias anything
    std::int64_t done = 0;
    while (done < count) {
      if (s.remaining == 0) {
        if (s.offset >= fileLength_) {  // no more packets: the rest reads as 0
          if constexpr (kWrite) std::memset(out + done, 0, static_cast<std::size_t>(count - done));
          s.missing += count - done;
          break;
        }
        done = WholePackets<kWrite>(out, done, count, s);
        if (done == count) break;
        if (s.remaining != 0) continue;
        const std::uint8_t header = Byte(s.offset++);
        s.remaining = (header & 0x7f) + 1;
        s.repeat = (header & 0x80) != 0;
        if (s.repeat) {
          // A repeat packet cut before its value gives zeros, like the stream's end after it.
          if (s.offset >= fileLength_) {
            s.remaining = 0;
            continue;
          }
          s.value = Byte(s.offset++);
        }
      }
      const std::int64_t n = std::min<std::int64_t>(s.remaining, count - done);
      if (s.repeat) {
        if constexpr (kWrite) std::memset(out + done, s.value, static_cast<std::size_t>(n));
      } else {
        if constexpr (kWrite) Copy(out + done, s.offset, n);
        if (s.offset + n > fileLength_) s.missing += std::min(n, s.offset + n - fileLength_);
        s.offset += n;
      }
      s.remaining -= static_cast<std::int32_t>(n);
      done += n;
    }
    state = s;
  }

 private:
  // Decodes packets from s.offset, at a packet's start, while the window holds all their bytes
  // and 31 more; the pixels from `done` on, up to `count`, go to `out` (kWrite) or are passed
  // over. The packet that `count` cuts is left under way in `s`. Gives the pixels done.
  template <bool kWrite>
  std::int64_t WholePackets(std::uint8_t* out, std::int64_t done, std::int64_t count, RleState& s) {
    std::int64_t held;
    const std::uint8_t* const begin = window_.From(s.offset, &held);
    const std::uint8_t* const end = begin + std::min(held, fileLength_ - s.offset);
    const std::uint8_t* p = begin;
    while (end - p >= 1 + 128 + 31 && done < count) {
      const std::uint8_t header = *p++;
      const std::int64_t n = (header & 0x7f) + 1;
      const std::int64_t give = std::min(n, count - done);
      std::uint8_t* to = kWrite ? out + done : nullptr;
      if (header & 0x80) {
        const std::uint8_t value = *p++;
        if constexpr (kWrite) {
          std::uint8_t pattern[16];
          std::memset(pattern, value, sizeof pattern);
          std::memcpy(to, pattern, 16);
          for (std::int64_t k = 16; k < give; k += 32) {
            std::memcpy(to + k, pattern, 16);
            std::memcpy(to + k + 16, pattern, 16);
          }
        }
        if (give < n) {
          s.remaining = static_cast<std::int32_t>(n - give);
          s.repeat = true;
          s.value = value;
        }
      } else {
        if constexpr (kWrite) {
          std::memcpy(to, p, 16);
          for (std::int64_t k = 16; k < give; k += 32) {
            std::memcpy(to + k, p + k, 16);
            std::memcpy(to + k + 16, p + k + 16, 16);
          }
        }
        p += give;
        if (give < n) {
          s.remaining = static_cast<std::int32_t>(n - give);
          s.repeat = false;
        }
      }
      done += give;
    }
    s.offset += p - begin;
    return done;
  }

  std::uint8_t Byte(std::int64_t offset) {
    std::int64_t held;
    return *window_.From(offset, &held);
  }
  // Literal bytes from `offset`, zeros past the end of the file.
  void Copy(std::uint8_t* out, std::int64_t offset, std::int64_t count);

  FileWindow& window_;
  std::int64_t fileLength_;
};

}  // namespace kubify
