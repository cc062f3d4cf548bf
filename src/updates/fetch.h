#pragma once
// The release site's HTTP client: the manifest GET, the connectivity HEAD and
// the package download. Only the scheme of the configured release address is
// spoken (https in every shipped build), and a redirect, where one is
// followed at all, may only lead to https.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantorell::updates {

struct FetchRequest {
  std::string url;
  bool head = false;
  std::vector<std::string> headers;  // "Name: value"
  std::chrono::milliseconds timeout{15000};
  bool follow_redirects = true;      // up to 10, https only
  // Called with each piece of the body and the declared length (nullopt
  // when the response carried none that reads as a number).
  std::function<void(std::string_view piece, std::optional<uint64_t> total)> on_piece;
};

struct FetchResult {
  bool responded = false;  // any HTTP status arrived
  long status = 0;
  std::string body;        // kept only without on_piece
  std::string error;       // the client's text when the transfer failed
};

FetchResult fetch(const FetchRequest& request);

// "<code> <standard reason phrase>", or "<code> <unknown status code>".
std::string status_line(long code);

}  // namespace vantorell::updates
