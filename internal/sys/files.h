// Files and folders, with errors in the system's words ("open PATH: permission denied").
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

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

// Writes all of data to fd, going on after an interrupted or partial write;
// 0, or the errno of the write that failed.
int WriteAll(int fd, std::string_view data);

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

// The last element of a '/'-separated path; "/" for "/".
std::string_view Base(std::string_view path);

// Lexical clean of a '/'-separated path: no empty or "." elements, ".."
// taking the element before it (kept at the front of a relative path,
// dropped at the root), "." for an empty result.
std::string Clean(std::string_view path);

// Whether looking at path (links followed) succeeds, whatever it is.
bool Exists(const std::string& path);
// Whether path (links followed) is a folder.
bool IsFolder(const std::string& path);
// Whether path itself is a symbolic link.
bool IsLink(const std::string& path);

struct DirEntry {
  std::string name;
  bool folder = false;  // a real folder; a link to one is not
};

// The entries of a folder in ascending byte order of their names.
Result<std::vector<DirEntry>> ListFolder(const std::string& path);

// Visits every entry below root that is not a folder, depth first in
// ascending name order, never following links to folders; root itself is
// visited when it is not a folder. visit gets the path (root joined with
// the names) and the name, and returns false to end the walk. With
// stopOnError, the first folder that cannot be listed ends the walk;
// otherwise it is passed over. Returns false when the walk was ended early.
bool WalkFiles(const std::string& root, bool stopOnError,
               const std::function<bool(const std::string& path, std::string_view name)>& visit);

// Visits every entry below root depth-first, each folder's entries in
// ascending byte order right after the folder. rel is relative to root and
// '/'-separated; isDir is false for links of any kind, which are never
// followed. A folder is entered when visit returns true for it. Folders that
// cannot be listed are passed over in silence.
void WalkTree(const std::string& root, const std::function<bool(const std::string& rel, bool isDir)>& visit);

}  // namespace tovra::sys
