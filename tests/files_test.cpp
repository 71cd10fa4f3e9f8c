// The failure kind for each system error, per operation, and the names refused before any open:
// also the errors and characters that no fault provoked in a test folder can reach.
#include "system/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <string>

namespace kubify {
namespace {

using K = FailureKind;

struct ErrorRow {
  int error;
  const char* name;
  K open, create, read, write, close;
};

constexpr K kNotFound = K::kPathNotFound;
constexpr K kAccess = K::kPathFileAccessError;
constexpr K kDenied = K::kPermissionDenied;

const ErrorRow kErrorRows[] = {
    {ENOENT, "ENOENT", kNotFound, kNotFound, kNotFound, kNotFound, kNotFound},
    {ENOTDIR, "ENOTDIR", kNotFound, kNotFound, kNotFound, kNotFound, kNotFound},
    {EACCES, "EACCES", kAccess, kAccess, kAccess, kAccess, kAccess},
    {EPERM, "EPERM", kAccess, kAccess, kAccess, kAccess, kAccess},
    {EROFS, "EROFS", kDenied, kDenied, kDenied, kDenied, kDenied},
    {ETXTBSY, "ETXTBSY", kDenied, kDenied, kDenied, kDenied, kDenied},
    {EBUSY, "EBUSY", kDenied, kDenied, kDenied, kDenied, kDenied},
    {EAGAIN, "EAGAIN", kDenied, kDenied, kDenied, kDenied, kDenied},
    {EDEADLK, "EDEADLK", kDenied, kDenied, kDenied, kDenied, kDenied},
    {ENOLCK, "ENOLCK", kDenied, kDenied, kDenied, kDenied, kDenied},
    {EIO, "EIO", K::kDeviceIoError, K::kDeviceIoError, K::kDeviceIoError, K::kDeviceIoError,
     K::kDeviceIoError},
    {ENXIO, "ENXIO", K::kDeviceUnavailable, K::kDeviceUnavailable, K::kDeviceUnavailable,
     K::kDeviceUnavailable, K::kDeviceUnavailable},
    {ENODEV, "ENODEV", K::kDeviceUnavailable, K::kDeviceUnavailable, K::kDeviceUnavailable,
     K::kDeviceUnavailable, K::kDeviceUnavailable},
    // A full disk or quota is "Disk full" when writing, but "Too many files" when creating.
    {ENOSPC, "ENOSPC", kAccess, K::kTooManyFiles, kAccess, K::kDiskFull, kAccess},
    {EDQUOT, "EDQUOT", kAccess, K::kTooManyFiles, kAccess, K::kDiskFull, kAccess},
    {EFBIG, "EFBIG", kAccess, kAccess, kAccess, K::kDiskFull, kAccess},
    {EMFILE, "EMFILE", kAccess, K::kTooManyFiles, kAccess, kAccess, kAccess},
    {ENFILE, "ENFILE", kAccess, K::kTooManyFiles, kAccess, kAccess, kAccess},
    // Anything else is a plain access error.
    {EISDIR, "EISDIR", kAccess, kAccess, kAccess, kAccess, kAccess},
    {ELOOP, "ELOOP", kAccess, kAccess, kAccess, kAccess, kAccess},
    {ENAMETOOLONG, "ENAMETOOLONG", kAccess, kAccess, kAccess, kAccess, kAccess},
    {EINVAL, "EINVAL", kAccess, kAccess, kAccess, kAccess, kAccess},
    {0, "0", kAccess, kAccess, kAccess, kAccess, kAccess},
};

TEST(KindForError, EachErrorPerOperation) {
  for (const ErrorRow& row : kErrorRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(KindForError(row.error, FileOperation::kOpen), row.open);
    EXPECT_EQ(KindForError(row.error, FileOperation::kCreate), row.create);
    EXPECT_EQ(KindForError(row.error, FileOperation::kRead), row.read);
    EXPECT_EQ(KindForError(row.error, FileOperation::kWrite), row.write);
    EXPECT_EQ(KindForError(row.error, FileOperation::kClose), row.close);
  }
}

TEST(KindForError, EveryOtherErrorIsAnAccessError) {
  std::set<int> listed;
  for (const ErrorRow& row : kErrorRows) listed.insert(row.error);
  for (int error = 0; error < 4096; ++error) {
    if (listed.count(error) != 0) continue;
    SCOPED_TRACE(std::to_string(error) + " " + std::strerror(error));
    for (FileOperation operation :
         {FileOperation::kOpen, FileOperation::kCreate, FileOperation::kRead, FileOperation::kWrite,
          FileOperation::kClose}) {
      EXPECT_EQ(KindForError(error, operation), kAccess);
    }
  }
}

TEST(CheckFileName, EveryByteAnywhereInAName) {
  // Control characters, DEL and these are refused wherever they stand; so is a colon except as
  // a drive's (tested below).
  const std::string refusedMarks = "\"*+,:;<=>?[]|";
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    const bool refused = byte < 32 || byte == 127 || refusedMarks.find(c) != std::string::npos;
    const std::optional<FailureKind> expected =
        refused ? std::optional<FailureKind>(K::kBadFileName) : std::nullopt;
    for (const std::string& name :
         {std::string(1, c) + "AB.TGA", "AB" + std::string(1, c) + "C.TGA",
          "AB.TGA" + std::string(1, c)}) {
      SCOPED_TRACE("byte " + std::to_string(byte) + " in a name of " + std::to_string(name.size()) +
                   " bytes");
      EXPECT_EQ(CheckFileName(name), expected);
    }
  }
}

TEST(CheckFileName, DriveLettersAndOrdinaryNames) {
  const struct {
    const char* name;
    std::optional<FailureKind> kind;
  } cases[] = {
      // A drive and a slash name a folder that may exist; a drive alone or drive-relative names
      // a drive that does not.
      {"C:/X.TGA", std::nullopt},
      {"C:\\X.TGA", std::nullopt},
      {"A:/X.TGA", std::nullopt},
      {"Z:/X.TGA", std::nullopt},
      {"a:/X.TGA", std::nullopt},
      {"z:/", std::nullopt},
      {"C:", K::kDeviceUnavailable},
      {"C:X.TGA", K::kDeviceUnavailable},
      {"c:x.inc", K::kDeviceUnavailable},
      // Only a letter makes a drive, and only one colon.
      {"1:/X.TGA", K::kBadFileName},
      {"@:/X.TGA", K::kBadFileName},
      {"`:/X.TGA", K::kBadFileName},
      {"{:/X.TGA", K::kBadFileName},
      {"\xC3\x89:/X.TGA", K::kBadFileName},
      {":", K::kBadFileName},
      {"C::/X.TGA", K::kBadFileName},
      {"C:/X:.TGA", K::kBadFileName},
      {"CD:/X.TGA", K::kBadFileName},
      {"C:X:", K::kBadFileName},
      // Names the program opens as they are.
      {"LOGO.TGA", std::nullopt},
      {"DIR/SUB/PIC.TGA", std::nullopt},
      {"../PIC.INC", std::nullopt},
      {"A B.INC", std::nullopt},
      {"\xC3\x89T\xC3\x89.TGA", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckFileName(c.name), c.kind);
  }
}

}  // namespace
}  // namespace kubify
