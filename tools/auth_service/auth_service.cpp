#include "auth_service.h"

#include <httplib.h>
#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <thread>
#include <map>
#include <variant>

namespace vantorell::auth_service {
namespace {

using Json = nlohmann::ordered_json;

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

// Tokens are kept only as their hashes: a copy of the database signs no one in.
std::string token_hash(const std::string& token) {
  unsigned char out[32];
  crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr, 0);
  char hex[65];
  sodium_bin2hex(hex, sizeof hex, out, sizeof out);
  return hex;
}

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

}  // namespace

struct Service::Impl {
  Options options;
  std::unique_ptr<sqlite3, DbClose> db;
  std::mutex mu;  // one request at a time touches the database
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::function<void(const Mail&)> sink;
  std::atomic<int> refreshes{0};
  // Stand-in Google sign-in: code -> challenge.
  std::map<std::string, std::string> pkce_codes;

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

  void send_mail(const User& u, const std::string& kind) {
    std::string code = random_code();
    Query q(db.get(),
            "INSERT INTO codes (user_id, kind, code_hash, expires, tries) VALUES (?, ?, ?, ?, 0) "
            "ON CONFLICT (user_id, kind) DO UPDATE SET code_hash = excluded.code_hash, expires = excluded.expires, tries = 0");
    q.bind(u.id).bind(kind).bind(token_hash(code)).bind(now_seconds() + options.code_lifetime);
    q.step();
    std::cerr << "[sign-in service] e-mail to " << u.email << ": your " << (kind == "signup" ? "sign-up" : "password reset")
              << " code is " << code << std::endl;
    if (sink) sink(Mail{u.email, kind, code});
  }

  // The code is spent on success, and after too many wrong tries.
  bool check_code(const User& u, const std::string& kind, const std::string& code) {
    Query q(db.get(), "SELECT code_hash, expires, tries FROM codes WHERE user_id = ? AND kind = ?");
    q.bind(u.id).bind(kind);
    if (!q.step()) return false;
    std::string hash = q.text(0);
    std::int64_t expires = q.integer(1), tries = q.integer(2);
    if (expires <= now_seconds() || tries >= options.max_code_tries) return false;
    if (sodium_memcmp(hash.data(), token_hash(code).data(), hash.size()) == 0 && hash.size() == 64) {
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

  std::optional<std::pair<std::int64_t, User>> bearer_user(const httplib::Request& req) {
    std::string h = req.get_header_value("Authorization");
    if (!h.starts_with("Bearer ")) return std::nullopt;
    Query q(db.get(), "SELECT id, user_id FROM sessions WHERE access_hash = ? AND revoked = 0 AND access_expires > ?");
    q.bind(token_hash(h.substr(7))).bind(now_seconds());
    if (!q.step()) return std::nullopt;
    auto session = q.integer(0);
    auto u = user_by("id", q.text(1));
    if (!u) return std::nullopt;
    return std::make_pair(session, *u);
  }

  // ----- endpoints: each returns the reply body or a Failure -------------

  std::variant<Json, Failure> signup(const Json& b) {
    std::string email = lower_trimmed(b.value("email", ""));
    std::string password = b.value("password", "");
    if (!plausible_email(email)) return fail(400, "email_address_invalid", "Unable to validate email address: invalid format");
    if (!strong_enough(password)) return fail(422, "weak_password", "Password should be at least 8 characters and contain a letter and a digit.");
    Json meta = b.contains("data") && b["data"].is_object() ? b["data"] : Json::object();
    auto existing = user_by("email", email);
    if (existing && existing->confirmed) return fail(422, "user_already_exists", "User already registered");
    auto hash = hash_password(password);
    if (!hash) return fail(500, "unexpected_failure", "out of memory");
    std::string id = existing ? existing->id : random_uuid();
    Query q(db.get(),
            "INSERT INTO users (id, email, password_hash, metadata, confirmed, created_at) VALUES (?, ?, ?, ?, 0, ?) "
            "ON CONFLICT (id) DO UPDATE SET password_hash = excluded.password_hash, metadata = excluded.metadata");
    q.bind(id).bind(email).bind(*hash).bind(meta.dump()).bind(now_seconds());
    q.step();
    auto u = user_by("id", id);
    send_mail(*u, "signup");
    return user_json(*u);
  }

  std::variant<Json, Failure> verify(const Json& b) {
    std::string type = b.value("type", "");
    std::string kind = type == "email" || type == "signup" ? "signup" : type == "recovery" ? "recovery" : "";
    if (kind.empty()) return fail(400, "validation_failed", "Verify requires a verification type");
    auto u = user_by("email", lower_trimmed(b.value("email", "")));
    if (!u || !check_code(*u, kind, b.value("token", ""))) return fail(403, "otp_expired", "Token has expired or is invalid");
    if (!u->confirmed) {
      Query q(db.get(), "UPDATE users SET confirmed = 1 WHERE id = ?");
      q.bind(u->id);
      q.step();
      u->confirmed = true;
    }
    return new_session(*u);
  }

  std::variant<Json, Failure> password_grant(const Json& b) {
    auto u = user_by("email", lower_trimmed(b.value("email", "")));
    std::string password = b.value("password", "");
    // The same reply for an unknown address and a wrong password.
    if (!u || u->password_hash.empty() ||
        crypto_pwhash_str_verify(u->password_hash.c_str(), password.c_str(), password.size()) != 0)
      return fail(400, "invalid_credentials", "Invalid login credentials");
    if (!u->confirmed) return fail(400, "email_not_confirmed", "Email not confirmed");
    return new_session(*u);
  }

  std::variant<Json, Failure> refresh_grant(const Json& b) {
    ++refreshes;
    Query q(db.get(), "SELECT id, user_id, refresh_used, revoked FROM sessions WHERE refresh_hash = ?");
    q.bind(token_hash(b.value("refresh_token", "")));
    if (!q.step()) return fail(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
    if (q.integer(2) != 0) return fail(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
    if (q.integer(3) != 0) return fail(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
    auto session = q.integer(0);
    auto u = user_by("id", q.text(1));
    if (!u) return fail(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
    Query used(db.get(), "UPDATE sessions SET refresh_used = 1, revoked = 1 WHERE id = ?");
    used.bind(session);
    used.step();
    return new_session(*u);
  }

  std::variant<Json, Failure> pkce_grant(const Json& b) {
    auto it = pkce_codes.find(b.value("auth_code", ""));
    if (it == pkce_codes.end()) return fail(404, "flow_state_not_found", "invalid flow state, no valid flow state found");
    std::string challenge = it->second;
    pkce_codes.erase(it);
    std::string verifier = b.value("code_verifier", "");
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

  std::variant<Json, Failure> set_password(const httplib::Request& req, const Json& b) {
    auto who = bearer_user(req);
    if (!who) return fail(401, "bad_jwt", "invalid JWT: unable to parse or verify signature");
    std::string password = b.value("password", "");
    if (!strong_enough(password)) return fail(422, "weak_password", "Password should be at least 8 characters and contain a letter and a digit.");
    if (crypto_pwhash_str_verify(who->second.password_hash.c_str(), password.c_str(), password.size()) == 0)
      return fail(422, "same_password", "New password should be different from the old password.");
    auto hash = hash_password(password);
    if (!hash) return fail(500, "unexpected_failure", "out of memory");
    Query q(db.get(), "UPDATE users SET password_hash = ? WHERE id = ?");
    q.bind(*hash).bind(who->second.id);
    q.step();
    return user_json(who->second);
  }

  void route_json(const char* pattern, bool put,
                  std::function<std::variant<Json, Failure>(const httplib::Request&, const Json&)> handler) {
    auto wrapped = [this, handler](const httplib::Request& req, httplib::Response& res) {
      if (req.get_header_value("apikey") != options.api_key) {
        res.status = 401;
        res.set_content(R"({"message":"Invalid API key"})", "application/json");
        return;
      }
      Json body = Json::parse(req.body, nullptr, false);
      if (!body.is_object()) body = Json::object();
      std::lock_guard lock(mu);
      std::variant<Json, Failure> out;
      try {
        out = handler(req, body);
      } catch (const std::exception& e) {
        out = fail(500, "unexpected_failure", e.what());
      }
      if (out.index() == 0) {
        res.status = 200;
        res.set_content(std::get<0>(out).dump(), "application/json");
      } else {
        res.status = std::get<1>(out).status;
        res.set_content(std::get<1>(out).body.dump(), "application/json");
      }
    };
    if (put) server.Put(pattern, wrapped);
    else server.Post(pattern, wrapped);
  }

  void routes() {
    route_json("/auth/v1/signup", false, [this](auto&, const Json& b) { return signup(b); });
    route_json("/auth/v1/verify", false, [this](auto&, const Json& b) { return verify(b); });
    route_json("/auth/v1/token", false, [this](const httplib::Request& req, const Json& b) -> std::variant<Json, Failure> {
      std::string grant = req.get_param_value("grant_type");
      if (grant == "password") return password_grant(b);
      if (grant == "refresh_token") return refresh_grant(b);
      if (grant == "pkce" && options.google) return pkce_grant(b);
      return fail(400, "validation_failed", "unsupported_grant_type");
    });
    route_json("/auth/v1/resend", false, [this](auto&, const Json& b) -> std::variant<Json, Failure> {
      auto u = user_by("email", lower_trimmed(b.value("email", "")));
      if (u && !u->confirmed) send_mail(*u, "signup");
      return Json::object();
    });
    route_json("/auth/v1/recover", false, [this](auto&, const Json& b) -> std::variant<Json, Failure> {
      // The same reply whether or not the address has an account.
      auto u = user_by("email", lower_trimmed(b.value("email", "")));
      if (u && u->confirmed) send_mail(*u, "recovery");
      return Json::object();
    });
    route_json("/auth/v1/user", true, [this](const httplib::Request& req, const Json& b) { return set_password(req, b); });
    route_json("/auth/v1/logout", false, [this](const httplib::Request& req, const Json&) -> std::variant<Json, Failure> {
      auto who = bearer_user(req);
      if (!who) return fail(401, "bad_jwt", "invalid JWT");
      Query q(db.get(), "UPDATE sessions SET revoked = 1 WHERE id = ?");
      q.bind(who->first);
      q.step();
      return Json::object();
    });
    route_json("/functions/v1/delete-account", false, [this](const httplib::Request& req, const Json&) -> std::variant<Json, Failure> {
      auto who = bearer_user(req);
      if (!who) return fail(401, "bad_jwt", "invalid JWT");
      Query q(db.get(), "DELETE FROM users WHERE id = ?");
      q.bind(who->second.id);
      q.step();
      return Json{{"deleted", true}};
    });
    route_json("/functions/v1/accept-terms", false, [this](const httplib::Request& req, const Json&) -> std::variant<Json, Failure> {
      if (!bearer_user(req)) return fail(401, "bad_jwt", "invalid JWT");
      return Json{{"ok", true}};
    });
    server.Get("/auth/v1/settings", [this](const httplib::Request&, httplib::Response& res) {
      Json s = {{"external", {{"email", true}, {"google", options.google}}}, {"disable_signup", false}};
      res.set_content(s.dump(), "application/json");
    });
    // The stand-in Google: the trader "agrees" at once and the browser goes
    // straight back with a code bound to the challenge.
    server.Get("/auth/v1/authorize", [this](const httplib::Request& req, httplib::Response& res) {
      std::string redirect = req.get_param_value("redirect_to");
      if (!options.google || req.get_param_value("provider") != "google" || !redirect.starts_with("http://127.0.0.1:")) {
        res.status = 400;
        return;
      }
      std::lock_guard lock(mu);
      std::string code = random_hex(16);
      pkce_codes[code] = req.get_param_value("code_challenge");
      res.set_redirect(redirect + "?code=" + code);
    });
  }
};

Service::Service(Options options) : impl_(std::make_unique<Impl>()) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
  impl_->options = std::move(options);
  impl_->open();
  impl_->routes();
}

Service::~Service() { stop(); }

void Service::start() {
  auto& s = impl_->server;
  impl_->port = impl_->options.port == 0 ? s.bind_to_any_port("127.0.0.1") : (s.bind_to_port("127.0.0.1", impl_->options.port) ? impl_->options.port : -1);
  if (impl_->port <= 0) throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(impl_->options.port));
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  // A stop() before the loop runs would be lost, so wait for it.
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void Service::stop() {
  if (!impl_ || !impl_->thread.joinable()) return;
  impl_->server.stop();
  impl_->thread.join();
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
void Service::expire_codes() {
  std::lock_guard lock(impl_->mu);
  impl_->exec("UPDATE codes SET expires = 0");
}

}  // namespace vantorell::auth_service
