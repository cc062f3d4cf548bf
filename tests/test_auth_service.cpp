// The local sign-in service's own rules: codes that are wrong, expired or
// tried too often; passwords kept only as Argon2id hashes; the key required.
#include <gtest/gtest.h>
#include <httplib.h>

#include "support/auth_support.h"

using namespace vantorell;
using namespace vantorell::testing;

namespace {

struct Client {
  httplib::Client http;
  explicit Client(const std::string& url) : http(url) {}
  std::pair<int, Json> post(const std::string& path, const Json& body, const std::string& key = kTestAuthKey) {
    auto r = http.Post(path, {{"apikey", key}}, body.dump(), "application/json");
    if (!r) return {0, nullptr};
    return {r->status, Json::parse(r->body, nullptr, false)};
  }
};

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
