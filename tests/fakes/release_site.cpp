/*
 * Runs a loopback HTTP server whose manifest and package replies a test can change while it runs,
 * and makes Minisign-format signatures with a throwaway key. Request handlers run on the server's
 * threads and read the scripted state under the same mutex the setters take. A held delivery
 * sleeps on the condition variable until release_piece() raises the count far enough, so shutdown
 * has to wake such waiters before it can join the listening thread.
 */
#include "fakes/release_site.h"

#include <httplib.h>
#include <sodium.h>

#include <cstring>
#include <stdexcept>

namespace vantorell::testing {

namespace {

// The length macro includes the terminating zero byte, which the resize cuts off: 3 input bytes
// need a buffer of 5 and give a string of 4.
std::string b64(const unsigned char* data, size_t len) {
  std::string out(sodium_base64_ENCODED_LEN(len, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, len, sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}
std::string b64(const std::string& s) { return b64(reinterpret_cast<const unsigned char*>(s.data()), s.size()); }

}  // namespace

MinisignKey::MinisignKey() {
  // sodium_init() returns 1 when the library is already initialised, so only a negative result is
  // a failure and one process can make several keys.
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
  crypto_sign_keypair(pk_, sk_);
  randombytes_buf(id_, sizeof id_);
  std::string key_line = "Ed";
  key_line.append(reinterpret_cast<const char*>(id_), 8);
  key_line.append(reinterpret_cast<const char*>(pk_), 32);
  pub_b64_ = b64("untrusted comment: minisign public key for tests\n" + b64(key_line) + "\n");
}

std::string MinisignKey::sign(const std::string& data, const std::string& trusted_comment) const {
  return sign_with_edited_comment(data, trusted_comment, trusted_comment);
}

// Two signatures are made. The first covers a 64-byte hash of the data, which the "ED" tag
// announces; the second covers the first signature followed by the trusted comment. shown_comment
// goes only into the file text, so when it differs the data signature still verifies and the
// second one does not. sign() passes the same comment twice, which makes both verify.
std::string MinisignKey::sign_with_edited_comment(const std::string& data, const std::string& trusted_comment,
                                                  const std::string& shown_comment) const {
  unsigned char digest[64];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
  unsigned char sig[64];
  crypto_sign_detached(sig, nullptr, digest, sizeof digest, sk_);
  std::string sig_line = "ED";
  sig_line.append(reinterpret_cast<const char*>(id_), 8);
  sig_line.append(reinterpret_cast<const char*>(sig), 64);
  std::string global_msg(reinterpret_cast<const char*>(sig), 64);
  global_msg += trusted_comment;
  unsigned char global[64];
  crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_msg.data()), global_msg.size(), sk_);
  const std::string file = "untrusted comment: signature from minisign secret key\n" + b64(sig_line) +
                           "\ntrusted comment: " + shown_comment + "\n" + b64(global, 64) + "\n";
  return b64(file);
}

ReleaseSite::ReleaseSite() : server_(std::make_unique<httplib::Server>()) {
  auto manifest = [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mu_);
    // A redirect takes precedence over the scripted status and body until set_manifest() clears
    // it.
    if (!manifest_redirect_.empty()) {
      res.set_redirect(manifest_redirect_, 302);
      return;
    }
    res.status = manifest_status_;
    res.set_content(manifest_body_, "application/json");
  };
  server_->Get("/releases/latest.json", manifest);
  server_->Get(R"(/downloads/.*)", [this](const httplib::Request&, httplib::Response& res) {
    ++package_requests_;
    std::unique_lock lock(mu_);
    // The content providers below run after this handler has returned and dropped the lock. Each
    // captures its own copy, so a later set_package() cannot change a reply in flight, and the
    // held delivery can take the mutex again without deadlock.
    const std::string bytes = package_;
    switch (delivery_) {
      case Delivery::Whole:
        res.set_content(bytes, "application/octet-stream");
        return;
      case Delivery::Redirect:
        res.set_redirect(origin() + "/elsewhere", 302);
        return;
      case Delivery::Chunked:
        res.set_chunked_content_provider("application/octet-stream", [bytes](size_t, httplib::DataSink& sink) {
          sink.write(bytes.data(), bytes.size());
          sink.done();
          return true;
        });
        return;
      case Delivery::CutShort:
        // Declares the whole length, then the connection ends half way.
        res.set_content_provider(bytes.size(), "application/octet-stream",
                                 [bytes](size_t offset, size_t, httplib::DataSink& sink) {
                                   // With 10 bytes, the call at offset 0 sends 5 and the call at
                                   // offset 5 returns false, which ends the connection short of
                                   // the declared length.
                                   if (offset >= bytes.size() / 2) return false;
                                   sink.write(bytes.data(), bytes.size() / 2);
                                   return true;
                                 });
        return;
      case Delivery::HeldPieces:
        res.set_content_provider(bytes.size(), "application/octet-stream",
                                 [this, bytes](size_t offset, size_t, httplib::DataSink& sink) {
                                   std::unique_lock l(mu_);
                                   const size_t piece = bytes.size() / 4;
                                   // Pieces are numbered from 1 and are a quarter of the size
                                   // rounded down: 8 bytes take four releases, while 10 bytes take
                                   // five of 2 bytes each. released_ is a running total, so
                                   // releases made ahead of the request count too.
                                   const int wanted = static_cast<int>(offset / piece) + 1;
                                   cv_.wait(l, [&] { return released_ >= wanted || stopping_; });
                                   if (stopping_) return false;
                                   const size_t len = std::min(piece, bytes.size() - offset);
                                   // Unlocked before writing, so a slow client does not block the
                                   // setters or release_piece().
                                   l.unlock();
                                   sink.write(bytes.data() + offset, len);
                                   return true;
                                 });
        return;
    }
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  // The port is bound before this thread starts, so origin() is valid once the constructor
  // returns. The wait that follows ensures the destructor's stop() meets a running server.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ReleaseSite::~ReleaseSite() {
  {
    std::lock_guard lock(mu_);
    // Set under the mutex so that a waiter between checking its condition and going to sleep
    // cannot miss the wake-up.
    stopping_ = true;
  }
  cv_.notify_all();
  server_->stop();
  thread_.join();
}

std::string ReleaseSite::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string ReleaseSite::package_url(const std::string& asset) const {
  return origin() + "/downloads/" + std::string(40, 'a') + "/" + std::string(64, '0') + "/" + asset;
}

void ReleaseSite::set_manifest(int status, std::string body) {
  std::lock_guard lock(mu_);
  manifest_status_ = status;
  manifest_body_ = std::move(body);
  manifest_redirect_.clear();
}

void ReleaseSite::set_manifest_redirect(std::string location) {
  std::lock_guard lock(mu_);
  manifest_redirect_ = std::move(location);
}

void ReleaseSite::set_package(std::string bytes, Delivery delivery) {
  std::lock_guard lock(mu_);
  package_ = std::move(bytes);
  delivery_ = delivery;
  // Releases made for an earlier package do not carry over, so call release_piece() after this.
  released_ = 0;
}

void ReleaseSite::release_piece() {
  {
    std::lock_guard lock(mu_);
    ++released_;
  }
  cv_.notify_all();
}

}  // namespace vantorell::testing
