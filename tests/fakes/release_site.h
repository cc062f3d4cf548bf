#pragma once
// A loopback stand-in for the product site's release endpoints: the manifest
// (GET and HEAD) and update packages under /downloads/, with the ways a real
// site or network can serve them (chunked, a redirect, cut short, slow and
// held until released). It also makes a Minisign key pair at test time and
// signs packages with it, so no secret key lives in the repository.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace vantorell::testing {

class MinisignKey {
 public:
  MinisignKey();  // a fresh Ed25519 key pair
  // The Base64 text of the public-key file, as the program is configured.
  const std::string& public_key_file_b64() const { return pub_b64_; }
  // The Base64 text of a `.minisig` file over `data` (prehashed, "ED").
  std::string sign(const std::string& data, const std::string& trusted_comment) const;
  // A signature whose trusted comment was edited after signing: `signed_comment`
  // is what the key signed, `shown_comment` what the file says.
  std::string sign_with_edited_comment(const std::string& data, const std::string& signed_comment,
                                       const std::string& shown_comment) const;

 private:
  unsigned char pk_[32], sk_[64], id_[8];
  std::string pub_b64_;
};

class ReleaseSite {
 public:
  enum class Delivery { Whole, Chunked, Redirect, CutShort, HeldPieces };

  ReleaseSite();  // 127.0.0.1, a free port
  ~ReleaseSite();

  std::string origin() const;  // http://127.0.0.1:<port>
  std::string manifest_url() const { return origin() + "/releases/latest.json"; }
  // A package link of the well-formed kind for `asset`.
  std::string package_url(const std::string& asset = "Vantorell-linux-x64") const;

  void set_manifest(int status, std::string body);
  void set_manifest_redirect(std::string location);
  void set_package(std::string bytes, Delivery delivery = Delivery::Whole);
  // HeldPieces: the package is sent one piece per release() call.
  void release_piece();
  int package_requests() const { return package_requests_; }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  int manifest_status_ = 200;
  std::string manifest_body_ = "{}", manifest_redirect_;
  std::string package_;
  Delivery delivery_ = Delivery::Whole;
  int released_ = 0;
  std::atomic<int> package_requests_{0};
  bool stopping_ = false;
};

}  // namespace vantorell::testing
