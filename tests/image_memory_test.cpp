// Peak memory of conversions of every format: the solid pixels of PNG, plain netpbm, JPEG, GIF and
// TIFF pictures are kept as bits, beyond 4 MiB in a temporary file in $TMPDIR that is gone
// afterwards, whose failures are fatal reports; raw netpbm pictures are read in place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/report_lines.h"
#include "support/test_support.h"

namespace kubify {
namespace {

using test::Entries;
using test::ReadFile;
using test::RunShell;
using test::ScratchDir;
using test::WriteFile;

struct Measured {
  int status = -1;
  long maxRssKiB = 0;
  std::string output;
};

// Runs the program itself (no shell between, so that the peak measured is its own) in `dir`
// with TMPDIR `tmp`, and `fileSizeLimit` bytes as the largest file it may write (0: none).
Measured RunMeasured(const std::string& dir, const std::string& tmp, long fileSizeLimit = 0) {
  const std::string out = dir + "/console";
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDOUT_FILENO);
    if (fileSizeLimit > 0) {
      const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    setenv("TMPDIR", tmp.c_str(), 1);
    execl(test::KubifyBinary(), test::KubifyBinary(), "pic", "out", "/s", nullptr);
    _exit(121);
  }
  Measured result;
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.maxRssKiB = usage.ru_maxrss;
  result.output = ReadFile(out);
  return result;
}

// A PNG written row by row with zlib: `kind` is "bits" (1-bit grey, a disc) or "rgba" (8-bit
// RGBA, bars of dark and transparent pixels).
void WritePng(const std::string& dir, const std::string& kind, int width, int height) {
  const std::string script = R"(
import struct, sys, zlib
kind, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def chunk(out, tag, data):
    out.write(struct.pack('>I', len(data)) + tag + data + struct.pack('>I', zlib.crc32(tag + data)))
with open('PIC.TGA', 'wb') as out:
    out.write(b'\x89PNG\r\n\x1a\n')
    depth, colour = (1, 0) if kind == 'bits' else (8, 6)
    chunk(out, b'IHDR', struct.pack('>IIBBBBB', width, height, depth, colour, 0, 0, 0))
    z = zlib.compressobj(6)
    data = []
    size = 0
    rowbytes = (width + 7) // 8
    bar = (b'\x00\x00\x00\xff' * 16 + b'\xff\xff\xff\x00' * 16)
    rgba = b'\x00' + (bar * (width // 32 + 1))[:4 * width]
    for y in range(height):
        if kind == 'bits':
            r = height // 2
            d = abs(y - r)
            half = int((r * r - d * d) ** 0.5) // 8
            mid = rowbytes // 2
            row = b'\x00' + b'\xff' * (mid - half) + b'\x00' * (2 * half) + b'\xff' * (rowbytes - mid - half)
        else:
            row = rgba
        piece = z.compress(row)
        if piece:
            chunk(out, b'IDAT', piece)
    chunk(out, b'IDAT', z.flush())
    chunk(out, b'IEND', b'')
)";
  WriteFile(dir + "/png.py", script);
  ASSERT_EQ(RunShell(dir, "/usr/bin/python3 png.py " + kind + " " + std::to_string(width) + " " +
                              std::to_string(height))
                .status,
            0);
}

constexpr long kLimitKiB = 8 * 1024;

// A sanitized build's program carries the sanitizer's own memory: its peak says nothing.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST(ImageMemory, LargePicturesStayUnderEightMebibytes) {
  const struct {
    const char* kind;
    int width;
    int height;
  } cases[] = {{"bits", 32767, 32767}, {"rgba", 65535, 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    ScratchDir dir;
    ScratchDir tmp;
    WritePng(dir.path(), c.kind, c.width, c.height);
    const Measured run = RunMeasured(dir.path(), tmp.path());
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Number of primitives"), std::string::npos) << run.output;
    if (!kSanitized) {
      EXPECT_LT(run.maxRssKiB, kLimitKiB);
    }
    EXPECT_TRUE(Entries(tmp.path()).empty()) << "the temporary file is left behind";
  }
}

// Raw netpbm rows have a fixed size and are read from the file where they lie: even the largest
// picture needs no temporary file (TMPDIR does not exist) and little memory.
TEST(ImageMemory, RawNetpbmIsReadInPlace) {
  ScratchDir dir;
  const std::string header = "P4\n65535 65535\n";
  const std::int64_t rowBytes = 8192;
  {
    // Sparse, so that its 512 MiB cost no disc: white but for a dash in row 30001 from the top.
    std::ofstream out(dir / "PIC.TGA", std::ios::binary);
    out << header;
    out.seekp(static_cast<std::streamoff>(header.size() + 30000 * rowBytes + 10));
    out << "\xff\xff";
  }
  std::filesystem::resize_file(dir / "PIC.TGA", header.size() + 65535 * rowBytes);
  const Measured run = RunMeasured(dir.path(), dir / "missing");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Number of primitives in output object:  1 "), std::string::npos)
      << run.output;
  EXPECT_NE(ReadFile(dir / "OUT.INC").find("box { < 80  35534 -.5>< 96  35535 .5>}"),
            std::string::npos);
  if (!kSanitized) {
    EXPECT_LT(run.maxRssKiB, kLimitKiB);
  }
}

// The largest pictures of the other formats, written so that they cost little disc: PAM, BMP and
// TIFF files of plain rows, sparse, all solid but for a light dash; a JPEG whose every block is
// one code of one bit; a GIF of one index in LZW codes of ever longer runs.
void WriteLargePicture(const std::string& dir, const std::string& kind, int width, int height) {
  const std::string script = R"(
import struct, sys
kind, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
out = open('PIC.TGA', 'wb')

def sparse(header, data_bytes, marks=()):
    out.write(header)
    for offset, value in marks:
        out.seek(len(header) + offset)
        out.write(value)
    out.truncate(len(header) + data_bytes)

if kind == 'pam':
    # Grey 0 (solid) everywhere but a light dash, its zeros a hole in the file.
    header = f'P7\nWIDTH {width}\nHEIGHT {height}\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n'
    sparse(header.encode(), width * height, [(30000 * width + 10, b'\xff' * 16)])
elif kind == 'bmp':
    stride = (width + 3) // 4 * 4
    palette = b'\0\0\0\0' + b'\xff\xff\xff\0'
    offset = 14 + 40 + len(palette)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 8, 0, stride * height, 0, 0, 2, 0)
    head = b'BM' + struct.pack('<IHHI', offset + stride * height, 0, 0, offset) + info + palette
    sparse(head, stride * height, [(30000 * stride + 10, b'\x01' * 16)])
elif kind == 'tiff':
    # One uncompressed strip of 8-bit grey, min-is-black, the IFD before the data.
    entries = [(256, 4, 1, width), (257, 4, 1, height), (258, 3, 1, 8), (259, 3, 1, 1),
               (262, 3, 1, 1), (273, 4, 1, 0), (277, 3, 1, 1), (278, 4, 1, height),
               (279, 4, 1, width * height)]
    ifd_size = 2 + 12 * len(entries) + 4
    data_offset = 8 + ifd_size
    entries[5] = (273, 4, 1, data_offset)
    ifd = struct.pack('<H', len(entries))
    for tag, typ, count, value in entries:
        ifd += struct.pack('<HHI', tag, typ, count) + (struct.pack('<HH', value, 0) if typ == 3 else struct.pack('<I', value))
    ifd += b'\0\0\0\0'
    sparse(b'II*\0' + struct.pack('<I', 8) + ifd, width * height, [(30000 * width + 10, b'\xff' * 16)])
elif kind == 'jpeg':
    # Baseline grey: every 8 by 8 block the same (DC difference 0, then end of block), each a code
    # of one bit "0", so the data are zero bytes.
    def segment(marker, body):
        return b'\xff' + bytes([marker]) + struct.pack('>H', len(body) + 2) + body
    data = b'\xff\xd8'
    data += segment(0xdb, b'\x00' + b'\x01' * 64)
    data += segment(0xc0, struct.pack('>BHHB', 8, height, width, 1) + b'\x01\x11\x00')
    data += segment(0xc4, b'\x00' + b'\x01' + b'\0' * 15 + b'\x00')  # DC: category 0, code '0'
    data += segment(0xc4, b'\x10' + b'\x01' + b'\0' * 15 + b'\x00')  # AC: end of block, code '0'
    data += segment(0xda, b'\x01\x01\x00\x00\x3f\x00')
    out.write(data)
    blocks = ((width + 7) // 8) * ((height + 7) // 8)
    zero = b'\0' * (1 << 20)
    left = (2 * blocks + 7) // 8
    while left > 0:
        n = min(left, len(zero))
        out.write(zero[:n])
        left -= n
    out.write(b'\xff\xd9')
elif kind == 'gif':
    # Index 0 (black) everywhere, as the LZW codes of ever longer runs: after a clear code, code j
    # stands for j pixels (the entry that it defines itself), until the table is full.
    out.write(b'GIF89a' + struct.pack('<HHBBB', width, height, 0x80, 0, 0) + b'\0\0\0\xff\xff\xff')
    out.write(b'\x2c' + struct.pack('<HHHHB', 0, 0, width, height, 0) + b'\x02')
    # Minimum code size 2: clear 4, end 5, first entry 6.
    clear, end, first = 4, 5, 6
    codes = []
    left = width * height
    while left > 0:
        codes.append(clear)
        j = 1
        while left > 0 and first + j - 2 <= 4095:
            if j == 1:
                codes.append(0)
                left -= 1
            else:
                n = min(j, left)
                codes.append(0 if n == 1 else first + n - 2)
                left -= n
                if n < j:
                    break
            j += 1
    codes.append(end)
    # Widths as the decoder keeps them: after each code read, the next code is one wider once the
    # running code passes 2^bits.
    bits_out, nbits = 0, 0
    packed = bytearray()
    running, size, top = end + 1, 3, 8
    for code in codes:
        bits_out |= code << nbits
        nbits += size
        while nbits >= 8:
            packed.append(bits_out & 255)
            bits_out >>= 8
            nbits -= 8
        if code == clear:
            running, size, top = end + 1, 3, 8
            continue
        if running < 4097:
            running += 1
            if running > top and size < 12:
                top <<= 1
                size += 1
    if nbits:
        packed.append(bits_out & 255)
    for i in range(0, len(packed), 255):
        piece = packed[i:i + 255]
        out.write(bytes([len(piece)]) + piece)
    out.write(b'\x00\x3b')
)";
  WriteFile(dir + "/big.py", script);
  ASSERT_EQ(RunShell(dir, "/usr/bin/python3 big.py " + kind + " " + std::to_string(width) + " " +
                              std::to_string(height))
                .status,
            0);
}

// Rows read in place (PAM, BMP) or through a library's rows into solid bits (TIFF, JPEG, GIF):
// memory grows with the width, not the height. A GIF's LZW codes are slow to decode, so its
// picture here is less high (32767 by 32767 measured 5.2 MiB, as this one does).
TEST(ImageMemory, LargePicturesOfEveryFormatStayUnderEightMebibytes) {
  const struct {
    const char* kind;
    int width;
    int height;
  } cases[] = {{"pam", 32767, 32767},
               {"bmp", 32767, 32767},
               {"tiff", 32767, 32767},
               {"jpeg", 32767, 32767},
               {"gif", 32767, 4096}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    ScratchDir dir;
    ScratchDir tmp;
    ASSERT_NO_FATAL_FAILURE(WriteLargePicture(dir.path(), c.kind, c.width, c.height));
    const Measured run = RunMeasured(dir.path(), tmp.path());
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Number of primitives"), std::string::npos) << run.output;
    if (!kSanitized) {
      EXPECT_LT(run.maxRssKiB, kLimitKiB);
    }
    EXPECT_TRUE(Entries(tmp.path()).empty()) << "the temporary file is left behind";
  }
}

TEST(ImageMemory, TemporaryFileFailuresAreFatalReports) {
  ScratchDir dir;
  WritePng(dir.path(), "bits", 32767, 2048);  // 8 MiB of bits: beyond what stays in memory
  {
    SCOPED_TRACE("a full TMPDIR");
    ScratchDir tmp;
    const Measured run = RunMeasured(dir.path(), tmp.path(), 1 << 20);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "KUBIFY version 2\n\n" +
                              test::ReportLine(FailureKind::kDiskFull, test::Site::kScratchWrite));
    EXPECT_TRUE(Entries(tmp.path()).empty());
    // The include that the run created got no text: it is gone again.
    EXPECT_FALSE(test::FileExists(dir / "OUT.INC"));
  }
  {
    SCOPED_TRACE("a TMPDIR that does not exist");
    const Measured run = RunMeasured(dir.path(), dir / "missing");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "KUBIFY version 2\n\n" + test::ReportLine(FailureKind::kPathNotFound,
                                                                    test::Site::kScratchCreate));
  }
}

}  // namespace
}  // namespace kubify
