// Helpers for tests that run the built program on real files in a scratch folder.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace kubify::test {

// A fresh folder under the system's temporary folder, removed when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct RunResult {
  int status = -1;  // exit status, or -1 when killed by a signal
  std::string output;
};

// Runs `command` with /bin/sh in `dir`, standard input from /dev/null, and returns its exit
// status and standard output.
RunResult RunShell(const std::string& dir, const std::string& command);
// Runs `command` as RunShell does, as the user nobody (needs root and setpriv).
RunResult RunAsNobody(const std::string& dir, const std::string& command);
// Runs the built converter in `dir` with `arguments` (passed through the shell unquoted).
RunResult RunKubify(const std::string& dir, const std::string& arguments);

struct FullRun {
  int status = -1;
  std::string output;
  std::string errors;  // standard error
};
// The same, with standard error kept apart (in a file outside `dir`).
FullRun RunKubifyFully(const std::string& dir, const std::string& arguments);

// The bytes of `path`; a file that cannot be read fails the test.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// Checks that `path` holds exactly `before` when it `existed` before the run, else that it is gone.
void ExpectAsItWas(const std::string& path, bool existed, const std::string& before);
// The names in `dir` itself.
std::set<std::string> Entries(const std::string& dir);
// A Unix socket bound at `path`, with nobody listening: opening it as a file fails with ENXIO.
void MakeSocket(const std::string& path);

// A type-3 Targa file: 18-byte header, then `pixels` (row 1 first).
std::string TargaBytes(int width, int height, const std::vector<std::uint8_t>& pixels,
                       std::uint8_t type = 3);

// A type-3 Targa file of noise, about one solid pixel in two, different for every seed.
std::string NoiseTarga(int width, int height, std::uint32_t seed);

// How TargaFile stores a picture.
struct TargaLayout {
  bool runLength = false;  // type 11, else 3
  bool topRowFirst = false;
  bool rightToLeft = false;
  int idLength = 0;  // the ID field holds 'I's
  int colourMapType = 0;
  int colourMapLength = 0;  // entries, each colourMapBits bits; the map holds zeros
  int colourMapBits = 0;
  int pixelDepth = 8;
};

// A Targa file of the picture `pixels` (row 1, the bottom row, first; each row from column 1)
// stored as `layout` says. Run-length data are one stream of packets that run across rows: a
// repeat packet for every run of two or more equal values, literal packets between them.
std::string TargaFile(int width, int height, const std::vector<std::uint8_t>& pixels,
                      const TargaLayout& layout);
// The greedy run-length packets of TargaFile for `stored`, the pixels in file order.
std::string RunLengthPackets(const std::vector<std::uint8_t>& stored);

// Lines of include-file text joined with CR LF, each line ended.
std::string CrLf(const std::vector<std::string>& lines);

// The head of a POV-Ray 3.7 scene that includes the file `include`.
std::string PovraySceneHead(const std::string& include);
// Runs POV-Ray in `dir` on `scene`, written to scene.pov, with `flags`; the output holds standard
// error as well.
RunResult RunPovray(const ScratchDir& dir, const std::string& scene, const std::string& flags);

// Whether the command `tool` is installed; `tool` "Pillow" asks for /usr/bin/python3 with PIL.
bool HasTool(const std::string& tool);

// Single-quotes `text` for the shell.
std::string ShellQuote(const std::string& text);

inline const char* KubifyBinary() { return KUBIFY_BINARY; }
inline const char* SourceDir() { return KUBIFY_SOURCE_DIR; }
// The version of the CMake project.
inline const char* ProjectVersion() { return KUBIFY_PROJECT_VERSION; }
// The build folder that holds the program.
inline std::string BuildDir() {
  const std::string binary = KubifyBinary();
  return binary.substr(0, binary.rfind('/'));
}

}  // namespace kubify::test

// Skips the test, with the reason, when a tool it runs is missing: a test that could not run
// must not count as passed.
#define KUBIFY_NEEDS_TOOL(tool)       \
  if (!::kubify::test::HasTool(tool)) \
  GTEST_SKIP() << (tool) << " is not installed (scripts/test installs it)"
