#include "chat/cancel.h"

#include <algorithm>
#include <deque>
#include <mutex>

namespace vantorell::chat {
namespace {

// A Stop may land before its reply starts (the send waits for a worker) or
// after it ended; nothing else ever removes those ids, so only the newest
// are kept. The page stops one reply at a time, so this is far more than can
// be waiting at once, and short enough to search under the lock.
constexpr size_t kKeptCancels = 256;

struct CancelledRequests {
  std::mutex mu;
  std::deque<std::string> ids;  // oldest first
};

CancelledRequests& cancelled_requests() {
  static CancelledRequests set;
  return set;
}

}  // namespace

void mark_cancelled(std::string request_id) {
  auto& set = cancelled_requests();
  std::lock_guard lock(set.mu);
  if (std::find(set.ids.begin(), set.ids.end(), request_id) != set.ids.end()) return;
  set.ids.push_back(std::move(request_id));
  if (set.ids.size() > kKeptCancels) set.ids.pop_front();
}

bool take_cancelled(std::string_view request_id) {
  auto& set = cancelled_requests();
  std::lock_guard lock(set.mu);
  auto it = std::find(set.ids.begin(), set.ids.end(), request_id);
  if (it == set.ids.end()) return false;
  set.ids.erase(it);
  return true;
}

}  // namespace vantorell::chat
