/*
 * Runs programs through the shell in scratch folders, builds Targa files byte by byte and checks
 * what a run left on disk. RunShell is the base of the runners: they put together a command line,
 * quote paths with ShellQuote and hand it over, and its exit status and output come back.
 * TargaBytes likewise underlies the picture builders: NoiseTarga gives it pixels, while TargaFile
 * takes only its header, patches the fields and appends the pixels in the layout's order, packed
 * by RunLengthPackets if asked.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kubify::test {

ScratchDir::ScratchDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/kubify-test-XXXXXX";
  // mkdtemp replaces the X's in place, so the string is both the template and the result.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  // Unprivileged runs in permission tests must be able to work here.
  chmod(path_.c_str(), 0777);
}

ScratchDir::~ScratchDir() {
  // A test may have taken permissions away from folders in here; without the chmod, an
  // unprivileged rm could not empty them.
  const std::string command = "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
  if (std::system(command.c_str()) != 0) {
  }
}

RunResult RunShell(const std::string& dir, const std::string& command) {
  // The parentheses make the redirection cover the whole of a command list, and && keeps the
  // command from running in the wrong folder when cd fails.
  const std::string full = "cd " + ShellQuote(dir) + " && (" + command + ") </dev/null";
  RunResult result;
  FILE* pipe = popen(full.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  // Reading to the end comes first: pclose waits for the shell, which could otherwise block on a
  // full pipe.
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

RunResult RunAsNobody(const std::string& dir, const std::string& command) {
  return RunShell(dir, "setpriv --reuid=nobody --regid=nogroup --clear-groups " + command);
}

RunResult RunKubify(const std::string& dir, const std::string& arguments) {
  return RunShell(dir, ShellQuote(KubifyBinary()) + " " + arguments);
}

FullRun RunKubifyFully(const std::string& dir, const std::string& arguments) {
  // A separate folder, so that the error file does not turn up among the entries of `dir`. It
  // lives until the returned value is built, so the file is read before the folder is removed.
  ScratchDir errors;
  const RunResult run = RunKubify(dir, arguments + " 2>" + ShellQuote(errors / "errors"));
  return {run.status, run.output, ReadFile(errors / "errors")};
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that is not there is no empty text: a test that means "absent" checks that itself.
  if (!in) {
    // Records a failure without ending the test, so the caller goes on with the empty string.
    ADD_FAILURE() << "cannot read " << path;
    return "";
  }
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool HasTool(const std::string& tool) {
  const std::string check = tool == "Pillow" ? "/usr/bin/python3 -c 'import PIL' 2>/dev/null"
                                             : "command -v " + ShellQuote(tool) + " >/dev/null";
  return RunShell("/", check).status == 0;
}

std::string PovraySceneHead(const std::string& include) {
  return "#version 3.7;\nglobal_settings { assumed_gamma 1.0 }\n#include \"" + include + "\"\n";
}

RunResult RunPovray(const ScratchDir& dir, const std::string& scene, const std::string& flags) {
  WriteFile(dir / "scene.pov", scene);
  // POV-Ray wants a user configuration file; an empty one in a scratch home keeps the system's
  // settings.
  RunShell(dir.path(), "mkdir -p home/.povray/3.7 && : > home/.povray/3.7/povray.conf");
  return RunShell(dir.path(),
                  "HOME=" + ShellQuote(dir / "home") + " povray +Iscene.pov " + flags + " 2>&1");
}

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

void ExpectAsItWas(const std::string& path, bool existed, const std::string& before) {
  if (!existed) {
    EXPECT_FALSE(FileExists(path)) << path;
    return;
  }
  const std::string held = ReadFile(path);
  // The sizes first: a text of megabytes that differs is no report to read.
  EXPECT_EQ(held.size(), before.size()) << path;
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts.
  EXPECT_TRUE(held == before) << path;
}

std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

void MakeSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less leaves room for the terminating zero, which the zeroed address already holds.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
  // Closing the descriptor leaves the socket's entry in the file system, and that entry is what
  // the tests need.
  close(fd);
}

std::string TargaBytes(int width, int height, const std::vector<std::uint8_t>& pixels,
                       std::uint8_t type) {
  // Fields not set below stay 0. Sizes are stored low byte first: a width of 300 (0x012C) becomes
  // 0x2C, 0x01. The pixels are appended as given, without a check against width x height, so a
  // test can make short files or pass packets instead.
  std::string bytes(18, '\0');
  bytes[2] = static_cast<char>(type);
  bytes[12] = static_cast<char>(width & 0xFF);
  bytes[13] = static_cast<char>((width >> 8) & 0xFF);
  bytes[14] = static_cast<char>(height & 0xFF);
  bytes[15] = static_cast<char>((height >> 8) & 0xFF);
  bytes[16] = 8;
  bytes.append(pixels.begin(), pixels.end());
  return bytes;
}

std::string NoiseTarga(int width, int height, std::uint32_t seed) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& pixel : pixels) {
    // Unsigned arithmetic wraps at 32 bits, so a seed gives the same picture on every run. The
    // pixel comes from bit 24 because the low bits of such a generator repeat after short periods.
    state = state * 1664525u + 1013904223u;
    pixel = (state >> 24) & 1 ? 0 : 255;
  }
  return TargaBytes(width, height, pixels);
}

// Example: 7 7 7 1 2 2 becomes 82 07 (repeat three), 00 01 (one literal) and 81 02 (repeat two),
// in hexadecimal.
std::string RunLengthPackets(const std::vector<std::uint8_t>& stored) {
  std::string packets;
  std::size_t at = 0;
  while (at < stored.size()) {
    std::size_t run = 1;
    while (at + run < stored.size() && run < 128 && stored[at + run] == stored[at]) ++run;
    if (run >= 2) {
      // The low seven bits hold the length less one, so 128 is the longest packet: 129 equal
      // values give FF and the value, then a literal of one.
      packets += static_cast<char>(0x80 | (run - 1));
      packets += static_cast<char>(stored[at]);
      at += run;
      continue;
    }
    // Literal values up to the next pair of equal values.
    std::size_t count = 1;
    // Stops before a value that equals its successor, leaving that pair to a repeat packet. The
    // last value has no successor and joins the literal.
    while (at + count < stored.size() && count < 128 &&
           !(at + count + 1 < stored.size() && stored[at + count] == stored[at + count + 1])) {
      ++count;
    }
    packets += static_cast<char>(count - 1);
    packets.append(stored.begin() + static_cast<std::ptrdiff_t>(at),
                   stored.begin() + static_cast<std::ptrdiff_t>(at + count));
    at += count;
  }
  return packets;
}

std::string TargaFile(int width, int height, const std::vector<std::uint8_t>& pixels,
                      const TargaLayout& layout) {
  std::string bytes = TargaBytes(width, height, {}, layout.runLength ? 11 : 3);
  bytes[0] = static_cast<char>(layout.idLength);
  bytes[1] = static_cast<char>(layout.colourMapType);
  bytes[5] = static_cast<char>(layout.colourMapLength & 0xFF);
  bytes[6] = static_cast<char>(layout.colourMapLength >> 8);
  bytes[7] = static_cast<char>(layout.colourMapBits);
  bytes[16] = static_cast<char>(layout.pixelDepth);
  bytes[17] = static_cast<char>((layout.topRowFirst ? 0x20 : 0) | (layout.rightToLeft ? 0x10 : 0));
  bytes.append(static_cast<std::size_t>(layout.idLength), 'I');
  // The length and entry size are written to the header for any map type, but map bytes follow
  // only for type 1. Entries take whole bytes: 15 bits round up to two.
  if (layout.colourMapType == 1) {
    bytes.append(
        static_cast<std::size_t>(layout.colourMapLength) * ((layout.colourMapBits + 7) / 8), '\0');
  }
  std::vector<std::uint8_t> stored;
  for (int s = 0; s < height; ++s) {
    // For a 3 x 2 picture stored top row first and right to left, the first stored pixel has row 1
    // and column 2, so index 5, the top right corner.
    const int row = layout.topRowFirst ? height - 1 - s : s;  // 0-based picture row
    for (int i = 0; i < width; ++i) {
      const int column = layout.rightToLeft ? width - 1 - i : i;
      const std::size_t index = static_cast<std::size_t>(row) * width + column;
      // Pixels that the caller leaves out are stored as 0, so an empty vector gives a full-sized
      // solid picture.
      stored.push_back(index < pixels.size() ? pixels[index] : 0);
    }
  }
  if (layout.runLength) {
    bytes += RunLengthPackets(stored);
  } else {
    bytes.append(stored.begin(), stored.end());
  }
  return bytes;
}

std::string CrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
      // and the quoting reopened: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace kubify::test
