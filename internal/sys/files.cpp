#include "internal/sys/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra::sys {

Error SysError(std::string_view op, std::string_view path, int errnum) {
  std::string reason = std::strerror(errnum);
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
  return detail != nullptr && detail->errnum == ENOENT;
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
  if (::fstat(fd, &st) != 0) {
    int saved = errno;
    ::close(fd);
    return SysError("stat", path, saved);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) return SysError("read", path, EISDIR);
    return Error("read " + path + ": not a regular file", std::make_shared<SysErrorDetail>(EINVAL));
  }
  auto tooLarge = [&] {
    ::close(fd);
    return Error("read " + path + ": larger than " + std::to_string(limit) + " bytes",
                 std::make_shared<SysErrorDetail>(EFBIG));
  };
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
    data.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

std::string FailureReason(const Error& err) {
  const std::string& message = err.message();
  // "op path: reason"; the path may hold ": " itself, the reason never does.
  std::size_t colon = message.rfind(": ");
  return colon == std::string::npos ? message : message.substr(colon + 2);
}

Enclosure::Enclosure(const std::string& root) {
  char* resolved = ::realpath(root.c_str(), nullptr);
  if (resolved == nullptr) {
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
  bool inside = p == root_ || (p.starts_with(root_) && (root_ == "/" || p[root_.size()] == '/'));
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
  if (parent != path && parent != "." && parent != "/") {
    TOVRA_TRY(MkdirAll(parent, mode));
  }
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return SysError("mkdir", path, errno);
  return OkStatus();
}

std::string Dir(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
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

Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode, std::string_view pattern) {
  std::string dir = Dir(path);
  size_t star = pattern.find('*');
  std::string prefix(pattern.substr(0, star));
  std::string suffix(star == std::string_view::npos ? "" : pattern.substr(star + 1));
  std::string tmp = Join(dir, prefix + "XXXXXX" + suffix);
  // mkstemps creates the file readable by its owner only, so the bytes are
  // never open to others even before the chmod below.
  int fd = ::mkstemps(tmp.data(), static_cast<int>(suffix.size()));
  if (fd < 0) return SysError("open", Join(dir, std::string(pattern)), errno);

  auto fail = [&](std::string_view op, int errnum) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return SysError(op, tmp, errnum);
  };
  if (::fchmod(fd, mode) != 0) return fail("chmod", errno);
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write", errno);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 && errno != EINVAL) return fail("sync", errno);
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
