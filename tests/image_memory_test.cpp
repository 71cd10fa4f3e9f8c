// Peak memory of PNG and netpbm conversions: the solid pixels of PNG and plain netpbm pictures are
// kept as bits, beyond 4 MiB in a temporary file in $TMPDIR that is gone afterwards, whose
// failures are fatal reports; raw netpbm pictures are read in place.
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
