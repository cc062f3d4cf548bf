#include "account/auth_state.h"

#include <stdexcept>

namespace vantorell::account {

AccountHttpClient::AccountHttpClient(HttpClientSettings settings) : settings_(settings) {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("could not initialise libcurl");
  share_.reset(curl_share_init());
  if (!share_) throw std::runtime_error("could not create the connection cache");
  curl_share_setopt(share_.get(), CURLSHOPT_USERDATA, this);
  curl_share_setopt(share_.get(), CURLSHOPT_LOCKFUNC,
                    +[](CURL*, curl_lock_data data, curl_lock_access, void* user) {
                      static_cast<AccountHttpClient*>(user)->locks_[data].lock();
                    });
  curl_share_setopt(share_.get(), CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data data, void* user) {
    static_cast<AccountHttpClient*>(user)->locks_[data].unlock();
  });
  curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

std::string trim_base_url(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace vantorell::account
