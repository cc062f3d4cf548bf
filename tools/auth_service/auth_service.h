#pragma once
// A sign-in service for one computer. It speaks the hosted authentication
// service's REST protocol for the requests the program sends, keeps users,
// sessions and codes in SQLite, hashes passwords with Argon2id, and, having
// no mail to send, prints each e-mail it would send on standard error. It
// listens on the loopback interface only, on the same asynchronous server as
// the program's browser mode, and answers only requests addressed to it.
#include <chrono>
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
  // Mails (each with a new code) per address within mail_window seconds. A
  // spent code is replaced only by a mailed one, so this and the tries of
  // each code bound the guesses at codes.
  int max_mails = 5;
  long mail_window = 3600;
  // Wrong passwords of an address are remembered for failure_window seconds.
  // The first free_failures cost nothing; after them each check of the
  // address starts a growing wait (password_wait, doubling, at most
  // max_password_wait) after the one before. A check that would have to wait
  // longer than password_wait_limit is refused with the rate limit: only
  // while someone keeps guessing, never for guesses that have stopped.
  int free_failures = 5;
  std::chrono::milliseconds password_wait{500};
  std::chrono::milliseconds max_password_wait{4000};
  std::chrono::milliseconds password_wait_limit{8000};
  long failure_window = 900;
  int hash_threads = 0;          // threads that hash passwords; 0: from the processor count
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
  // Passwords handed to the hashing threads so far (checked or hashed), for
  // tests of what costs a hashing and in which order they run.
  int password_hashings() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantorell::auth_service
