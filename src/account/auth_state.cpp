#include "account/auth_state.h"

namespace vantorell::account {

std::string trim_base_url(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace vantorell::account
