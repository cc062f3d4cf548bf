#include "auth_service.h"

#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <thread>
#include <variant>

#include "shell/loopback_server.h"

namespace vantorell::auth_service {
namespace {

using Json = nlohmann::ordered_json;
namespace http = shell::http;
using Clock = std::chrono::steady_clock;

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string random_hex(size_t bytes) {
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  std::string out(bytes * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
  out.pop_back();
  return out;
}

std::string random_uuid() {
  unsigned char b[16];
  randombytes_buf(b, sizeof b);
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  char hex[33];
  sodium_bin2hex(hex, sizeof hex, b, sizeof b);
  std::string h(hex);
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

// Six digits, uniform.
std::string random_code() {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%06u", randombytes_uniform(1000000));
  return buf;
}

// Tokens are kept only as their hashes: a copy of the database signs no one
// in. A code has only a million values, so its hash is keyed with a secret
// that lives in this process alone: a copy of the database cannot be
// searched for the code behind it.
std::string keyed_hash(const std::string& text, const unsigned char* key, size_t key_size) {
  unsigned char out[32];
  crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(text.data()), text.size(), key, key_size);
  char hex[65];
  sodium_bin2hex(hex, sizeof hex, out, sizeof out);
  return hex;
}

std::string token_hash(const std::string& token) { return keyed_hash(token, nullptr, 0); }

std::string lower_trimmed(std::string s) {
  auto not_space = [](unsigned char c) { return !std::isspace(c); };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), not_space));
  s.erase(std::find_if(s.rbegin(), s.rend(), not_space).base(), s.end());
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool plausible_email(const std::string& e) {
  auto at = e.find('@');
  if (at == std::string::npos || at == 0 || e.find('@', at + 1) != std::string::npos) return false;
  auto dot = e.find('.', at);
  return dot != std::string::npos && dot > at + 1 && dot + 1 < e.size() &&
         std::none_of(e.begin(), e.end(), [](unsigned char c) { return std::isspace(c); });
}

// At least 8 characters with a letter and a digit: what the program's own
// strength meter asks for.
bool strong_enough(const std::string& p) {
  return p.size() >= 8 && std::any_of(p.begin(), p.end(), [](unsigned char c) { return std::isalpha(c) || c >= 0x80; }) &&
         std::any_of(p.begin(), p.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Argon2id in libsodium's self-describing string form (salt and limits inside).
std::optional<std::string> hash_password(const std::string& password) {
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(hash, password.c_str(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
    return std::nullopt;
  return std::string(hash);
}

struct DbClose {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StmtFree {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

// A statement with bound parameters; values never become SQL text.
class Query {
 public:
  Query(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    stmt_.reset(s);
  }
  Query& bind(const std::string& v) {
    sqlite3_bind_text(stmt_.get(), ++n_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Query& bind(std::int64_t v) {
    sqlite3_bind_int64(stmt_.get(), ++n_, v);
    return *this;
  }
  bool step() {
    int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw std::runtime_error(sqlite3_errmsg(sqlite3_db_handle(stmt_.get())));
  }
  std::string text(int i) {
    auto p = sqlite3_column_text(stmt_.get(), i);
    return p ? reinterpret_cast<const char*>(p) : "";
  }
  std::int64_t integer(int i) { return sqlite3_column_int64(stmt_.get(), i); }

 private:
  std::unique_ptr<sqlite3_stmt, StmtFree> stmt_;
  int n_ = 0;
};

struct User {
  std::string id, email, metadata;
  bool confirmed = false;
  std::string password_hash;
};

struct Failure {
  int status;
  Json body;
};

Failure fail(int status, const std::string& code, const std::string& msg) {
  return {status, Json{{"code", status}, {"error_code", code}, {"msg", msg}}};
}

// The largest request body: an address, a password, a code or a token.
constexpr size_t kMaxRequestBody = size_t{64} << 10;

Failure too_many_attempts() { return fail(429, "over_request_rate_limit", "Request rate limit reached"); }
Failure too_many_mails() { return fail(429, "over_email_send_rate_limit", "Email rate limit exceeded"); }

// A field of the request body of the wrong JSON type is the caller's fault.
struct BadField {
  std::string key;
};

// A text field of the body; absent or null reads as empty.
std::string text_field(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return "";
  if (!it->is_string()) throw BadField{key};
  return it->get<std::string>();
}

// A query parameter, percent-decoded ("+" is a blank).
std::string query_param(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    auto eq = pair.find('=');
    if (pair.substr(0, eq) != name) continue;
    std::string_view raw = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '+') {
        out += ' ';
      } else if (raw[i] == '%' && i + 2 < raw.size() + 0 && std::isxdigit(static_cast<unsigned char>(raw[i + 1])) &&
                 std::isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
        out += static_cast<char>(std::stoi(std::string(raw.substr(i + 1, 2)), nullptr, 16));
        i += 2;
      } else {
        out += raw[i];
      }
    }
    return out;
  }
  return "";
}

// Events per key within a sliding window: the mails sent to an address.
class Limiter {
 public:
  Limiter(int max, std::chrono::seconds window) : max_(max), window_(window) {}
  bool exhausted(const std::string& key) {
    auto& times = prune(key);
    return static_cast<int>(times.size()) >= max_;
  }
  void note(const std::string& key) { prune(key).push_back(Clock::now()); }

 private:
  std::deque<Clock::time_point>& prune(const std::string& key) {
    auto& times = events_[key];
    const auto oldest = Clock::now() - window_;
    while (!times.empty() && times.front() <= oldest) times.pop_front();
    return times;
  }
  int max_;
  std::chrono::seconds window_;
  std::map<std::string, std::deque<Clock::time_point>> events_;
};

// Turns at checking the password of an address. Guessing is slowed, never
// locked: after a few free failures every check of an address starts a
// growing wait after the one before it, and checks in flight count as
// failures until they are settled, so guesses sent side by side queue up
// instead of multiplying. What is refused is only a turn further away than
// the limit, which happens while someone keeps guessing; once they stop, the
// owner's right password is checked within the longest wait.
class PasswordTurns {
 public:
  explicit PasswordTurns(const Options& o) : options_(o) {}

  // When the next check of the address may start; none when that is beyond
  // the limit.
  std::optional<Clock::time_point> book(const std::string& address) {
    auto& a = prune(address);
    const auto now = Clock::now();
    const auto start = std::max(now, a.next_turn);
    if (start - now > options_.password_wait_limit) return std::nullopt;
    const int owed = static_cast<int>(a.failures.size()) + a.in_flight - options_.free_failures;
    std::chrono::milliseconds wait{0};
    if (owed >= 0) {
      wait = options_.password_wait;
      for (int i = 0; i < owed && wait < options_.max_password_wait; ++i) wait *= 2;
      wait = std::min(wait, options_.max_password_wait);
    }
    a.next_turn = start + wait;
    ++a.in_flight;
    return start;
  }

  void settle(const std::string& address, bool failed) {
    auto& a = prune(address);
    --a.in_flight;
    if (failed) {
      a.failures.push_back(Clock::now());
    } else {
      // The right password: whoever sent it has the account anyway.
      a.failures.clear();
      a.next_turn = {};
    }
    if (a.failures.empty() && a.in_flight == 0 && a.next_turn <= Clock::now()) by_address_.erase(address);
    // Addresses guessed at once and never again are forgotten in sweeps.
    if (by_address_.size() > kSweepAbove) {
      for (auto it = by_address_.begin(); it != by_address_.end();) {
        forget_old(it->second);
        const bool idle = it->second.failures.empty() && it->second.in_flight == 0 && it->second.next_turn <= Clock::now();
        it = idle ? by_address_.erase(it) : std::next(it);
      }
    }
  }

  // Recent failures: addresses that are being guessed at wait behind those
  // that are not.
  int failures(const std::string& address) {
    auto it = by_address_.find(address);
    return it == by_address_.end() ? 0 : static_cast<int>(prune(address).failures.size());
  }

 private:
  struct Address {
    std::deque<Clock::time_point> failures;
    int in_flight = 0;
    Clock::time_point next_turn{};
  };
  void forget_old(Address& a) const {
    const auto oldest = Clock::now() - std::chrono::seconds(options_.failure_window);
    while (!a.failures.empty() && a.failures.front() <= oldest) a.failures.pop_front();
  }
  Address& prune(const std::string& address) {
    auto& a = by_address_[address];
    forget_old(a);
    return a;
  }
  static constexpr size_t kSweepAbove = 4096;
  const Options& options_;
  std::map<std::string, Address> by_address_;
};

// Argon2id takes a good part of a second of one processor and much memory:
// it runs on a few threads of its own and under no lock, so a request that
// hashes holds up no request that does not, and the number of hashings at
// once stays small. A job waits for its turn (`not_before`); among the jobs
// whose turn has come, the lowest rank goes first, then the oldest.
class HashPool {
 public:
  explicit HashPool(int threads) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { loop(); });
  }
  ~HashPool() { stop(); }

  void submit(int rank, Clock::time_point not_before, std::function<void()> run) {
    {
      std::lock_guard lock(mu_);
      jobs_.push_back(Job{rank, not_before, next_++, std::move(run)});
    }
    cv_.notify_all();
  }

  // Jobs submitted so far.
  int submitted() const {
    std::lock_guard lock(mu_);
    return static_cast<int>(next_);
  }

  // Jobs not started are dropped; their exchanges close unanswered.
  void stop() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
    threads_.clear();
    jobs_.clear();
  }

 private:
  struct Job {
    int rank;
    Clock::time_point not_before;
    std::uint64_t order;
    std::function<void()> run;
  };

  void loop() {
    std::unique_lock lock(mu_);
    while (!stopping_) {
      const auto now = Clock::now();
      auto best = jobs_.end();
      std::optional<Clock::time_point> soonest;
      for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
        if (it->not_before > now) {
          soonest = soonest ? std::min(*soonest, it->not_before) : it->not_before;
        } else if (best == jobs_.end() || std::tie(it->rank, it->order) < std::tie(best->rank, best->order)) {
          best = it;
        }
      }
      if (best == jobs_.end()) {
        if (soonest) cv_.wait_until(lock, *soonest);
        else cv_.wait(lock);
        continue;
      }
      auto run = std::move(best->run);
      jobs_.erase(best);
      lock.unlock();
      run();
      lock.lock();
    }
  }

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Job> jobs_;
  std::uint64_t next_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

struct Service::Impl {
  using Reply = std::variant<Json, Failure>;
  // Given the answer once it is known: at once, or after a password check on
  // the hashing threads.
  using Done = std::function<void(Reply)>;
  using Handler = std::function<void(const http::Request&, const Json&, Done)>;

  Options options;
  std::unique_ptr<sqlite3, DbClose> db;
  // Held for the short steps that touch the database and the limits; never
  // while a password is hashed.
  mutable std::mutex mu;
  std::unique_ptr<http::Server> server;
  std::thread io_thread;
  int port = 0;
  std::function<void(const Mail&)> sink;
  std::atomic<int> refreshes{0};
  // Stand-in Google sign-in: code -> challenge.
  std::map<std::string, std::string> pkce_codes;
  std::map<std::pair<std::string, std::string>, Handler> routes;  // (method, path)
  unsigned char code_key[crypto_generichash_KEYBYTES]{};
  // Checked for an address without an account, so both take as long.
  std::string decoy_hash;
  std::unique_ptr<Limiter> mails;
  std::unique_ptr<PasswordTurns> turns;
  std::unique_ptr<HashPool> hashing;

  // Requests are answered on worker threads, so the server's own thread
  // stays free to read; the hashing has threads of its own.
  std::mutex work_mu;
  std::condition_variable work_cv;
  std::deque<std::function<void()>> work;
  std::vector<std::thread> workers;
  bool stopping = false;

  void exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db.get(), sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string text = err ? err : "sqlite error";
      sqlite3_free(err);
      throw std::runtime_error(text);
    }
  }

  void open() {
    sqlite3* raw = nullptr;
    if (sqlite3_open(options.database.c_str(), &raw) != SQLITE_OK) {
      std::string text = raw ? sqlite3_errmsg(raw) : "out of memory";
      sqlite3_close(raw);
      throw std::runtime_error("cannot open " + options.database + ": " + text);
    }
    db.reset(raw);
    exec("PRAGMA foreign_keys = ON;"
         "CREATE TABLE IF NOT EXISTS users (id TEXT PRIMARY KEY, email TEXT UNIQUE NOT NULL, password_hash TEXT,"
         "  metadata TEXT NOT NULL DEFAULT '{}', confirmed INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL);"
         "CREATE TABLE IF NOT EXISTS sessions (id INTEGER PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id)"
         "  ON DELETE CASCADE, access_hash TEXT UNIQUE NOT NULL, access_expires INTEGER NOT NULL,"
         "  refresh_hash TEXT UNIQUE NOT NULL, refresh_used INTEGER NOT NULL DEFAULT 0, revoked INTEGER NOT NULL DEFAULT 0);"
         "CREATE TABLE IF NOT EXISTS codes (user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
         "  kind TEXT NOT NULL, code_hash TEXT NOT NULL, expires INTEGER NOT NULL, tries INTEGER NOT NULL DEFAULT 0,"
         "  PRIMARY KEY (user_id, kind));");
  }

  std::optional<User> user_by(const char* column, const std::string& value) {
    std::string sql = std::string("SELECT id, email, metadata, confirmed, password_hash FROM users WHERE ") + column + " = ?";
    Query q(db.get(), sql.c_str());
    q.bind(value);
    if (!q.step()) return std::nullopt;
    return User{q.text(0), q.text(1), q.text(2), q.integer(3) != 0, q.text(4)};
  }

  Json user_json(const User& u) {
    Json meta = Json::parse(u.metadata, nullptr, false);
    if (meta.is_discarded()) meta = Json::object();
    return Json{{"id", u.id}, {"aud", "authenticated"}, {"role", "authenticated"}, {"email", u.email},
                {"email_confirmed_at", u.confirmed ? Json("confirmed") : Json(nullptr)}, {"user_metadata", meta}};
  }

  std::string code_hash(const std::string& code) { return keyed_hash(code, code_key, sizeof code_key); }

  // Each kind of code has its own share of mail: a sign-up's mails say
  // nothing about what a password reset of the address may get.
  static std::string mail_key(const std::string& kind, const std::string& email) { return kind + " " + email; }

  // Sends a new code, unless the address has had its share of mail lately.
  std::optional<Failure> send_mail(const User& u, const std::string& kind) {
    if (mails->exhausted(mail_key(kind, u.email))) return too_many_mails();
    mails->note(mail_key(kind, u.email));
    std::string code = random_code();
    Query q(db.get(),
            "INSERT INTO codes (user_id, kind, code_hash, expires, tries) VALUES (?, ?, ?, ?, 0) "
            "ON CONFLICT (user_id, kind) DO UPDATE SET code_hash = excluded.code_hash, expires = excluded.expires, tries = 0");
    q.bind(u.id).bind(kind).bind(code_hash(code)).bind(now_seconds() + options.code_lifetime);
    q.step();
    std::cerr << "[sign-in service] e-mail to " << u.email << ": your " << (kind == "signup" ? "sign-up" : "password reset")
              << " code is " << code << std::endl;
    if (sink) sink(Mail{u.email, kind, code});
    return std::nullopt;
  }

  // The code is spent on success, and after too many wrong tries.
  bool check_code(const User& u, const std::string& kind, const std::string& code) {
    Query q(db.get(), "SELECT code_hash, expires, tries FROM codes WHERE user_id = ? AND kind = ?");
    q.bind(u.id).bind(kind);
    if (!q.step()) return false;
    std::string hash = q.text(0);
    std::int64_t expires = q.integer(1), tries = q.integer(2);
    if (expires <= now_seconds() || tries >= options.max_code_tries) return false;
    const std::string given = code_hash(code);
    if (hash.size() == given.size() && sodium_memcmp(hash.data(), given.data(), hash.size()) == 0) {
      Query d(db.get(), "DELETE FROM codes WHERE user_id = ? AND kind = ?");
      d.bind(u.id).bind(kind);
      d.step();
      return true;
    }
    Query t(db.get(), "UPDATE codes SET tries = tries + 1 WHERE user_id = ? AND kind = ?");
    t.bind(u.id).bind(kind);
    t.step();
    return false;
  }

  Json new_session(const User& u) {
    std::string access = random_hex(32), refresh = random_hex(32);
    std::int64_t expires = now_seconds() + options.token_lifetime;
    Query q(db.get(), "INSERT INTO sessions (user_id, access_hash, access_expires, refresh_hash) VALUES (?, ?, ?, ?)");
    q.bind(u.id).bind(token_hash(access)).bind(expires).bind(token_hash(refresh));
    q.step();
    return Json{{"access_token", access}, {"token_type", "bearer"}, {"expires_in", options.token_lifetime},
                {"expires_at", expires}, {"refresh_token", refresh}, {"user", user_json(u)}};
  }

  // Ends every session of the account but `keep` (0: all of them).
  void revoke_sessions(const std::string& user_id, std::int64_t keep) {
    Query q(db.get(), "UPDATE sessions SET revoked = 1 WHERE user_id = ? AND id <> ?");
    q.bind(user_id).bind(keep);
    q.step();
  }

  std::optional<std::pair<std::int64_t, User>> bearer_user(const http::Request& req) {
    const std::string* h = req.header("authorization");
    if (!h || !h->starts_with("Bearer ")) return std::nullopt;
    Query q(db.get(), "SELECT id, user_id FROM sessions WHERE access_hash = ? AND revoked = 0 AND access_expires > ?");
    q.bind(token_hash(h->substr(7))).bind(now_seconds());
    if (!q.step()) return std::nullopt;
    auto session = q.integer(0);
    auto u = user_by("id", q.text(1));
    if (!u) return std::nullopt;
    return std::make_pair(session, *u);
  }

  // ----- endpoints: each returns the reply body or a Failure -------------

  void signup(const Json& b, Done done) {
    std::string email = lower_trimmed(text_field(b, "email"));
    std::string password = text_field(b, "password");
    if (!plausible_email(email)) return done(fail(400, "email_address_invalid", "Unable to validate email address: invalid format"));
    if (!strong_enough(password)) return done(fail(422, "weak_password", "Password should be at least 8 characters and contain a letter and a digit."));
    Json meta = b.contains("data") && b["data"].is_object() ? b["data"] : Json::object();
    if (auto known = signup_known(email)) return done(*known);
    if (mails->exhausted(mail_key("signup", email))) return done(too_many_mails());
    hash_then(turns->failures(email), Clock::now(), std::move(done), [=, this]() -> Reply {
      auto hash = hash_password(password);
      if (!hash) return fail(500, "unexpected_failure", "out of memory");
      std::lock_guard lock(mu);
      // The same address may have signed up while this password was hashed.
      if (auto known = signup_known(email)) return *known;
      Query q(db.get(), "INSERT INTO users (id, email, password_hash, metadata, confirmed, created_at) VALUES (?, ?, ?, ?, 0, ?)");
      q.bind(random_uuid()).bind(email).bind(*hash).bind(meta.dump()).bind(now_seconds());
      q.step();
      auto u = user_by("email", email);
      if (auto refused = send_mail(*u, "signup")) return *refused;
      return user_json(*u);
    });
  }

  // The answer to a sign-up for an address that has an account already.
  std::optional<Reply> signup_known(const std::string& email) {
    auto existing = user_by("email", email);
    if (!existing) return std::nullopt;
    if (existing->confirmed) return fail(422, "user_already_exists", "User already registered");
    // Signing up again before confirming sends a new code and nothing
    // else: whoever knows an address must not replace its password.
    if (auto refused = send_mail(*existing, "signup")) return *refused;
    return user_json(*existing);
  }

  Reply verify(const Json& b) {
    std::string type = text_field(b, "type");
    std::string kind = type == "email" || type == "signup" ? "signup" : type == "recovery" ? "recovery" : "";
    if (kind.empty()) return fail(400, "validation_failed", "Verify requires a verification type");
    const std::string email = lower_trimmed(text_field(b, "email"));
    const std::string token = text_field(b, "token");
    // Guesses at codes are bounded by the tries of each code and the mails
    // that bring new ones, not per address: the owner's fresh code always
    // gets its tries.
    auto u = user_by("email", email);
    if (!u || !check_code(*u, kind, token)) return fail(403, "otp_expired", "Token has expired or is invalid");
    if (!u->confirmed) {
      Query q(db.get(), "UPDATE users SET confirmed = 1 WHERE id = ?");
      q.bind(u->id);
      q.step();
      u->confirmed = true;
    }
    return new_session(*u);
  }

  // Runs `work` on a hashing thread once `not_before` has come, then hands
  // its answer on; a failure of `work` is answered as any other.
  void hash_then(int rank, Clock::time_point not_before, Done done, std::function<Reply()> work) {
    hashing->submit(rank, not_before, [this, done = std::move(done), work = std::move(work)] { guarded(done, work); });
  }

  void password_grant(const Json& b, Done done) {
    const std::string email = lower_trimmed(text_field(b, "email"));
    const std::string password = text_field(b, "password");
    auto u = user_by("email", email);
    auto turn = turns->book(email);
    if (!turn) return done(too_many_attempts());
    // An address without an account costs the same hash check as a wrong
    // password, and gets the same reply.
    const bool known = u && !u->password_hash.empty();
    std::string hash = known ? u->password_hash : decoy_hash;
    hash_then(turns->failures(email), *turn, std::move(done), [=, this]() -> Reply {
      const bool matches = crypto_pwhash_str_verify(hash.c_str(), password.c_str(), password.size()) == 0;
      std::lock_guard lock(mu);
      turns->settle(email, !(known && matches));
      // The account may have gone while its password was checked.
      auto now = known && matches ? user_by("id", u->id) : std::nullopt;
      if (!now) return fail(400, "invalid_credentials", "Invalid login credentials");
      if (!now->confirmed) return fail(400, "email_not_confirmed", "Email not confirmed");
      return new_session(*now);
    });
  }

  Reply refresh_grant(const Json& b) {
    ++refreshes;
    Query q(db.get(), "SELECT id, user_id, refresh_used, revoked FROM sessions WHERE refresh_hash = ?");
    q.bind(token_hash(text_field(b, "refresh_token")));
    if (!q.step()) return fail(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
    if (q.integer(2) != 0) {
      // A used token coming back means it was copied: whoever holds the
      // tokens issued from it may be the copier, so every session ends.
      revoke_sessions(q.text(1), 0);
      return fail(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
    }
    if (q.integer(3) != 0) return fail(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
    auto session = q.integer(0);
    auto u = user_by("id", q.text(1));
    if (!u) return fail(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
    Query used(db.get(), "UPDATE sessions SET refresh_used = 1, revoked = 1 WHERE id = ?");
    used.bind(session);
    used.step();
    return new_session(*u);
  }

  Reply pkce_grant(const Json& b) {
    auto it = pkce_codes.find(text_field(b, "auth_code"));
    if (it == pkce_codes.end()) return fail(404, "flow_state_not_found", "invalid flow state, no valid flow state found");
    std::string challenge = it->second;
    pkce_codes.erase(it);
    std::string verifier = text_field(b, "code_verifier");
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
    char encoded[64];
    sodium_bin2base64(encoded, sizeof encoded, digest, sizeof digest, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    if (challenge != encoded) return fail(400, "bad_code_verifier", "code challenge does not match previously saved code verifier");
    const std::string email = "google.trader@example.com";
    auto u = user_by("email", email);
    if (!u) {
      Query q(db.get(), "INSERT INTO users (id, email, metadata, confirmed, created_at) VALUES (?, ?, ?, 1, ?)");
      q.bind(random_uuid()).bind(email).bind(std::string(R"({"name":"Google Trader"})")).bind(now_seconds());
      q.step();
      u = user_by("email", email);
    }
    return new_session(*u);
  }

  void set_password(const http::Request& req, const Json& b, Done done) {
    auto who = bearer_user(req);
    if (!who) return done(fail(401, "bad_jwt", "invalid JWT: unable to parse or verify signature"));
    std::string password = text_field(b, "password");
    if (!strong_enough(password)) return done(fail(422, "weak_password", "Password should be at least 8 characters and contain a letter and a digit."));
    auto [session, user] = *who;
    hash_then(turns->failures(user.email), Clock::now(), std::move(done), [=, this]() -> Reply {
      if (crypto_pwhash_str_verify(user.password_hash.c_str(), password.c_str(), password.size()) == 0)
        return fail(422, "same_password", "New password should be different from the old password.");
      auto hash = hash_password(password);
      if (!hash) return fail(500, "unexpected_failure", "out of memory");
      std::lock_guard lock(mu);
      Query q(db.get(), "UPDATE users SET password_hash = ? WHERE id = ?");
      q.bind(*hash).bind(user.id);
      q.step();
      // A new password is how an account is taken back: the sessions of
      // whoever knew the old one end here; the one that set it goes on.
      revoke_sessions(user.id, session);
      return user_json(user);
    });
  }

  Reply resend(const Json& b) {
    const std::string email = lower_trimmed(text_field(b, "email"));
    auto u = user_by("email", email);
    if (u && !u->confirmed) {
      if (auto refused = send_mail(*u, "signup")) return *refused;
    }
    return Json::object();
  }

  Reply recover(const Json& b) {
    // The same reply whether or not the address has an account.
    const std::string email = lower_trimmed(text_field(b, "email"));
    if (mails->exhausted(mail_key("recovery", email))) return too_many_mails();
    auto u = user_by("email", email);
    if (u && u->confirmed) {
      if (auto refused = send_mail(*u, "recovery")) return *refused;
    } else {
      mails->note(mail_key("recovery", email));
    }
    return Json::object();
  }

  void add_routes() {
    using Answer = std::function<Reply(const http::Request&, const Json&)>;
    auto post_later = [this](const char* path, Handler h) { routes[{"POST", path}] = std::move(h); };
    auto post = [&](const char* path, Answer a) {
      post_later(path, [a = std::move(a)](const http::Request& req, const Json& b, Done done) { done(a(req, b)); });
    };
    post_later("/auth/v1/signup", [this](auto&, const Json& b, Done done) { signup(b, std::move(done)); });
    post("/auth/v1/verify", [this](auto&, const Json& b) { return verify(b); });
    post_later("/auth/v1/token", [this](const http::Request& req, const Json& b, Done done) {
      std::string grant = query_param(req.query, "grant_type");
      if (grant == "password") return password_grant(b, std::move(done));
      if (grant == "refresh_token") return done(refresh_grant(b));
      if (grant == "pkce" && options.google) return done(pkce_grant(b));
      done(fail(400, "validation_failed", "unsupported_grant_type"));
    });
    post("/auth/v1/resend", [this](auto&, const Json& b) { return resend(b); });
    post("/auth/v1/recover", [this](auto&, const Json& b) { return recover(b); });
    routes[{"PUT", "/auth/v1/user"}] = [this](const http::Request& req, const Json& b, Done done) {
      set_password(req, b, std::move(done));
    };
    post("/auth/v1/logout", [this](const http::Request& req, const Json&) -> Reply {
      auto who = bearer_user(req);
      if (!who) return fail(401, "bad_jwt", "invalid JWT");
      Query q(db.get(), "UPDATE sessions SET revoked = 1 WHERE id = ?");
      q.bind(who->first);
      q.step();
      return Json::object();
    });
    post("/functions/v1/delete-account", [this](const http::Request& req, const Json&) -> Reply {
      auto who = bearer_user(req);
      if (!who) return fail(401, "bad_jwt", "invalid JWT");
      Query q(db.get(), "DELETE FROM users WHERE id = ?");
      q.bind(who->second.id);
      q.step();
      return Json{{"deleted", true}};
    });
    post("/functions/v1/accept-terms", [this](const http::Request& req, const Json&) -> Reply {
      if (!bearer_user(req)) return fail(401, "bad_jwt", "invalid JWT");
      return Json{{"ok", true}};
    });
  }

  static http::Response json_response(int status, const Json& body) {
    http::Response r;
    r.status = status;
    r.headers.emplace_back("Content-Type", "application/json");
    r.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    return r;
  }

  // A page elsewhere that renames itself to this address (DNS rebinding)
  // still sends its own host name: only this service's address is served.
  bool own_host(const http::Request& req) const {
    const std::string* host = req.header("host");
    const std::string suffix = ":" + std::to_string(port);
    return host && (*host == "127.0.0.1" + suffix || *host == "localhost" + suffix);
  }

  // On the I/O thread, with a request's head alone: everything that can be
  // judged before a byte of its body is taken in. A request refused here
  // costs nothing of the bodies' shared budget, so callers without the key
  // cannot crowd out the sign-ins of those with it.
  http::HeadVerdict admit(const http::Request& head) const {
    auto refuse = [](int status, const Json& body) { return http::HeadVerdict::refuse(json_response(status, body)); };
    if (!own_host(head)) return refuse(403, fail(403, "bad_host", "Unknown host").body);
    if (head.method == "GET" && (head.path == "/auth/v1/settings" || head.path == "/auth/v1/authorize"))
      return http::HeadVerdict::read(0);
    if (!routes.count({head.method, head.path})) return refuse(404, fail(404, "not_found", "Not found").body);
    const std::string* key = head.header("apikey");
    if (!key || *key != options.api_key) return refuse(401, Json{{"message", "Invalid API key"}});
    return http::HeadVerdict::read(kMaxRequestBody);
  }

  // The head has passed admit(). What comes before the routes is answered at
  // once; a route answers through its `Done`, which a password check calls
  // from a hashing thread.
  void answer(const std::shared_ptr<http::Exchange>& exchange) {
    const http::Request& req = exchange->request();
    if (req.method == "GET" && req.path == "/auth/v1/settings") {
      return exchange->respond(json_response(200, Json{{"external", {{"email", true}, {"google", options.google}}}, {"disable_signup", false}}));
    }
    // The stand-in Google: the trader "agrees" at once and the browser goes
    // straight back with a code bound to the challenge.
    if (req.method == "GET" && req.path == "/auth/v1/authorize") {
      std::string redirect = query_param(req.query, "redirect_to");
      if (!options.google || query_param(req.query, "provider") != "google" || !redirect.starts_with("http://127.0.0.1:"))
        return exchange->respond(json_response(400, fail(400, "validation_failed", "Unsupported provider").body));
      std::string code = random_hex(16);
      {
        std::lock_guard lock(mu);
        pkce_codes[code] = query_param(req.query, "code_challenge");
      }
      http::Response r;
      r.status = 302;
      r.headers.emplace_back("Location", redirect + "?code=" + code);
      return exchange->respond(std::move(r));
    }
    auto route = routes.find({req.method, req.path});
    if (route == routes.end()) return exchange->respond(json_response(404, fail(404, "not_found", "Not found").body));
    Json body = Json::parse(req.body, nullptr, false);
    if (!body.is_object()) body = Json::object();
    const std::string what = req.method + " " + req.path;
    Done done = [exchange](Reply out) {
      if (out.index() == 0) return exchange->respond(json_response(200, std::get<0>(out)));
      exchange->respond(json_response(std::get<1>(out).status, std::get<1>(out).body));
    };
    guarded(done, [&]() -> std::optional<Reply> {
      std::lock_guard lock(mu);
      route->second(req, body, done);
      return std::nullopt;
    }, what);
  }

  // Runs a step of a request; what it throws is answered here.
  template <class Step>
  void guarded(const Done& done, Step&& step, const std::string& what = "password check") {
    std::optional<Reply> out;
    try {
      out = step();
    } catch (const BadField& bad) {
      out = fail(400, "validation_failed", bad.key + " must be a string");
    } catch (const std::exception& e) {
      // The details are for whoever runs the service, not for the caller.
      std::cerr << "[sign-in service] " << what << " failed: " << e.what() << std::endl;
      out = fail(500, "unexpected_failure", "Unexpected failure");
    }
    if (out) done(std::move(*out));
  }

  void work_loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(work_mu);
        work_cv.wait(lock, [this] { return stopping || !work.empty(); });
        if (work.empty()) return;
        job = std::move(work.front());
        work.pop_front();
      }
      job();
    }
  }

  void serve(std::shared_ptr<http::Exchange> exchange) {
    {
      std::lock_guard lock(work_mu);
      work.push_back([this, exchange] { answer(exchange); });
    }
    work_cv.notify_one();
  }
};

Service::Service(Options options) : impl_(std::make_unique<Impl>()) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
  impl_->options = std::move(options);
  crypto_generichash_keygen(impl_->code_key);
  auto decoy = hash_password(random_hex(16));
  if (!decoy) throw std::runtime_error("out of memory");
  impl_->decoy_hash = *decoy;
  impl_->mails = std::make_unique<Limiter>(impl_->options.max_mails, std::chrono::seconds(impl_->options.mail_window));
  impl_->turns = std::make_unique<PasswordTurns>(impl_->options);
  impl_->open();
  impl_->add_routes();
}

Service::~Service() { stop(); }

void Service::start() {
  auto* impl = impl_.get();
  impl->server = std::make_unique<http::Server>([impl](std::shared_ptr<http::Exchange> e) { impl->serve(std::move(e)); },
                                                [impl](const http::Request& head) { return impl->admit(head); });
  impl->port = impl->server->bind(impl->options.port);
  if (impl->port <= 0) throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(impl->options.port));
  for (int i = 0; i < 4; ++i) impl->workers.emplace_back([impl] { impl->work_loop(); });
  // Half the processors, two at least: enough that one check never waits for
  // another's, few enough that hashing cannot starve the machine.
  int hashers = impl->options.hash_threads;
  if (hashers <= 0) hashers = std::clamp(static_cast<int>(std::thread::hardware_concurrency()) / 2, 2, 4);
  impl->hashing = std::make_unique<HashPool>(hashers);
  impl->io_thread = std::thread([impl] { impl->server->run(); });
}

void Service::stop() {
  if (!impl_ || !impl_->io_thread.joinable()) return;
  impl_->server->stop();
  impl_->io_thread.join();
  {
    std::lock_guard lock(impl_->work_mu);
    impl_->stopping = true;
  }
  impl_->work_cv.notify_all();
  for (auto& w : impl_->workers) w.join();
  impl_->workers.clear();
  impl_->hashing->stop();
}

int Service::port() const { return impl_->port; }
std::string Service::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }
void Service::on_mail(std::function<void(const Mail&)> sink) {
  std::lock_guard lock(impl_->mu);
  impl_->sink = std::move(sink);
}
void Service::set_token_lifetime(long seconds) {
  std::lock_guard lock(impl_->mu);
  impl_->options.token_lifetime = seconds;
}
int Service::refresh_requests() const { return impl_->refreshes.load(); }
std::string Service::password_hash(const std::string& email) const {
  std::lock_guard lock(impl_->mu);
  auto u = impl_->user_by("email", lower_trimmed(email));
  return u ? u->password_hash : "";
}
int Service::password_hashings() const { return impl_->hashing ? impl_->hashing->submitted() : 0; }
void Service::expire_codes() {
  std::lock_guard lock(impl_->mu);
  impl_->exec("UPDATE codes SET expires = 0");
}

}  // namespace vantorell::auth_service
