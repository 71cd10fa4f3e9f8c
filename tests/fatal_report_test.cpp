// The report lines of the table in tests/support against the program's own report: every line
// the run can print, with its message and its place, and no site or kind left out.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "support/report_lines.h"
#include "system/fatal_error.h"
#include "system/files.h"

namespace kubify {
namespace {

using test::Site;

// The program's place for each site the tests name.
FailurePlace ProgramPlace(Site site) {
  switch (site) {
    case Site::kBoundingLevel:
      return place::kBoundingLevel;
    case Site::kInputName:
      return place::kInputName;
    case Site::kInputOpen:
      return place::kInputOpen;
    case Site::kInputCreate:
      return place::kInputCreate;
    case Site::kInputLength:
      return place::kInputLength;
    case Site::kInputRead:
      return place::kInputRead;
    case Site::kInputClose:
      return place::kInputClose;
    case Site::kIncludeName:
      return place::kIncludeName;
    case Site::kIncludeOpen:
      return place::kIncludeOpen;
    case Site::kIncludeCreate:
      return place::kIncludeCreate;
    case Site::kIncludeSeek:
      return place::kIncludeSeek;
    case Site::kIncludeRead:
      return place::kIncludeRead;
    case Site::kIncludeWrite:
      return place::kIncludeWrite;
    case Site::kIncludeClose:
      return place::kIncludeClose;
    case Site::kScratchCreate:
      return place::kScratchCreate;
    case Site::kScratchWrite:
      return place::kScratchWrite;
    case Site::kScratchRead:
      return place::kScratchRead;
    case Site::kHeldText:
      return place::kHeldText;
  }
  return {0, 0};
}

TEST(FatalReportTable, EveryLineIsTheProgramsReport) {
  for (const test::ReportEntry& entry : test::kReportLines) {
    SCOPED_TRACE(std::string(entry.line.substr(1, entry.line.size() - 2)));
    EXPECT_EQ(FatalReportLine(entry.kind, ProgramPlace(entry.site)), entry.line);
  }
}

// The kinds a site can report: the name checks', the bounding level's, or whatever the error
// mapping gives for the site's operation (the fstat of the image and the include file's seek
// count as opening; the held text's temporary file can fail in any of its three operations).
std::set<FailureKind> KindsAt(Site site) {
  FileOperation operation;
  switch (site) {
    case Site::kBoundingLevel:
      return {FailureKind::kTypeMismatch};
    case Site::kInputName:
    case Site::kIncludeName:
      return {FailureKind::kBadFileName, FailureKind::kDeviceUnavailable};
    case Site::kInputOpen:
    case Site::kInputLength:
    case Site::kIncludeOpen:
    case Site::kIncludeSeek:
      operation = FileOperation::kOpen;
      break;
    case Site::kInputCreate:
    case Site::kIncludeCreate:
    case Site::kScratchCreate:
      operation = FileOperation::kCreate;
      break;
    case Site::kInputRead:
    case Site::kIncludeRead:
    case Site::kScratchRead:
      operation = FileOperation::kRead;
      break;
    case Site::kIncludeWrite:
    case Site::kScratchWrite:
      operation = FileOperation::kWrite;
      break;
    case Site::kInputClose:
    case Site::kIncludeClose:
      operation = FileOperation::kClose;
      break;
    case Site::kHeldText: {
      // The temporary file of held include text is created, written and read back.
      std::set<FailureKind> kinds;
      for (FileOperation held :
           {FileOperation::kCreate, FileOperation::kWrite, FileOperation::kRead}) {
        for (int error = 0; error < 4096; ++error) kinds.insert(KindForError(error, held));
      }
      return kinds;
    }
  }
  std::set<FailureKind> kinds;
  for (int error = 0; error < 4096; ++error) kinds.insert(KindForError(error, operation));
  return kinds;
}

TEST(FatalReportTable, HoldsEachKindEverySiteCanReportOnce) {
  std::set<std::pair<Site, FailureKind>> listed;
  for (const test::ReportEntry& entry : test::kReportLines) {
    EXPECT_TRUE(listed.insert({entry.site, entry.kind}).second)
        << "listed twice: " << entry.line.substr(1);
  }
  std::set<std::pair<Site, FailureKind>> reportable;
  for (int site = 0; site <= static_cast<int>(Site::kHeldText); ++site) {
    for (FailureKind kind : KindsAt(static_cast<Site>(site))) {
      reportable.insert({static_cast<Site>(site), kind});
    }
  }
  EXPECT_EQ(listed, reportable);
}

}  // namespace
}  // namespace kubify
