// Files and folders, with errors in the system's words ("open PATH: permission denied").
#pragma once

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
