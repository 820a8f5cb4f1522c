#include "internal/net/cancel.h"

#include <fcntl.h>
#include <unistd.h>

namespace tovra::net {

CancelToken::CancelToken() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    read_ = fds[0];
    write_ = fds[1];
  }
}

CancelToken::~CancelToken() {
  if (read_ >= 0) ::close(read_);
  if (write_ >= 0) ::close(write_);
}

void CancelToken::Cancel() {
  if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
  if (write_ >= 0) {
    char byte = 1;
    // The pipe is empty until now: one byte always fits.
    (void)!::write(write_, &byte, 1);
  }
}

}  // namespace tovra::net
