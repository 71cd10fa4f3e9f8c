// The floor of a PNG conversion: the file read and its compressed image data inflated once with
// zlib, the output thrown away. No PNG reader can do less. A file without IDAT chunks (a netpbm
// file) is only read.
//
// Usage: inflate_floor FILE
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: inflate_floor FILE\n");
    return 2;
  }
  std::FILE* file = std::fopen(argv[1], "rb");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<unsigned char> bytes;
  unsigned char block[1 << 16];
  for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) {
    bytes.insert(bytes.end(), block, block + got);
  }
  std::fclose(file);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return 1;
  static unsigned char out[1 << 18];
  std::uint64_t total = 0;
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    const std::uint32_t length =
        bytes[at] << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
    const unsigned char* type = &bytes[at + 4];
    if (type[0] == 'I' && type[1] == 'D' && type[2] == 'A' && type[3] == 'T') {
      z.next_in = &bytes[at + 8];
      z.avail_in = length;
      while (z.avail_in > 0) {
        z.next_out = out;
        z.avail_out = sizeof out;
        const int result = inflate(&z, Z_NO_FLUSH);
        total += sizeof out - z.avail_out;
        if (result == Z_STREAM_END) break;
        if (result != Z_OK) return 1;
      }
    }
    at += 12 + std::size_t{length};
  }
  inflateEnd(&z);
  return total == 0 && bytes.size() > 8 && bytes[0] == 0x89 ? 1 : 0;
}
