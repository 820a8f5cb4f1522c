// Output to a file descriptor that reaches it at the end of every line, so
// whoever reads the other end (a terminal, a pipe, a CI log) sees each line as
// soon as the program writes it, never only when the program ends.
#pragma once

#include <cstddef>
#include <streambuf>
#include <vector>

namespace tovra::sys {

// A stream buffer over fd. Text is collected and written out whenever what
// arrives holds a line feed, on flush, and when the collection is full; a
// large write goes out in one piece. A failed write leaves errno as the write
// set it and makes the stream fail. Not safe for writes from two threads.
//
//   sys::LineBuffer buffer(STDOUT_FILENO);
//   std::cout.rdbuf(&buffer);
class LineBuffer : public std::streambuf {
 public:
  explicit LineBuffer(int fd, std::size_t capacity = 64 * 1024);
  ~LineBuffer() override;
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  bool drain();
  bool writeAll(const char* data, std::size_t size);

  int fd_;
  std::size_t capacity_;
  std::vector<char> pending_;
};

}  // namespace tovra::sys
