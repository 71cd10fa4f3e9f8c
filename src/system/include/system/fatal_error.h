// The fatal error report: the one way the program ends when a file operation fails, and for a
// "%" after "/B" on the command line.
//
//   <line end>Disk full in module KUBIFY2 at address 2E10:0031<line end>
//
// A failing operation throws a FatalFailure; the run, which owns the open files, catches it and
// gives the report. After the report every open file is closed (buffered include text stored
// first; a failure there adds one more report), the reason goes to standard error, and when
// standard input and output are both terminals the user is asked for a key. The process then
// ends with status 1 (2 for "Type mismatch").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/text_sink.h"

namespace kubify {

enum class FailureKind : int {
  kTypeMismatch = 13,
  kDeviceTimeout = 24,
  kDeviceFault = 25,
  kOutOfPaper = 27,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

std::string_view FailureMessage(FailureKind kind);

// Where the failing operation stands in the program, shown as "XXXX:XXXX". Each operation that
// can fail has a place of its own, so a report tells where it came from.
struct FailurePlace {
  std::uint16_t segment;
  std::uint16_t offset;
};

namespace place {
inline constexpr FailurePlace kBoundingLevel{0x1A2F, 0x0040};
inline constexpr FailurePlace kInputName{0x2E10, 0x0011};
inline constexpr FailurePlace kInputOpen{0x2E10, 0x0012};
inline constexpr FailurePlace kInputCreate{0x2E10, 0x0013};
inline constexpr FailurePlace kInputLength{0x2E10, 0x0014};
inline constexpr FailurePlace kInputRead{0x2E10, 0x0015};
inline constexpr FailurePlace kInputClose{0x2E10, 0x0016};
inline constexpr FailurePlace kIncludeName{0x2E10, 0x0021};
inline constexpr FailurePlace kIncludeOpen{0x2E10, 0x0022};
inline constexpr FailurePlace kIncludeCreate{0x2E10, 0x0023};
inline constexpr FailurePlace kIncludeSeek{0x2E10, 0x0024};
inline constexpr FailurePlace kIncludeRead{0x2E10, 0x0025};
inline constexpr FailurePlace kIncludeWrite{0x2E10, 0x0031};
inline constexpr FailurePlace kIncludeClose{0x2E10, 0x0032};
// The temporary file that holds a large decoded picture's solid pixels.
inline constexpr FailurePlace kScratchCreate{0x2E10, 0x0041};
inline constexpr FailurePlace kScratchWrite{0x2E10, 0x0042};
inline constexpr FailurePlace kScratchRead{0x2E10, 0x0043};
// The temporary file that holds include text while a declaration's opening waits.
inline constexpr FailurePlace kHeldText{0x2E10, 0x0051};
// A file of this program's own beside the include (the light form's mask picture).
inline constexpr FailurePlace kOwnFileOpen{0x2E10, 0x0061};
inline constexpr FailurePlace kOwnFileWrite{0x2E10, 0x0062};
inline constexpr FailurePlace kOwnFileLink{0x2E10, 0x0063};
}  // namespace place

inline constexpr int kExitConverted = 0;
inline constexpr int kExitFailed = 1;       // refused input image, or a fatal file failure
inline constexpr int kExitCommandLine = 2;  // usage text, refused name, "Type mismatch"
inline constexpr int kExitAnswered = 0;     // help or version asked for, and given

// The report line itself, line ends included.
std::string FatalReportLine(FailureKind kind, FailurePlace place);

// What ends a run, thrown where it happens and reported by the run.
struct FatalFailure {
  FailureKind kind;
  FailurePlace place;
  std::string reason;  // the standard-error line after "kubify: ", as WriteReason takes it
};

// A reason about one file: "NAME: WHAT".
std::string Reason(std::string_view name, std::string_view what);

// The report comes in two steps around the closing of the run's open files. First the console
// text buffered in `console`, then the report line.
void StartFatalReport(const FatalFailure& failure, ByteStore& console);
// Then the report line of a failure met while closing the files (`closing`), the reason of
// `failure`, the key prompt on a terminal; and the process ends.
[[noreturn]] void FinishFatalReport(const FatalFailure& failure,
                                    const std::optional<FatalFailure>& closing);

}  // namespace kubify
