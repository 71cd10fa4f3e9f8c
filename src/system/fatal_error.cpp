/*
 * Turns a failure into its report and ends the process. The text helpers build the report line and
 * the reason, and two steps print them. StartFatalReport must run first, because it empties the
 * buffered console text. FinishFatalReport then adds what closing the files brought up and does
 * not return.
 */
#include "system/fatal_error.h"

#include <unistd.h>

#include <cstdio>

#include "system/terminal.h"

namespace kubify {

// The views point at string literals, so they stay valid for the whole run.
std::string_view FailureMessage(FailureKind kind) {
  switch (kind) {
    case FailureKind::kTypeMismatch:
      return "Type mismatch";
    case FailureKind::kDeviceTimeout:
      return "Device timeout";
    case FailureKind::kDeviceFault:
      return "Device fault";
    case FailureKind::kOutOfPaper:
      return "Out of paper";
    case FailureKind::kDeviceIoError:
      return "Device I/O error";
    case FailureKind::kDiskFull:
      return "Disk full";
    case FailureKind::kBadFileName:
      return "Bad file name";
    case FailureKind::kTooManyFiles:
      return "Too many files";
    case FailureKind::kDeviceUnavailable:
      return "Device unavailable";
    case FailureKind::kPermissionDenied:
      return "Permission denied";
    case FailureKind::kDiskNotReady:
      return "Disk not ready";
    case FailureKind::kDiskMediaError:
      return "Disk-media error";
    case FailureKind::kPathFileAccessError:
      return "Path/File access error";
    case FailureKind::kPathNotFound:
      return "Path not found";
  }
  // Reached only for a value that matches no enumerator, since each case above returns.
  return "Path/File access error";
}

std::string FatalReportLine(FailureKind kind, FailurePlace place) {
  const std::string_view message = FailureMessage(kind);
  char line[96];
  // The longest message has 22 characters, which makes a line of 63, so 96 bytes hold each line
  // whole and the returned length never exceeds the buffer. The precision is needed because a
  // string_view need not end in a zero byte.
  const int length =
      std::snprintf(line, sizeof line, "\n%.*s in module KUBIFY2 at address %04X:%04X\n",
                    static_cast<int>(message.size()), message.data(), place.segment, place.offset);
  return std::string(line, static_cast<std::size_t>(length));
}

std::string Reason(std::string_view name, std::string_view what) {
  return std::string(name) + ": " + std::string(what);
}

void StartFatalReport(const FatalFailure& failure, ByteStore& console) {
  // Console text written so far comes first; the report itself goes out unbuffered.
  console.Flush();
  WriteToStandardOutput(FatalReportLine(failure.kind, failure.place));
}

// Only the report line of `closing` is printed; its reason is dropped.
void FinishFatalReport(const FatalFailure& failure, const std::optional<FatalFailure>& closing) {
  if (closing) WriteToStandardOutput(FatalReportLine(closing->kind, closing->place));
  // One reason, for the first failure: the report line says no more than its kind.
  WriteReason(failure.reason);
  if (IsTerminal(STDIN_FILENO) && IsTerminal(ConsoleDescriptor())) {
    // The key is awaited on the prompt line; its line end comes after the key.
    WriteToStandardOutput("\nHit any key to return to system");
    WaitForOneKey();
    WriteToStandardOutput("\n");
  }
  // _exit runs no destructors or exit handlers and flushes no stdio buffers, so whatever must be
  // stored has to be stored before this call. The first failure alone decides the status.
  _exit(failure.kind == FailureKind::kTypeMismatch ? kExitCommandLine : kExitFailed);
}

}  // namespace kubify
