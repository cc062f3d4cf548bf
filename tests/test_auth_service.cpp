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

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "support/auth_support.h"

using namespace vantorell;
using namespace vantorell::testing;

namespace {

struct Client {
  httplib::Client http;
  // No time limit of its own: a busy machine may take long, and a request
  // that is never answered ends the test at ctest's limit.
  explicit Client(const std::string& url) : http(url) { http.set_read_timeout(3600, 0); }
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

// A service of the test's own, with limits of its own; the codes it mails
// are kept (each mail is sent before its request is answered).
struct OwnService {
  std::mutex mu;
  std::vector<auth_service::Mail> mails;
  auth_service::Service service;

  explicit OwnService(auth_service::Options o) : service(with_key(std::move(o))) {
    service.on_mail([this](const auth_service::Mail& m) {
      std::lock_guard lock(mu);
      mails.push_back(m);
    });
    service.start();
  }
  static auth_service::Options with_key(auth_service::Options o) {
    o.database = ":memory:";
    o.api_key = kTestAuthKey;
    return o;
  }
  std::string url() const { return service.url(); }
  std::string code_for(const std::string& email, const std::string& kind = "signup") {
    std::lock_guard lock(mu);
    for (auto it = mails.rbegin(); it != mails.rend(); ++it)
      if (it->to == email && it->kind == kind) return it->code;
    ADD_FAILURE() << "no " << kind << " mail to " << email;
    return "";
  }
};

// Signs up and confirms an address; replies the first session.
template <class Service>
Json confirmed_account(Service& f, Client& c, const std::string& email) {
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
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(c.post("/auth/v1/recover", {{"email", "nobody" + std::to_string(i) + "@example.com"}}).first, 200);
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

TEST(LocalAuthService, ASpentCodeIsReplacedOnlyByAMailedOneAndMailsAreLimited) {
  OwnService own({});
  Client c(own.url());
  const std::string email = "codes-limited@example.com";
  confirmed_account(own, c, email);
  const int tries = auth_service::Options{}.max_code_tries, mails = auth_service::Options{}.max_mails;
  auto verify = [&](const std::string& token) {
    return c.post("/auth/v1/verify", {{"type", "recovery"}, {"email", email}, {"token", token}}).first;
  };
  // Each mailed code gets its tries and no more; a spent code stays spent.
  int guesses = 0;
  for (int sent = 0;; ++sent) {
    auto r = c.post("/auth/v1/recover", {{"email", email}});
    if (r.first != 200) {
      EXPECT_EQ(r.first, 429);
      EXPECT_EQ(r.second["error_code"], "over_email_send_rate_limit");
      EXPECT_EQ(sent, mails);
      break;
    }
    ASSERT_LE(sent, mails);
    const std::string code = own.code_for(email, "recovery");
    for (int i = 0; i < tries; ++i, ++guesses) EXPECT_EQ(verify(other_code(code)), 403);
    EXPECT_EQ(verify(code), 403) << "a spent code was taken";
  }
  EXPECT_EQ(guesses, mails * tries);
}

TEST(LocalAuthService, WrongGuessesNeverLockTheOwnerOut) {
  auth_service::Options o;
  o.password_wait = std::chrono::milliseconds(1);
  o.max_password_wait = std::chrono::milliseconds(4);
  OwnService own(o);
  Client c(own.url());
  const std::string email = "owner@example.com";
  confirmed_account(own, c, email);
  // Someone else tries many passwords and codes for the owner's address.
  for (int i = 0; i < 25; ++i) EXPECT_EQ(sign_in(c, email, "Wrong-guess" + std::to_string(i))["error_code"], "invalid_credentials");
  ASSERT_EQ(c.post("/auth/v1/recover", {{"email", email}}).first, 200);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(c.post("/auth/v1/verify", {{"type", "recovery"}, {"email", email}, {"token", other_code(own.code_for(email, "recovery"))}}).first, 403);
  // The owner's right password still signs in, and so does a fresh code.
  EXPECT_TRUE(sign_in(c, email).contains("access_token"));
  ASSERT_EQ(c.post("/auth/v1/recover", {{"email", email}}).first, 200);
  auto fresh = c.post("/auth/v1/verify", {{"type", "recovery"}, {"email", email}, {"token", own.code_for(email, "recovery")}});
  EXPECT_EQ(fresh.first, 200) << fresh.second;
}

namespace {

// After two free failures each check waits an hour after the one before;
// a turn more than a minute away is refused.
auth_service::Options an_hour_between_guesses() {
  auth_service::Options o;
  o.free_failures = 2;
  o.password_wait = o.max_password_wait = std::chrono::hours(1);
  o.password_wait_limit = std::chrono::minutes(1);
  return o;
}

}  // namespace

TEST(LocalAuthService, PasswordGuessesForAnAddressWaitTheirTurn) {
  OwnService own(an_hour_between_guesses());
  Client c(own.url());
  confirmed_account(own, c, "guessed@example.com");
  confirmed_account(own, c, "left-alone@example.com");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sign_in(c, "guessed@example.com", "Wrong-guess1")["error_code"], "invalid_credentials") << i;
  // The next turn is an hour away: even the right password is refused now,
  // without a check, and another address is not held up.
  const int hashed = own.service.password_hashings();
  EXPECT_EQ(sign_in(c, "guessed@example.com"), Json::parse(R"({"code":429,"error_code":"over_request_rate_limit","msg":"Request rate limit reached"})"));
  EXPECT_EQ(own.service.password_hashings(), hashed);
  EXPECT_TRUE(sign_in(c, "left-alone@example.com").contains("access_token"));
}

TEST(LocalAuthService, AGoodSignInIsAnsweredWhileManyBadOnesAreInFlight) {
  // No waits between guesses here: what is shown is the order of checks.
  auth_service::Options o;
  o.free_failures = 1000;
  o.hash_threads = 2;
  OwnService own(o);
  Client c(own.url());
  Json owner = confirmed_account(own, c, "good@example.com");
  const std::vector<std::string> guessed = {"g1@example.com", "g2@example.com", "g3@example.com", "g4@example.com"};
  // Each guessed address has failed once before.
  for (const auto& email : guessed) EXPECT_EQ(sign_in(c, email, "Wrong-guess1")["error_code"], "invalid_credentials");

  const int bad = 40;
  const int before = own.service.password_hashings();
  std::atomic<int> answered{0};
  std::vector<std::thread> guessers;
  for (int i = 0; i < bad; ++i) {
    guessers.emplace_back([&, i] {
      Client mine(own.url());
      // A stopped service closes the connection instead: the test is over.
      sign_in(mine, guessed[i % guessed.size()], "Wrong-guess" + std::to_string(i));
      ++answered;
    });
  }
  // Every bad guess has reached the hashing threads.
  while (own.service.password_hashings() < before + bad) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // Neither a request that needs no hashing nor a sign-in of an address
  // nobody guesses at waits for the guesses ahead of it.
  EXPECT_EQ(c.post("/auth/v1/recover", {{"email", "good@example.com"}}).first, 200);
  EXPECT_LT(answered.load(), bad) << "the mail waited for every guess";
  Json signed_in = sign_in(c, "good@example.com");
  const int unanswered = bad - answered.load();
  EXPECT_TRUE(signed_in.contains("access_token")) << signed_in;
  EXPECT_GT(unanswered, 0) << "the sign-in waited for every guess";
  // With the guesses still in flight the service stops; their connections close.
  own.service.stop();
  for (auto& t : guessers) t.join();
}

TEST(LocalAuthService, RecoverAnswersAlikeWhetherOrNotTheAddressHasAnAccount) {
  OwnService own({});
  Client c(own.url());
  confirmed_account(own, c, "has-account@example.com");
  // Status, headers and body of each of a run of requests, past the mail limit.
  auto run = [&](const std::string& email) {
    std::vector<std::tuple<int, httplib::Headers, std::string>> replies;
    for (int i = 0; i < auth_service::Options{}.max_mails + 2; ++i) {
      auto r = c.http.Post("/auth/v1/recover", {{"apikey", kTestAuthKey}}, Json{{"email", email}}.dump(), "application/json");
      EXPECT_TRUE(r);
      if (r) replies.emplace_back(r->status, r->headers, r->body);
    }
    return replies;
  };
  const auto known = run("has-account@example.com"), unknown = run("no-account@example.com");
  EXPECT_EQ(std::get<0>(known.back()), 429);
  EXPECT_EQ(known, unknown);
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

TEST(LocalAuthService, AnUnknownAddressCostsAPasswordCheckAsAWrongPasswordDoes) {
  OwnService own({});
  Client c(own.url());
  confirmed_account(own, c, "known@example.com");
  for (const std::string& email : {std::string("known@example.com"), std::string("unknown@example.com")}) {
    const int before = own.service.password_hashings();
    EXPECT_EQ(sign_in(c, email, "Wrong-guess1")["error_code"], "invalid_credentials") << email;
    EXPECT_EQ(own.service.password_hashings(), before + 1) << email;
  }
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

namespace {

int connect_loopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// Bodies are charged to a budget shared by every connection. A request
// without the key is refused from its head, so sockets that declare large
// bodies and never send them cannot spend that budget: the full budget's
// worth of them leaves a good sign-in answered.
TEST(LocalAuthService, KeylessRequestsDeclaringLargeBodiesCostNoBudget) {
  OwnService own({});
  Client c(own.url());
  confirmed_account(own, c, "owner@example.com");
  const int port = std::stoi(own.url().substr(own.url().rfind(':') + 1));
  std::vector<int> held;
  for (int i = 0; i < 64; ++i) {
    const int fd = connect_loopback(port);
    ASSERT_GE(fd, 0);
    const std::string head = "POST /auth/v1/token?grant_type=password HTTP/1.1\r\nHost: 127.0.0.1:" +
                             std::to_string(port) + "\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(1 << 20) + "\r\n\r\n{";
    ASSERT_EQ(write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    // Only so that a service that waits for these bodies fails the test
    // rather than hanging it; a refusal is there long before.
    const timeval patience{60, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    held.push_back(fd);
  }
  // Their heads were read before this answer went out (one I/O thread, in
  // order of arrival).
  httplib::Client plain(own.url());
  ASSERT_EQ(plain.Get("/auth/v1/settings")->status, 200);
  Json session = sign_in(c, "owner@example.com");
  EXPECT_TRUE(session.contains("access_token")) << session;
  for (int fd : held) {
    std::string reply;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) reply.append(buf, static_cast<size_t>(n));
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 401 ")) << reply;
    close(fd);
  }
}

// Checks still running count as failures while a turn is booked: thirty
// guesses sent side by side get the free checks and one more, and the rest
// are refused at once rather than all being checked before any has failed.
TEST(LocalAuthService, GuessesInFlightCountTowardsTheWait) {
  const auth_service::Options o = an_hour_between_guesses();
  OwnService own(o);
  Client c(own.url());
  confirmed_account(own, c, "guessed@example.com");
  const int before = own.service.password_hashings();
  const int guesses = 30;
  std::vector<Json> replies(guesses);
  std::vector<std::thread> guessers;
  for (int i = 0; i < guesses; ++i)
    guessers.emplace_back([&, i] {
      Client mine(own.url());
      replies[i] = sign_in(mine, "guessed@example.com", "Wrong-guess" + std::to_string(i));
    });
  for (auto& t : guessers) t.join();
  int checked = 0, refused = 0;
  for (const auto& r : replies) {
    if (r.value("error_code", "") == "invalid_credentials") ++checked;
    if (r.value("error_code", "") == "over_request_rate_limit") ++refused;
  }
  EXPECT_EQ(checked, o.free_failures + 1);
  EXPECT_EQ(refused, guesses - checked);
  EXPECT_EQ(own.service.password_hashings() - before, checked);
}
