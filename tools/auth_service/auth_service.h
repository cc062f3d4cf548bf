#pragma once
// A sign-in service for one computer. It speaks the hosted authentication
// service's REST protocol for the requests the program sends, keeps users,
// sessions and codes in SQLite, hashes passwords with Argon2id, and, having
// no mail to send, prints each e-mail it would send on standard error. It
// listens on the loopback interface only, on the same asynchronous server as
// the program's browser mode, and answers only requests addressed to it.
#include <functional>
#include <memory>
#include <string>

namespace vantorell::auth_service {

struct Options {
  std::string database;          // SQLite file (":memory:" for a throw-away service)
  std::string api_key;           // the publishable key every request must carry
  int port = 0;                  // 0: a free port
  long token_lifetime = 3600;    // seconds an access token lives
  bool google = false;           // a stand-in Google sign-in (tests only)
  int max_code_tries = 5;        // wrong codes before a code is spent
  long code_lifetime = 3600;     // seconds a code stays valid
  // Per address, within attempt_window seconds: failed sign-ins and codes
  // (whichever code is current), and mails sent.
  int max_failed_attempts = 20;
  int max_mails = 10;
  long attempt_window = 900;
};

// One e-mail the service would have sent.
struct Mail {
  std::string to;
  std::string kind;  // "signup" or "recovery"
  std::string code;
};

class Service {
 public:
  explicit Service(Options options);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Binds 127.0.0.1 and serves on its own threads. Throws on failure.
  void start();
  void stop();
  int port() const;
  std::string url() const;

  // Every mail also goes here (besides standard error).
  void on_mail(std::function<void(const Mail&)> sink);
  void set_token_lifetime(long seconds);
  // How many refresh requests arrived, for tests of the session lock.
  int refresh_requests() const;
  // The stored password hash of a user, for tests that it is never clear text.
  std::string password_hash(const std::string& email) const;
  // Moves every code's expiry into the past.
  void expire_codes();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantorell::auth_service
