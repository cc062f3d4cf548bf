#include "chat/cancel.h"

#include <mutex>
#include <set>

namespace vantorell::chat {
namespace {

struct CancelledRequests {
  std::mutex mu;
  std::set<std::string, std::less<>> ids;
};

CancelledRequests& cancelled_requests() {
  static CancelledRequests set;
  return set;
}

}  // namespace

void mark_cancelled(std::string request_id) {
  auto& set = cancelled_requests();
  std::lock_guard lock(set.mu);
  set.ids.insert(std::move(request_id));
}

bool take_cancelled(std::string_view request_id) {
  auto& set = cancelled_requests();
  std::lock_guard lock(set.mu);
  auto it = set.ids.find(request_id);
  if (it == set.ids.end()) return false;
  set.ids.erase(it);
  return true;
}

}  // namespace vantorell::chat
