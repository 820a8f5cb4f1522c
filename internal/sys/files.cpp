/*
 * Wraps POSIX file calls so that a failure can come back as an Error whose text names the
 * operation and the path and whose detail keeps the errno for callers such as IsNotExist. Both
 * tree walks build on ListFolder, which sorts the names and marks only real folders, so neither
 * walk enters a link below its root. Dir, Join, Base and Clean work on the text alone, while the
 * other path checks ask the system. MkdirAll and WriteFileAtomic find the containing folder with
 * Dir.
 */
#include "internal/sys/files.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra::sys {

Error SysError(std::string_view op, std::string_view path, int errnum) {
  std::string reason = std::strerror(errnum);
  // "Permission denied" becomes "permission denied", to read on after the colon. The unsigned char
  // cast matters because tolower is undefined for negative values.
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  std::string message(op);
  message += ' ';
  message += path;
  message += ": ";
  message += reason;
  return Error(std::move(message), std::make_shared<SysErrorDetail>(errnum));
}

bool IsNotExist(const Error& err) {
  const auto* detail = err.detail<SysErrorDetail>();
  // Only ENOENT counts. A path that leads through a plain file fails with ENOTDIR and is not
  // reported as missing.
  return detail != nullptr && detail->errnum == ENOENT;
}

int WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that takes nothing would repeat forever, so it is turned into an error.
    if (n == 0) return EIO;
    // After 4 of 10 bytes are taken, the next round offers the remaining 6.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

Result<std::string> ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SysError("open", path, errno);
  std::string data;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is saved first because close may overwrite it.
      int saved = errno;
      ::close(fd);
      return SysError("read", path, saved);
    }
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

Result<std::string> ReadRegularFile(const std::string& path, std::size_t limit) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return SysError("open", path, errno);
  struct stat st;
  // Looks at the open descriptor, not the path, so the file checked is the one read even if the
  // path is replaced meanwhile.
  if (::fstat(fd, &st) != 0) {
    int saved = errno;
    ::close(fd);
    return SysError("stat", path, saved);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) return SysError("read", path, EISDIR);
    // Worded here because the system's text for EINVAL would not tell what is wrong.
    return Error("read " + path + ": not a regular file", std::make_shared<SysErrorDetail>(EINVAL));
  }
  auto tooLarge = [&] {
    ::close(fd);
    return Error("read " + path + ": larger than " + std::to_string(limit) + " bytes",
                 std::make_shared<SysErrorDetail>(EFBIG));
  };
  // Checked before the reserve below, so that limit also bounds the memory asked for. A file of
  // exactly limit bytes passes.
  if (static_cast<std::uint64_t>(st.st_size) > limit) return tooLarge();
  std::string data;
  data.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      int saved = errno;
      ::close(fd);
      return SysError("read", path, saved);
    }
    if (n == 0) break;
    // The file may have grown since it was looked at.
    if (static_cast<std::size_t>(n) > limit - data.size()) return tooLarge();
    // The check above keeps data.size() at or below limit, so its subtraction cannot wrap. With a
    // limit of 10 and 8 bytes held, 3 more are refused because only 2 fit.
    data.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

std::string FailureReason(const Error& err) {
  const std::string& message = err.message();
  // "op path: reason"; the path may hold ": " itself, the reason never does.
  std::size_t colon = message.rfind(": ");
  // The 2 skips the colon and the space. A message without them is returned whole.
  return colon == std::string::npos ? message : message.substr(colon + 2);
}

Enclosure::Enclosure(const std::string& root) {
  char* resolved = ::realpath(root.c_str(), nullptr);
  if (resolved == nullptr) {
    // A constructor has no Result to return, so the errno is kept and root_ stays empty; Holds
    // then fails every query with it.
    rootError_ = errno;
    return;
  }
  root_ = resolved;
  std::free(resolved);
}

Result<bool> Enclosure::Holds(const std::string& path) const {
  if (root_.empty()) return SysError("open", path, rootError_);
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return SysError("open", path, errno);
  std::string_view p = resolved;
  // The character after the prefix must be a slash: for root /a/b, /a/b/c is inside but /a/bc is
  // not. The root "/" already ends in one, so it is let through separately. p is longer than root_
  // when that character is read, since equality was tested first.
  bool inside = p == root_ || (p.starts_with(root_) && (root_ == "/" || p[root_.size()] == '/'));
  // p points into resolved, so the memory is released only after the comparison.
  std::free(resolved);
  return inside;
}

Status MkdirAll(const std::string& path, mode_t mode) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return OkStatus();
    return SysError("mkdir", path, ENOTDIR);
  }
  std::string parent = Dir(path);
  // Climbs until a folder exists, then creates on the way back: with only /t present, /t/a/b makes
  // /t/a first and /t/a/b second. The comparisons stop the climb where Dir has nothing further to
  // cut.
  if (parent != path && parent != "." && parent != "/") {
    TOVRA_TRY(MkdirAll(parent, mode));
  }
  // EEXIST is accepted because another process may have made the folder since the stat. It also
  // occurs for "a/b/", whose parent "a/b" has just been created.
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return SysError("mkdir", path, errno);
  return OkStatus();
}

std::string Dir(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // Drops a whole run of slashes: "a//b" gives "a". A trailing slash counts as a separator, so
  // "a/b/" gives "a/b".
  size_t end = slash;
  while (end > 0 && path[end - 1] == '/') --end;
  if (end == 0) return "/";
  return path.substr(0, end);
}

std::string Join(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  std::string out(a);
  if (out.back() != '/') out += '/';
  out += b;
  return out;
}

// The result is a view into path, so the caller must keep that text alive.
std::string_view Base(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos || path.size() == 1) return path;
  return path.substr(slash + 1);
}

std::string Clean(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  // i may equal the size, which handles a trailing slash as one last empty element. For
  // "a//b/./c/../d/" the parts grow to a, b, c, then ".." removes c and d follows, giving "a/b/d".
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (part.empty() || part == ".") {
      // dropped
    } else if (part == "..") {
      // A kept ".." must not be taken away by the next one: "../.." stays as it is, while
      // "../a/.." becomes "..".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
    } else {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  if (out.empty()) return ".";
  return out;
}

bool Exists(const std::string& path) {
  struct stat st;
  // A link whose target is missing counts as not existing, since stat follows it.
  return ::stat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

Result<std::vector<DirEntry>> ListFolder(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return SysError("open", path, errno);
  std::vector<DirEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    struct dirent* e = ::readdir(dir);
    if (e == nullptr) {
      if (errno != 0) {
        int saved = errno;
        ::closedir(dir);
        return SysError("readdir", path, saved);
      }
      break;
    }
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    DirEntry entry{std::string(name), e->d_type == DT_DIR};
    // Some file systems do not supply the type. The lookup does not follow links, so that a link
    // to a folder is treated as it is when the type is known.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      entry.folder = ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

namespace {

// Walks one folder; false when the walk is to end.
bool walkFolder(const std::string& path, bool stopOnError,
                const std::function<bool(const std::string&, std::string_view)>& visit) {
  Result<std::vector<DirEntry>> entries = ListFolder(path);
  // True here lets the parent go on with its next entry. ListFolder has already closed the folder,
  // so descending holds no descriptors open.
  if (!entries.ok()) return !stopOnError;
  for (const DirEntry& entry : *entries) {
    std::string child = Join(path, entry.name);
    if (entry.folder) {
      if (!walkFolder(child, stopOnError, visit)) return false;
    } else if (!visit(child, entry.name)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool WalkFiles(const std::string& root, bool stopOnError,
               const std::function<bool(const std::string& path, std::string_view name)>& visit) {
  struct stat st;
  // lstat makes a root that is itself a link a single visited entry. A root that cannot be looked
  // at is treated like a folder that cannot be listed.
  if (::lstat(root.c_str(), &st) != 0) return !stopOnError;
  if (S_ISDIR(st.st_mode)) return walkFolder(root, stopOnError, visit);
  return visit(root, Base(root));
}

void WalkTree(const std::string& root, const std::function<bool(const std::string& rel, bool isDir)>& visit) {
  struct Entry {
    std::string rel;
    bool isDir;
  };
  // Entries still to visit, next one on top. A folder's children are pushed above its later
  // siblings, so they all come out before those siblings do.
  std::vector<Entry> stack;
  auto list = [&](const std::string& rel) {
    Result<std::vector<DirEntry>> entries = ListFolder(rel.empty() ? root : Join(root, rel));
    if (!entries.ok()) return;
    // Pushed last first, so that the first name is visited first.
    for (auto e = entries->rbegin(); e != entries->rend(); ++e) {
      stack.push_back({rel.empty() ? std::move(e->name) : rel + "/" + e->name, e->folder});
    }
  };
  list("");
  while (!stack.empty()) {
    // Taken off before list runs, because list pushes onto the same stack and may move its
    // storage.
    Entry e = std::move(stack.back());
    stack.pop_back();
    if (visit(e.rel, e.isDir) && e.isDir) list(e.rel);
  }
}

Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode, std::string_view pattern) {
  std::string dir = Dir(path);
  size_t star = pattern.find('*');
  // Without a star the whole pattern becomes the prefix and the suffix is empty. ".config-*.json"
  // gives ".config-XXXXXX.json" with a suffix of 5 characters, the length mkstemps needs to find
  // the X's.
  std::string prefix(pattern.substr(0, star));
  std::string suffix(star == std::string_view::npos ? "" : pattern.substr(star + 1));
  std::string tmp = Join(dir, prefix + "XXXXXX" + suffix);
  // mkstemps creates the file readable by its owner only, so the bytes are
  // never open to others even before the chmod below.
  int fd = ::mkstemps(tmp.data(), static_cast<int>(suffix.size()));
  if (fd < 0) return SysError("open", Join(dir, std::string(pattern)), errno);

  // The errno arrives as an argument, read before close and unlink can change it.
  auto fail = [&](std::string_view op, int errnum) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return SysError(op, tmp, errnum);
  };
  if (::fchmod(fd, mode) != 0) return fail("chmod", errno);
  if (int errnum = WriteAll(fd, data); errnum != 0) return fail("write", errnum);
  // Flushed before the rename, so that the new name does not come to stand for bytes not yet on
  // disk. EINVAL is passed over: it means the file does not support syncing.
  if (::fsync(fd) != 0 && errno != EINVAL) return fail("sync", errno);
  // fail is not used from here on, because it would close the descriptor a second time.
  if (::close(fd) != 0) {
    int saved = errno;
    ::unlink(tmp.c_str());
    return SysError("close", tmp, saved);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int saved = errno;
    ::unlink(tmp.c_str());
    return SysError("rename", tmp + " " + path, saved);
  }
  return OkStatus();
}

}  // namespace tovra::sys
