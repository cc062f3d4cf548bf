// The local sign-in service's own rules: codes that are wrong, expired or
// tried too often; passwords kept only as Argon2id hashes; the key required;
// and what it keeps to when a caller attacks it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "support/auth_support.h"

using namespace vantorell;
using namespace vantorell::testing;

namespace {

struct Client {
  httplib::Client http;
  explicit Client(const std::string& url) : http(url) { http.set_read_timeout(5, 0); }
  std::pair<int, Json> post(const std::string& path, const Json& body, const std::string& key = kTestAuthKey,
                            httplib::Headers headers = {}) {
    headers.emplace("apikey", key);
    auto r = http.Post(path, headers, body.dump(), "application/json");
    if (!r) return {0, nullptr};
    return {r->status, Json::parse(r->body, nullptr, false)};
  }
  std::pair<int, Json> with_bearer(const std::string& path, const std::string& token, const Json& body = Json::object()) {
    return post(path, body, kTestAuthKey, {{"Authorization", "Bearer " + token}});
  }
};

const Json kPassword = "Sunrise42!";

// Signs up and confirms an address; replies the first session.
Json confirmed_account(AuthFixture& f, Client& c, const std::string& email) {
  EXPECT_EQ(c.post("/auth/v1/signup", {{"email", email}, {"password", kPassword}}).first, 200);
  auto session = c.post("/auth/v1/verify", {{"type", "email"}, {"email", email}, {"token", f.code_for(email)}});
  EXPECT_EQ(session.first, 200) << session.second;
  return session.second;
}

Json sign_in(Client& c, const std::string& email, const Json& password = kPassword) {
  return c.post("/auth/v1/token?grant_type=password", {{"email", email}, {"password", password}}).second;
}

// Whether a session's access token is still accepted.
bool accepted(Client& c, const Json& session) {
  return c.with_bearer("/functions/v1/accept-terms", session["access_token"]).first == 200;
}

std::string other_code(const std::string& code) { return code == "000000" ? "000001" : "000000"; }

}  // namespace

TEST(LocalAuthService, CodesAreSpentByUseExpiryOrTooManyTries) {
  AuthFixture f;
  Client c(f.service().url());
  Json signup = {{"email", "codes@example.com"}, {"password", "Sunrise42!"}, {"data", {{"full_name", "C"}}}};
  ASSERT_EQ(c.post("/auth/v1/signup", signup).first, 200);
  std::string code = f.code_for("codes@example.com");
  ASSERT_EQ(code.size(), 6u);
  auto verify = [&](const std::string& token) {
    return c.post("/auth/v1/verify", {{"type", "email"}, {"email", "codes@example.com"}, {"token", token}});
  };
  // Four wrong tries leave the code usable; it signs in once only.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(verify(other_code(code)).second["error_code"], "otp_expired");
  auto ok = verify(code);
  EXPECT_EQ(ok.first, 200);
  EXPECT_TRUE(ok.second.contains("access_token"));
  EXPECT_EQ(verify(code).first, 403);

  // Five wrong tries spend the code.
  ASSERT_EQ(c.post("/auth/v1/recover", {{"email", "codes@example.com"}}).first, 200);
  code = f.code_for("codes@example.com", "recovery");
  auto recover = [&](const std::string& token) {
    return c.post("/auth/v1/verify", {{"type", "recovery"}, {"email", "codes@example.com"}, {"token", token}}).first;
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(recover(other_code(code)), 403);
  EXPECT_EQ(recover(code), 403);

  // An expired code is refused.
  c.post("/auth/v1/recover", {{"email", "codes@example.com"}});
  code = f.code_for("codes@example.com", "recovery");
  f.service().expire_codes();
  EXPECT_EQ(recover(code), 403);
}

TEST(LocalAuthService, PasswordsAreHashedAndTheKeyIsRequired) {
  AuthFixture f;
  Client c(f.service().url());
  Json signup = {{"email", "hash@example.com"}, {"password", "Sunrise42!"}, {"data", Json::object()}};
  EXPECT_EQ(c.post("/auth/v1/signup", signup, "wrong-key").first, 401);
  EXPECT_EQ(c.post("/auth/v1/signup", signup).first, 200);
  std::string hash = f.service().password_hash("hash@example.com");
  EXPECT_TRUE(hash.starts_with("$argon2id$")) << hash;
  EXPECT_EQ(hash.find("Sunrise42!"), std::string::npos);
  // Weak passwords and malformed addresses are refused with the service's codes.
  EXPECT_EQ(c.post("/auth/v1/signup", {{"email", "w@example.com"}, {"password", "short1"}}).second["error_code"], "weak_password");
  EXPECT_EQ(c.post("/auth/v1/signup", {{"email", "not-an-address"}, {"password", "Sunrise42!"}}).second["error_code"],
            "email_address_invalid");
  EXPECT_TRUE(f.service().url().starts_with("http://127.0.0.1:"));
}

TEST(LocalAuthService, RefreshTokensRotate) {
  AuthFixture f;
  auto t = f.app();
  f.sign_up(*t, "rotate@example.com");
  Client c(f.service().url());
  auto signed_in = c.post("/auth/v1/token?grant_type=password", {{"email", "rotate@example.com"}, {"password", "Sunrise42!"}});
  std::string refresh = signed_in.second["refresh_token"];
  auto next = c.post("/auth/v1/token?grant_type=refresh_token", {{"refresh_token", refresh}});
  EXPECT_EQ(next.first, 200);
  EXPECT_NE(next.second["refresh_token"], refresh);
  EXPECT_EQ(c.post("/auth/v1/token?grant_type=refresh_token", {{"refresh_token", refresh}}).second["error_code"],
            "refresh_token_already_used");
}

TEST(LocalAuthService, FieldsOfTheWrongTypeAreTheCallersFault) {
  AuthFixture f;
  Client c(f.service().url());
  const Json wrong = {{"email", 5}, {"password", Json::array()}, {"type", "email"}, {"token", 7}, {"refresh_token", 1}};
  for (const char* path : {"/auth/v1/signup", "/auth/v1/token?grant_type=password", "/auth/v1/token?grant_type=refresh_token",
                           "/auth/v1/verify", "/auth/v1/resend", "/auth/v1/recover"}) {
    SCOPED_TRACE(path);
    auto [status, body] = c.post(path, wrong);
    EXPECT_EQ(status, 400);
    EXPECT_EQ(body["code"], 400);
    EXPECT_EQ(body["error_code"], "validation_failed");
    EXPECT_TRUE(body["msg"].get<std::string>().ends_with(" must be a string")) << body;
  }
}

TEST(LocalAuthService, HalfOpenConnectionsDoNotStopItAnswering) {
  AuthFixture f;
  const int port = f.service().port();
  std::vector<int> held;
  for (int i = 0; i < 300; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Every third one sends half a request, the rest nothing at all.
    if (i % 3 == 0) {
      const std::string half = "POST /auth/v1/recover HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                               "\r\nContent-Length: 100\r\n\r\n{";
      (void)!write(fd, half.data(), half.size());
    }
    held.push_back(fd);
  }
  Client c(f.service().url());
  for (int i = 0; i < 5; ++i) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(c.post("/auth/v1/recover", {{"email", "nobody" + std::to_string(i) + "@example.com"}}).first, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  }
  for (int fd : held) close(fd);
}

TEST(LocalAuthService, OnlyRequestsAddressedToItsOwnLoopbackAddressAreServed) {
  AuthFixture f;
  Client c(f.service().url());
  const std::string port = std::to_string(f.service().port());
  const Json body = {{"email", "host@example.com"}};
  for (const std::string& host : {"evil.example:" + port, std::string("evil.example"), std::string("127.0.0.1:1"),
                                  "127.0.0.1." + port}) {
    SCOPED_TRACE(host);
    auto [status, reply] = c.post("/auth/v1/recover", body, kTestAuthKey, {{"Host", host}});
    EXPECT_EQ(status, 403);
    EXPECT_EQ(reply["error_code"], "bad_host");
  }
  for (const std::string& host : {"127.0.0.1:" + port, "localhost:" + port})
    EXPECT_EQ(c.post("/auth/v1/recover", body, kTestAuthKey, {{"Host", host}}).first, 200) << host;
}

TEST(LocalAuthService, GuessesAreLimitedPerAddressAndNewCodesDoNotResetTheCount) {
  AuthFixture f;
  Client c(f.service().url());
  const std::string email = "guess@example.com";
  ASSERT_EQ(c.post("/auth/v1/signup", {{"email", email}, {"password", kPassword}}).first, 200);
  std::string code = f.code_for(email);
  auto verify = [&](const std::string& token) {
    return c.post("/auth/v1/verify", {{"type", "email"}, {"email", email}, {"token", token}});
  };
  const int limit = auth_service::Options{}.max_failed_attempts;
  // Wrong codes up to the limit, with a fresh code after every three.
  for (int i = 0; i < limit; ++i) {
    if (i % 3 == 2) {
      ASSERT_EQ(c.post("/auth/v1/resend", {{"type", "signup"}, {"email", email}}).first, 200);
      code = f.code_for(email);
    }
    EXPECT_EQ(verify(other_code(code)).first, 403) << i;
  }
  // From now on even the right code is answered with the rate limit.
  auto limited = verify(code);
  EXPECT_EQ(limited.first, 429);
  EXPECT_EQ(limited.second, Json::parse(R"({"code":429,"error_code":"over_request_rate_limit","msg":"Request rate limit reached"})"));

  // Passwords: the same count, also for an address without an account.
  for (const std::string& who : {std::string("guess2@example.com"), std::string("nobody@example.com")}) {
    if (who == "guess2@example.com") confirmed_account(f, c, who);
    for (int i = 0; i < limit; ++i) EXPECT_EQ(sign_in(c, who, "Wrong-guess1")["error_code"], "invalid_credentials") << who;
    EXPECT_EQ(sign_in(c, who)["error_code"], "over_request_rate_limit") << who;
  }
  // Mail: a new code is sent a few times, not without end.
  int sent = 0;
  for (; sent < 20; ++sent) {
    auto r = c.post("/auth/v1/recover", {{"email", "guess2@example.com"}});
    if (r.first != 200) {
      EXPECT_EQ(r.first, 429);
      EXPECT_EQ(r.second["error_code"], "over_email_send_rate_limit");
      break;
    }
  }
  EXPECT_LT(sent, 20);
}

TEST(LocalAuthService, APasswordResetEndsEveryOtherSession) {
  AuthFixture f;
  Client c(f.service().url());
  const std::string email = "reset@example.com";
  Json first = confirmed_account(f, c, email);
  Json second = sign_in(c, email);
  ASSERT_TRUE(accepted(c, first) && accepted(c, second));
  ASSERT_EQ(c.post("/auth/v1/recover", {{"email", email}}).first, 200);
  auto recovery = c.post("/auth/v1/verify", {{"type", "recovery"}, {"email", email}, {"token", f.code_for(email, "recovery")}});
  ASSERT_EQ(recovery.first, 200);
  auto put = c.http.Put("/auth/v1/user", {{"apikey", kTestAuthKey}, {"Authorization", "Bearer " + recovery.second["access_token"].get<std::string>()}},
                        Json{{"password", "Moonrise42!"}}.dump(), "application/json");
  ASSERT_TRUE(put);
  ASSERT_EQ(put->status, 200) << put->body;
  EXPECT_FALSE(accepted(c, first));
  EXPECT_FALSE(accepted(c, second));
  EXPECT_TRUE(accepted(c, recovery.second));
  EXPECT_EQ(c.post("/auth/v1/token?grant_type=refresh_token", {{"refresh_token", first["refresh_token"]}}).first, 400);
}

TEST(LocalAuthService, AReusedRefreshTokenEndsTheSessionsIssuedFromIt) {
  AuthFixture f;
  Client c(f.service().url());
  Json start = confirmed_account(f, c, "reuse@example.com");
  auto next = c.post("/auth/v1/token?grant_type=refresh_token", {{"refresh_token", start["refresh_token"]}});
  ASSERT_EQ(next.first, 200);
  ASSERT_TRUE(accepted(c, next.second));
  EXPECT_EQ(c.post("/auth/v1/token?grant_type=refresh_token", {{"refresh_token", start["refresh_token"]}}).second["error_code"],
            "refresh_token_already_used");
  EXPECT_FALSE(accepted(c, next.second));
  EXPECT_EQ(c.post("/auth/v1/token?grant_type=refresh_token", {{"refresh_token", next.second["refresh_token"]}}).first, 400);
}

TEST(LocalAuthService, SigningUpAgainBeforeConfirmingKeepsThePassword) {
  AuthFixture f;
  Client c(f.service().url());
  const std::string email = "twice@example.com";
  ASSERT_EQ(c.post("/auth/v1/signup", {{"email", email}, {"password", kPassword}}).first, 200);
  const std::string hash = f.service().password_hash(email);
  f.code_for(email);
  ASSERT_EQ(c.post("/auth/v1/signup", {{"email", email}, {"password", "Takeover42!"}}).first, 200);
  EXPECT_EQ(f.service().password_hash(email), hash);
  ASSERT_EQ(c.post("/auth/v1/verify", {{"type", "email"}, {"email", email}, {"token", f.code_for(email)}}).first, 200);
  EXPECT_EQ(sign_in(c, email, "Takeover42!")["error_code"], "invalid_credentials");
  EXPECT_TRUE(sign_in(c, email).contains("access_token"));
}

TEST(LocalAuthService, AnUnknownAddressTakesAsLongAsAWrongPassword) {
  AuthFixture f;
  Client c(f.service().url());
  confirmed_account(f, c, "known@example.com");
  auto timed = [&](const std::string& email, int i) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(sign_in(c, email, "Wrong-guess" + std::to_string(i))["error_code"], "invalid_credentials");
    return std::chrono::steady_clock::now() - started;
  };
  std::vector<std::chrono::steady_clock::duration> known, unknown;
  for (int i = 0; i < 3; ++i) {
    known.push_back(timed("known@example.com", i));
    unknown.push_back(timed("unknown" + std::to_string(i) + "@example.com", i));
  }
  std::sort(known.begin(), known.end());
  std::sort(unknown.begin(), unknown.end());
  // Medians within a factor of two of each other.
  EXPECT_GT(unknown[1] * 2, known[1]);
  EXPECT_GT(known[1] * 2, unknown[1]);
}

TEST(LocalAuthService, ACopyOfItsDatabaseDoesNotGiveTheCodesAway) {
  test_env();
  const fs::path file = test_env().root / "auth-codes.db";
  fs::remove(file);
  auth_service::Options o;
  o.database = file.string();
  o.api_key = kTestAuthKey;
  std::string code;
  {
    auth_service::Service service(o);
    service.on_mail([&](const auth_service::Mail& m) { code = m.code; });
    service.start();
    Client c(service.url());
    ASSERT_EQ(c.post("/auth/v1/signup", {{"email", "copy@example.com"}, {"password", kPassword}}).first, 200);
    service.stop();
  }
  ASSERT_EQ(code.size(), 6u);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT code_hash FROM codes", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  const std::string stored = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  sqlite3_close(db);
  // Hashing every six-digit code without the service's secret finds nothing.
  for (const std::string& guess : {code, std::string("000000")}) {
    unsigned char out[32];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(guess.data()), guess.size(), nullptr, 0);
    char hex[65];
    sodium_bin2hex(hex, sizeof hex, out, sizeof out);
    EXPECT_NE(stored, hex);
  }
  EXPECT_EQ(stored.find(code), std::string::npos);
  fs::remove(file);
}
