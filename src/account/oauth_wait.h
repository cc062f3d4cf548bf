#pragma once
// Managed state of the browser sign-in: the cancel handle of the one in
// progress, if any.
#include <memory>
#include <mutex>

namespace vantorell::account {

// A one-shot notifier that keeps its permit: a notify that comes before the
// wait still ends the wait. Its descriptor becomes readable once notified, so
// the wait can poll it beside the listening socket.
class CancelHandle {
 public:
  CancelHandle();
  ~CancelHandle();
  CancelHandle(const CancelHandle&) = delete;
  CancelHandle& operator=(const CancelHandle&) = delete;
  void notify();
  bool notified() const;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

struct OAuthWait {
  std::mutex mu;
  std::shared_ptr<CancelHandle> cancel;
};

}  // namespace vantorell::account
