// Files and folders, with errors in the system's words ("open PATH: permission denied").
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>

#include "internal/base/result.h"

namespace tovra::sys {

// The errno behind a failed file operation.
class SysErrorDetail : public ErrorDetail {
 public:
  explicit SysErrorDetail(int e) : errnum(e) {}
  int errnum;
};

// An error "OP PATH: reason" carrying errnum.
Error SysError(std::string_view op, std::string_view path, int errnum);

// Whether err is a failure because a file or folder does not exist.
bool IsNotExist(const Error& err);

Result<std::string> ReadFile(const std::string& path);

// The bytes of a regular file of at most limit bytes. Anything else is
// refused before a byte is read, so that nothing blocks or never ends: a
// folder (EISDIR), a FIFO, a device or a socket ("not a regular file",
// EINVAL), a larger file ("larger than N bytes", EFBIG).
Result<std::string> ReadRegularFile(const std::string& path, std::size_t limit = SIZE_MAX);

// The reason of a failed file operation alone, without the operation and
// the path: "permission denied", "not a regular file".
std::string FailureReason(const Error& err);

// A folder and what lies inside it once every link is resolved. Files read
// on behalf of a repository are checked against it, so that a link cannot
// lead a read out to the rest of the machine.
class Enclosure {
 public:
  // root is resolved once, here.
  explicit Enclosure(const std::string& root);
  // Whether path, links resolved, is the folder or lies below it. A path
  // that cannot be resolved (it does not exist, a link loops) fails with
  // the system's error.
  Result<bool> Holds(const std::string& path) const;

 private:
  std::string root_;  // resolved; empty when the folder could not be
  int rootError_ = 0;
};

// Creates path and every missing parent with mode (less the umask).
Status MkdirAll(const std::string& path, mode_t mode);

// Replaces path with data so that a reader sees the old file or the whole new
// one: the bytes go to a new file beside it (named from pattern, whose "*" becomes
// a random part) with the given mode, which is then renamed over path. Nothing is
// left under the temporary name on any way out.
Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode, std::string_view pattern);

// The folder part of a slash-separated path ("." when there is none).
std::string Dir(const std::string& path);

// Joins path elements with "/".
std::string Join(std::string_view a, std::string_view b);

}  // namespace tovra::sys
