#include "internal/sys/linebuf.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "internal/sys/files.h"

namespace tovra::sys {

// No put area: every character reaches overflow() and every text xsputn(), so
// each can see its line feeds.
LineBuffer::LineBuffer(int fd, std::size_t capacity) : fd_(fd), capacity_(capacity) {
  pending_.reserve(capacity_);
}

LineBuffer::~LineBuffer() { drain(); }

bool LineBuffer::writeAll(const char* data, std::size_t size) { return WriteAll(fd_, std::string_view(data, size)) == 0; }

bool LineBuffer::drain() {
  if (pending_.empty()) return true;
  bool ok = writeAll(pending_.data(), pending_.size());
  pending_.clear();
  return ok;
}

LineBuffer::int_type LineBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return drain() ? traits_type::not_eof(c) : traits_type::eof();
  pending_.push_back(traits_type::to_char_type(c));
  if (c == '\n' || pending_.size() >= capacity_) {
    if (!drain()) return traits_type::eof();
  }
  return c;
}

std::streamsize LineBuffer::xsputn(const char* s, std::streamsize n) {
  if (n <= 0) return 0;
  const auto size = static_cast<std::size_t>(n);
  // Nothing waiting and the chunk ends a line (or fills the collection): it
  // goes out as it is, without a copy; the log stream writes this way.
  if (pending_.empty() && (size >= capacity_ || std::memchr(s, '\n', size) != nullptr)) {
    return writeAll(s, size) ? n : 0;
  }
  if (pending_.size() + size > capacity_) {
    if (!drain()) return 0;
    if (size >= capacity_) return writeAll(s, size) ? n : 0;
  }
  pending_.insert(pending_.end(), s, s + size);
  if (std::memchr(s, '\n', size) != nullptr && !drain()) return 0;
  return n;
}

int LineBuffer::sync() { return drain() ? 0 : -1; }

}  // namespace tovra::sys
