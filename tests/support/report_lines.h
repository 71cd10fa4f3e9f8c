// Every fatal report line the run can print, written out by hand: a misspelt message or a moved
// place must fail the tests that expect these lines, so none of them is built with the program's
// own code.
#pragma once

#include <string>
#include <string_view>

#include "output/fatal_error.h"

namespace kubify::test {

// The operations that report, named by the tests rather than by the program.
enum class Site {
  // Counting starts at 0 here, and ReportLine prints that number when a pair has no line. The
  // table refers to sites by name, so a site added in the middle changes the numbers in that
  // message but no lookup. This site has a single line, the table's one kTypeMismatch, and the one
  // address outside the 2E10 group.
  kBoundingLevel,
  // Two kinds only, kBadFileName and kDeviceUnavailable, both at 2E10:0011. The name sites are the
  // only ones with kBadFileName, and they have none of the path or access kinds.
  kInputName,
  // Carries the five kinds that recur at every site below except kIncludeName: path not found,
  // path/file access error, permission denied, device I/O error and device unavailable.
  kInputOpen,
  // The five recurring kinds and kTooManyFiles, which opening has no line for; a test asking for
  // that kind at kInputOpen fails in ReportLine.
  kInputCreate,
  // Same five messages as kInputOpen, told apart only by the address, 2E10:0014 against 2E10:0012,
  // so a test that names the wrong one of the two sees a mismatch in the last digits.
  kInputLength,
  // The five recurring kinds at 2E10:0015.
  kInputRead,
  // Closing has lines of its own, at 2E10:0016, so a failure here is not expected under the
  // address of the read before it.
  kInputClose,
  // Mirrors kInputName with the same two kinds, but at 2E10:0021: the same bad name gives a
  // different line for the output than for the input.
  kIncludeName,
  // The five recurring kinds at 2E10:0022; running out of files is listed under kIncludeCreate
  // instead.
  kIncludeOpen,
  // Like kInputCreate, the five recurring kinds and kTooManyFiles, here at 2E10:0023.
  kIncludeCreate,
  // Has no counterpart among the input sites, which list a length operation instead.
  kIncludeSeek,
  // Reading the include is a site apart from reading the image: kDeviceIoError ends in 2E10:0025
  // here and in 2E10:0015 for kInputRead.
  kIncludeRead,
  // Adds kDiskFull to the five recurring kinds. The addresses jump from 0025 to 0031 here, so they
  // can't be worked out from an enumerator's position.
  kIncludeWrite,
  // No kDiskFull line here: the table has that kind for kIncludeWrite and kHeldText alone.
  kIncludeClose,
  // The longest list, seven kinds: the five recurring ones with both kTooManyFiles and kDiskFull,
  // at 2E10:0041.
  kHeldText,  // the temporary file of include text held back
};

// One expected report, looked up by kind and site together. The pair has to be unique in the
// table, because ReportLine stops at the first match and a second entry would never be compared
// with anything.
struct ReportEntry {
  // Selects the message but not the whole line: kDiskFull ends in 2E10:0031 at kIncludeWrite and
  // in 2E10:0041 at kHeldText.
  FailureKind kind;
  // Selects the address; all entries of one site share it.
  Site site;
  // Begins with a line end as well as closing with one, which leaves a blank line after console
  // text that ended its own line. It views a string literal, so it stays valid for the whole run;
  // ReportLine hands out a copy as std::string.
  std::string_view line;  // line ends included
};

namespace report_table {
using K = FailureKind;
using S = Site;
// Each site lists every kind that its operation can end in.
inline constexpr ReportEntry kLines[] = {
    {K::kTypeMismatch, S::kBoundingLevel,
     "\nType mismatch in module KUBIFY2 at address 1A2F:0040\n"},
    {K::kBadFileName, S::kInputName, "\nBad file name in module KUBIFY2 at address 2E10:0011\n"},
    {K::kDeviceUnavailable, S::kInputName,
     "\nDevice unavailable in module KUBIFY2 at address 2E10:0011\n"},
    {K::kPathNotFound, S::kInputOpen, "\nPath not found in module KUBIFY2 at address 2E10:0012\n"},
    {K::kPathFileAccessError, S::kInputOpen,
     "\nPath/File access error in module KUBIFY2 at address 2E10:0012\n"},
    {K::kPermissionDenied, S::kInputOpen,
     "\nPermission denied in module KUBIFY2 at address 2E10:0012\n"},
    {K::kDeviceIoError, S::kInputOpen,
     "\nDevice I/O error in module KUBIFY2 at address 2E10:0012\n"},
    {K::kDeviceUnavailable, S::kInputOpen,
     "\nDevice unavailable in module KUBIFY2 at address 2E10:0012\n"},
    {K::kPathNotFound, S::kInputCreate,
     "\nPath not found in module KUBIFY2 at address 2E10:0013\n"},
    {K::kPathFileAccessError, S::kInputCreate,
     "\nPath/File access error in module KUBIFY2 at address 2E10:0013\n"},
    {K::kPermissionDenied, S::kInputCreate,
     "\nPermission denied in module KUBIFY2 at address 2E10:0013\n"},
    {K::kDeviceIoError, S::kInputCreate,
     "\nDevice I/O error in module KUBIFY2 at address 2E10:0013\n"},
    {K::kDeviceUnavailable, S::kInputCreate,
     "\nDevice unavailable in module KUBIFY2 at address 2E10:0013\n"},
    {K::kTooManyFiles, S::kInputCreate,
     "\nToo many files in module KUBIFY2 at address 2E10:0013\n"},
    {K::kPathNotFound, S::kInputLength,
     "\nPath not found in module KUBIFY2 at address 2E10:0014\n"},
    {K::kPathFileAccessError, S::kInputLength,
     "\nPath/File access error in module KUBIFY2 at address 2E10:0014\n"},
    {K::kPermissionDenied, S::kInputLength,
     "\nPermission denied in module KUBIFY2 at address 2E10:0014\n"},
    {K::kDeviceIoError, S::kInputLength,
     "\nDevice I/O error in module KUBIFY2 at address 2E10:0014\n"},
    {K::kDeviceUnavailable, S::kInputLength,
     "\nDevice unavailable in module KUBIFY2 at address 2E10:0014\n"},
    {K::kPathNotFound, S::kInputRead, "\nPath not found in module KUBIFY2 at address 2E10:0015\n"},
    {K::kPathFileAccessError, S::kInputRead,
     "\nPath/File access error in module KUBIFY2 at address 2E10:0015\n"},
    {K::kPermissionDenied, S::kInputRead,
     "\nPermission denied in module KUBIFY2 at address 2E10:0015\n"},
    {K::kDeviceIoError, S::kInputRead,
     "\nDevice I/O error in module KUBIFY2 at address 2E10:0015\n"},
    {K::kDeviceUnavailable, S::kInputRead,
     "\nDevice unavailable in module KUBIFY2 at address 2E10:0015\n"},
    {K::kPathNotFound, S::kInputClose, "\nPath not found in module KUBIFY2 at address 2E10:0016\n"},
    {K::kPathFileAccessError, S::kInputClose,
     "\nPath/File access error in module KUBIFY2 at address 2E10:0016\n"},
    {K::kPermissionDenied, S::kInputClose,
     "\nPermission denied in module KUBIFY2 at address 2E10:0016\n"},
    {K::kDeviceIoError, S::kInputClose,
     "\nDevice I/O error in module KUBIFY2 at address 2E10:0016\n"},
    {K::kDeviceUnavailable, S::kInputClose,
     "\nDevice unavailable in module KUBIFY2 at address 2E10:0016\n"},
    {K::kBadFileName, S::kIncludeName, "\nBad file name in module KUBIFY2 at address 2E10:0021\n"},
    {K::kDeviceUnavailable, S::kIncludeName,
     "\nDevice unavailable in module KUBIFY2 at address 2E10:0021\n"},
    {K::kPathNotFound, S::kIncludeOpen,
     "\nPath not found in module KUBIFY2 at address 2E10:0022\n"},
    {K::kPathFileAccessError, S::kIncludeOpen,
     "\nPath/File access error in module KUBIFY2 at address 2E10:0022\n"},
    {K::kPermissionDenied, S::kIncludeOpen,
     "\nPermission denied in module KUBIFY2 at address 2E10:0022\n"},
    {K::kDeviceIoError, S::kIncludeOpen,
     "\nDevice I/O error in module KUBIFY2 at address 2E10:0022\n"},
    {K::kDeviceUnavailable, S::kIncludeOpen,
     "\nDevice unavailable in module KUBIFY2 at address 2E10:0022\n"},
    {K::kPathNotFound, S::kIncludeCreate,
     "\nPath not found in module KUBIFY2 at address 2E10:0023\n"},
    {K::kPathFileAccessError, S::kIncludeCreate,
     "\nPath/File access error in module KUBIFY2 at address 2E10:0023\n"},
    {K::kPermissionDenied, S::kIncludeCreate,
     "\nPermission denied in module KUBIFY2 at address 2E10:0023\n"},
    {K::kDeviceIoError, S::kIncludeCreate,
     "\nDevice I/O error in module KUBIFY2 at address 2E10:0023\n"},
    {K::kDeviceUnavailable, S::kIncludeCreate,
     "\nDevice unavailable in module KUBIFY2 at address 2E10:0023\n"},
    {K::kTooManyFiles, S::kIncludeCreate,
     "\nToo many files in module KUBIFY2 at address 2E10:0023\n"},
    {K::kPathNotFound, S::kIncludeSeek,
     "\nPath not found in module KUBIFY2 at address 2E10:0024\n"},
    {K::kPathFileAccessError, S::kIncludeSeek,
     "\nPath/File access error in module KUBIFY2 at address 2E10:0024\n"},
    {K::kPermissionDenied, S::kIncludeSeek,
     "\nPermission denied in module KUBIFY2 at address 2E10:0024\n"},
    {K::kDeviceIoError, S::kIncludeSeek,
     "\nDevice I/O error in module KUBIFY2 at address 2E10:0024\n"},
    {K::kDeviceUnavailable, S::kIncludeSeek,
     "\nDevice unavailable in module KUBIFY2 at address 2E10:0024\n"},
    {K::kPathNotFound, S::kIncludeRead,
     "\nPath not found in module KUBIFY2 at address 2E10:0025\n"},
    {K::kPathFileAccessError, S::kIncludeRead,
     "\nPath/File access error in module KUBIFY2 at address 2E10:0025\n"},
    {K::kPermissionDenied, S::kIncludeRead,
     "\nPermission denied in module KUBIFY2 at address 2E10:0025\n"},
    {K::kDeviceIoError, S::kIncludeRead,
     "\nDevice I/O error in module KUBIFY2 at address 2E10:0025\n"},
    {K::kDeviceUnavailable, S::kIncludeRead,
     "\nDevice unavailable in module KUBIFY2 at address 2E10:0025\n"},
    {K::kPathNotFound, S::kIncludeWrite,
     "\nPath not found in module KUBIFY2 at address 2E10:0031\n"},
    {K::kPathFileAccessError, S::kIncludeWrite,
     "\nPath/File access error in module KUBIFY2 at address 2E10:0031\n"},
    {K::kPermissionDenied, S::kIncludeWrite,
     "\nPermission denied in module KUBIFY2 at address 2E10:0031\n"},
    {K::kDeviceIoError, S::kIncludeWrite,
     "\nDevice I/O error in module KUBIFY2 at address 2E10:0031\n"},
    {K::kDeviceUnavailable, S::kIncludeWrite,
     "\nDevice unavailable in module KUBIFY2 at address 2E10:0031\n"},
    {K::kDiskFull, S::kIncludeWrite, "\nDisk full in module KUBIFY2 at address 2E10:0031\n"},
    {K::kPathNotFound, S::kIncludeClose,
     "\nPath not found in module KUBIFY2 at address 2E10:0032\n"},
    {K::kPathFileAccessError, S::kIncludeClose,
     "\nPath/File access error in module KUBIFY2 at address 2E10:0032\n"},
    {K::kPermissionDenied, S::kIncludeClose,
     "\nPermission denied in module KUBIFY2 at address 2E10:0032\n"},
    {K::kDeviceIoError, S::kIncludeClose,
     "\nDevice I/O error in module KUBIFY2 at address 2E10:0032\n"},
    {K::kDeviceUnavailable, S::kIncludeClose,
     "\nDevice unavailable in module KUBIFY2 at address 2E10:0032\n"},
    {K::kPathNotFound, S::kHeldText, "\nPath not found in module KUBIFY2 at address 2E10:0041\n"},
    {K::kPathFileAccessError, S::kHeldText,
     "\nPath/File access error in module KUBIFY2 at address 2E10:0041\n"},
    {K::kPermissionDenied, S::kHeldText,
     "\nPermission denied in module KUBIFY2 at address 2E10:0041\n"},
    {K::kDeviceIoError, S::kHeldText,
     "\nDevice I/O error in module KUBIFY2 at address 2E10:0041\n"},
    {K::kDeviceUnavailable, S::kHeldText,
     "\nDevice unavailable in module KUBIFY2 at address 2E10:0041\n"},
    {K::kTooManyFiles, S::kHeldText, "\nToo many files in module KUBIFY2 at address 2E10:0041\n"},
    {K::kDiskFull, S::kHeldText, "\nDisk full in module KUBIFY2 at address 2E10:0041\n"},
};
}  // namespace report_table

// A reference, not a copy, and auto keeps the array type with its length, so a range-for works on
// it and new entries need no count changed. The short aliases K and S stay inside report_table and
// don't leak into the tests' namespace.
inline constexpr const auto& kReportLines = report_table::kLines;

// The table's line for `kind` at `site`; a pair that is not in the table fails the test.
std::string ReportLine(FailureKind kind, Site site);

}  // namespace kubify::test
