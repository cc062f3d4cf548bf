#pragma once
// Managed state of the browser sign-in: the cancel handle of the one in
// progress, if any.
#include <functional>
#include <mutex>
#include <optional>

namespace vantorell::oauth {

struct OAuthWait {
  std::mutex mu;
  std::optional<std::function<void()>> cancel;
};

}  // namespace vantorell::oauth
