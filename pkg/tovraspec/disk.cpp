/*
 * Wraps the system's file calls so that failures come back as an Error or as false. listFolder
 * reads and sorts one folder, walkFolder builds on it and calls itself for each subfolder, and
 * walkFiles starts that walk or visits a root that is no folder itself. The sorting in listFolder
 * is what gives the walk its fixed order.
 */
#include "pkg/tovraspec/disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "internal/base/strings.h"
#include "internal/sys/files.h"

namespace tovra::spec::disk {

Error sysError(std::string_view op, std::string_view path, int errnum) {
  std::string reason = std::strerror(errnum);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  std::string message(op);
  message += ' ';
  message += path;
  message += ": ";
  message += reason;
  return Error(std::move(message), std::make_shared<ErrnoDetail>(errnum));
}

bool isNotExist(const Error& err) {
  const auto* detail = err.detail<ErrnoDetail>();
  // Accepts two forms: an error that sys itself recognises, and the errno that sysError attached.
  return sys::IsNotExist(err) || (detail != nullptr && detail->errnum == ENOENT);
}

std::string join(std::string_view a, std::string_view b) {
  std::string out(a);
  // An empty a gives b alone, and a slash at its end is not doubled.
  if (!out.empty() && out.back() != '/') out += '/';
  out += b;
  return out;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool isFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<std::string> readFile(const std::string& path) { return sys::ReadRegularFile(path); }

Result<std::vector<Entry>> listFolder(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return sysError("open", path, errno);
  std::vector<Entry> entries;
  for (;;) {
    // readdir returns null both at the end and on failure; only errno, cleared before each call,
    // tells them apart.
    errno = 0;
    struct dirent* e = ::readdir(dir);
    if (e == nullptr) {
      if (errno != 0) {
        // closedir may change errno, so it is kept first.
        int saved = errno;
        ::closedir(dir);
        return sysError("readdir", path, saved);
      }
      break;
    }
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    Entry entry{std::string(name), e->d_type == DT_DIR};
    // Some file systems give no type here, so the entry is looked up; a failed lookup leaves
    // folder false.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      entry.folder = ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

namespace {

// Walks one folder; false when the walk is to end.
bool walkFolder(const std::string& path, bool stopOnError,
                const std::function<bool(const std::string&, std::string_view)>& visit) {
  Result<std::vector<Entry>> entries = listFolder(path);
  // An unreadable folder ends the walk only with stopOnError; otherwise true lets the parent go on
  // to its next entry.
  if (!entries.ok()) return !stopOnError;
  for (const Entry& entry : *entries) {
    std::string child = join(path, entry.name);
    if (entry.folder) {
      if (!walkFolder(child, stopOnError, visit)) return false;
    } else if (!visit(child, entry.name)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool walkFiles(const std::string& root, bool stopOnError,
               const std::function<bool(const std::string& path, std::string_view name)>& visit) {
  struct stat st;
  // lstat does not follow a link, so a root that is a link to a folder is visited as one file, not
  // walked.
  if (::lstat(root.c_str(), &st) != 0) return !stopOnError;
  if (S_ISDIR(st.st_mode)) return walkFolder(root, stopOnError, visit);
  std::string_view name = root;
  while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
  std::size_t slash = name.find_last_of('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  return visit(root, name);
}

std::string lowerExtension(std::string_view name) {
  std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return "";
  return ToLowerASCII(name.substr(dot));
}

}  // namespace tovra::spec::disk
