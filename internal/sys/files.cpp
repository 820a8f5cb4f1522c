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
