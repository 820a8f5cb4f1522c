// The few file operations the folder model needs, with errors in the
// system's words ("open PATH: permission denied"). Private to this folder.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"

namespace tovra::spec::disk {

// The errno behind a failed operation.
class ErrnoDetail : public ErrorDetail {
 public:
  explicit ErrnoDetail(int e) : errnum(e) {}
  int errnum;
};

// "OP PATH: reason" carrying errnum.
Error sysError(std::string_view op, std::string_view path, int errnum);

// Whether err says that a path does not exist.
bool isNotExist(const Error& err);

// a + "/" + b.
std::string join(std::string_view a, std::string_view b);

// Whether looking at path (links followed) succeeds, whatever it is.
bool exists(const std::string& path);
// Whether path (links followed) is a folder.
bool isFolder(const std::string& path);

// A regular file's bytes, read whole. Anything else (a folder, a pipe, a
// device) is refused rather than read, so that nothing blocks or never ends.
Result<std::string> readFile(const std::string& path);

struct Entry {
  std::string name;
  bool folder = false;  // a real folder; a link to one is not
};

// The entries of a folder in ascending byte order of their names.
Result<std::vector<Entry>> listFolder(const std::string& path);

// Visits every entry below root that is not a folder, depth first in
// ascending name order, never following links to folders; root itself is
// visited when it is not a folder. visit returns false to end the walk.
// With stopOnError, the first folder that cannot be read ends the walk;
// otherwise it is passed over. Returns false when the walk was ended early.
bool walkFiles(const std::string& root, bool stopOnError,
               const std::function<bool(const std::string& path, std::string_view name)>& visit);

// The extension of name lowered: from its last "." on, or "".
std::string lowerExtension(std::string_view name);

}  // namespace tovra::spec::disk
