// The account commands against the local sign-in service on loopback (and a
// scripted stand-in for replies that service never gives), through the same
// router the page's bridge reaches.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "account/auth_client.h"
#include "account/session.h"
#include "fakes/scripted_auth_server.h"
#include "support/auth_support.h"

using namespace vantorell;
using namespace vantorell::testing;
using platform::MemorySecretStore;
using platform::SecretEntry;

namespace {

// The key of the saved session in the secret store; tests use it to inspect, overwrite or break
// that one entry without going through a command.
const SecretEntry kSessionEntry{"com.vantorell.journal.test", "account-session"};

Json sign_in_args(const std::string& email, const std::string& password, bool remember = true) {
  return {{"email", email}, {"password", password}, {"remember", remember}};
}

std::string code_of(const CallResult& r) { return r.value.is_object() ? r.value.value("code", "") : ""; }

}  // namespace

TEST(AuthErrors, ServiceRepliesMapToTheProgramsCodes) {
  struct Case {
    int status;
    std::string body;
    std::string code, message;
  };
  // The table fixes the precedence. A recognised error_code is matched by exact case, so
  // Weak_Password falls through to server. Without one, the status can decide, as with 429 and
  // 401, and invalid_grant is told apart by its text: Refresh Token in capitals means signedOut,
  // the lower-case form invalidCredentials. The message is the first usable text, so an empty msg
  // gives way to message and a numeric one to error.
  const Case cases[] = {
      {422, R"({"error_code":"weak_password","msg":"Password is too weak"})", "weakPassword", "Password is too weak"},
      {400, R"({"error_code":"invalid_credentials","msg":"Invalid login credentials"})", "invalidCredentials", "Invalid login credentials"},
      {400, R"({"error_code":"email_not_confirmed","msg":"Email not confirmed"})", "emailNotConfirmed", "Email not confirmed"},
      {422, R"({"error_code":"user_already_exists","msg":"taken"})", "emailTaken", "taken"},
      {403, R"({"error_code":"otp_expired","msg":"expired"})", "invalidCode", "expired"},
      {400, R"({"error_code":"email_address_not_authorized","msg":"no"})", "emailUndeliverable", "no"},
      {400, R"({"error_code":"refresh_token_already_used","msg":"used"})", "signedOut", "used"},
      {429, R"({"error_code":"something_new","msg":"slow down"})", "rateLimited", "slow down"},
      {400, R"({"error":"invalid_grant","error_description":"Invalid Refresh Token: Refresh Token Not Found"})", "signedOut",
       "Invalid Refresh Token: Refresh Token Not Found"},
      {400, R"({"error":"invalid_grant","error_description":"Invalid login credentials"})", "invalidCredentials",
       "Invalid login credentials"},
      {400, R"({"error":"invalid_grant","error_description":"invalid refresh token"})", "invalidCredentials", "invalid refresh token"},
      {422, R"({"error_code":"validation_failed","msg":"Unable to validate EMAIL address"})", "invalidEmail",
       "Unable to validate EMAIL address"},
      {400, R"({"error_code":"validation_failed","msg":"Password is missing"})", "server", "Password is missing"},
      {401, "", "signedOut", "Unknown error"},
      {500, "<html>oops</html>", "server", "Unknown error"},
      {400, R"({"msg":"","message":"from message"})", "server", "from message"},
      {400, R"({"msg":5,"error":"from error"})", "server", "from error"},
      {400, R"({"error_code":"Weak_Password","msg":"case"})", "server", "case"},
  };
  ScriptedAuthServer fake;
  setenv("VANTORELL_AUTH_URL", fake.url().c_str(), 1);
  auto t = make_app();
  for (const auto& c : cases) {
    fake.script("/auth/v1/token", {c.status, c.body});
    auto r = call(*t, "auth_sign_in", sign_in_args("a@example.com", "pw"));
    // The router answers 400 for every one of these failures, even when the service said 401, 429
    // or 500; callers tell them apart by the code.
    EXPECT_EQ(r.status, 400) << c.body;
    EXPECT_EQ(r.value, (Json{{"code", c.code}, {"message", c.message}})) << c.body;
  }
}

TEST(AuthErrors, NoServiceNoReplyAndUnusableSuccess) {
  account::Auth none;
  auto r = account::auth_call(none, "signup", Json::object());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "notConfigured");
  EXPECT_EQ(r.error().message, "This build has no Supabase project (SUPABASE_URL).");

  // The port belongs to a server that is gone once the block ends, which gives an address where,
  // barring reuse, nothing listens and the sign-in must report offline.
  int closed_port;
  {
    ScriptedAuthServer gone;
    closed_port = std::stoi(gone.url().substr(gone.url().rfind(':') + 1));
  }
  setenv("VANTORELL_AUTH_URL", ("http://127.0.0.1:" + std::to_string(closed_port)).c_str(), 1);
  auto t = make_app();
  EXPECT_EQ(code_of(call(*t, "auth_sign_in", sign_in_args("a@example.com", "pw"))), "offline");

  // A success whose body is no token reply is the caller's server error.
  ScriptedAuthServer fake;
  setenv("VANTORELL_AUTH_URL", fake.url().c_str(), 1);
  auto t2 = make_app();
  fake.script("/auth/v1/token", {200, "not json"});
  auto r2 = call(*t2, "auth_sign_in", sign_in_args("a@example.com", "pw"));
  EXPECT_EQ(code_of(r2), "server");
}

TEST(AuthErrors, OnlyHttpsOrLoopbackMayCarryPasswords) {
  const std::pair<const char*, bool> cases[] = {
      {"https://auth.example.com", true},  {"http://127.0.0.1:54321", true}, {"http://localhost:9", true},
      {"http://[::1]:9", true},            {"http://auth.example.com", false}, {"http://127.0.0.1.evil.com", false},
      {"http://evil@127.0.0.1:9", false},  {"ftp://127.0.0.1", false},        {"https://", false},
  };
  for (auto [url, ok] : cases) EXPECT_EQ(account::auth_address_allowed(url), ok) << url;
}

TEST(AuthRequests, BodiesAndHeadersAreExactlyTheServiceForm) {
  ScriptedAuthServer fake;
  // The three trailing slashes must be dropped when the request path is joined on; the target
  // checked below has a single slash before auth.
  setenv("VANTORELL_AUTH_URL", (fake.url() + "///").c_str(), 1);
  setenv("VANTORELL_AUTH_KEY", kTestAuthKey, 1);
  auto t = make_app();
  fake.script("/auth/v1/signup", {200, R"({"id":"u"})"});
  fake.script("/auth/v1/token", {400, R"({"error_code":"invalid_credentials"})"});

  // Terms not accepted: nothing is sent.
  auto refused = call(*t, "auth_sign_up", {{"fullName", "A"}, {"email", "a@x.io"}, {"password", "p"}, {"acceptTerms", false}, {"language", "id"}});
  EXPECT_EQ(refused.value, (Json{{"code", "termsRequired"}, {"message", "The Terms and Privacy Policy must be accepted."}}));
  EXPECT_TRUE(fake.requests().empty());

  // Only the exact lower-case id is passed on; ID, en-GB and fr are all sent as en.
  for (auto [language, sent] : {std::pair{"id", "id"}, {"ID", "en"}, {"en-GB", "en"}, {"fr", "en"}}) {
    // Name and email lose surrounding white space, including the no-break space U+00A0 and the
    // ideographic space U+3000, while the password keeps its blanks because they are part of it.
    auto r = call(*t, "auth_sign_up", {{"fullName", "\u00a0 Ann Lee \u3000"}, {"email", " ann@x.io\t"}, {"password", " pw "}, {"acceptTerms", true}, {"language", language}});
    // The scripted sign-up reply has an id but no tokens, so nobody is signed in yet and the page
    // is told that a code is needed.
    EXPECT_EQ(r.value.dump(), R"({"needsCode":true,"account":null})");
    Json body = Json::parse(fake.requests().back().body);
    EXPECT_EQ(body.dump(), std::string(R"({"email":"ann@x.io","password":" pw ","data":{"full_name":"Ann Lee","terms_accepted":"true","terms_version":"2026-11-16","language":")") + sent + "\"}}");
  }
  call(*t, "auth_sign_in", sign_in_args("  a@x.io ", "  secret "));
  auto last = fake.requests().back();
  EXPECT_EQ(last.method, "POST");
  EXPECT_EQ(last.target, "/auth/v1/token?grant_type=password");
  EXPECT_EQ(last.headers["apikey"], kTestAuthKey);
  EXPECT_EQ(last.headers["content-type"], "application/json");
  EXPECT_EQ(last.body, R"({"email":"a@x.io","password":"  secret "})");

  // A wrongly typed argument is reported as a plain string, not as an object with code and
  // message, so the whole value is compared.
  auto bad = call(*t, "auth_sign_in", {{"email", "a"}, {"password", "b"}, {"remember", "yes"}});
  EXPECT_EQ(bad.value, "invalid args `remember` for command `auth_sign_in`: invalid type: string \"yes\", expected a boolean");
}

TEST(AuthTokens, DecodingRules) {
  // The numeric full_name is not usable text, so the name field takes its place, and a null email
  // becomes an empty string. The second case below shows that an empty full_name is still text and
  // is kept instead of name.
  auto user = R"("user":{"id":"u1","email":null,"user_metadata":{"full_name":7,"name":"From Google"}})";
  struct Case {
    std::string json;
    bool ok;
    Json account;
  };
  // The array case shows the same fields taken by position. A null expires_in is accepted, but
  // 3600.0 is refused for not being an integer and -5 for being negative; a missing user or access
  // token also fails the decoding.
  const Case cases[] = {
      {std::string(R"({"access_token":"a","refresh_token":"r",)") + user + "}", true,
       {{"id", "u1"}, {"email", ""}, {"fullName", "From Google"}}},
      {R"({"access_token":"a","refresh_token":"r","user":{"id":"u","user_metadata":{"full_name":"","name":"N"}}})", true,
       {{"id", "u"}, {"email", ""}, {"fullName", ""}}},
      {R"({"access_token":"a","refresh_token":"r","expires_in":null,"user":{"id":"u","email":"e@x"}})", true,
       {{"id", "u"}, {"email", "e@x"}, {"fullName", nullptr}}},
      {R"(["a","r",10,null,{"id":"u","email":"e"}])", true, {{"id", "u"}, {"email", "e"}, {"fullName", nullptr}}},
      {R"({"access_token":"a","refresh_token":"r","expires_in":3600.0,"user":{"id":"u"}})", false, nullptr},
      {R"({"access_token":"a","refresh_token":"r","expires_at":-5,"user":{"id":"u"}})", false, nullptr},
      {R"({"access_token":"a","refresh_token":"r"})", false, nullptr},
      {R"({"refresh_token":"r","user":{"id":"u"}})", false, nullptr},
  };
  for (const auto& c : cases) {
    auto t = account::tokens_from_json(Json::parse(c.json));
    // Index 0 is the alternative that holds the tokens. ASSERT ends the test on a mismatch, so
    // std::get<0> below is not reached with another alternative, where it would throw.
    ASSERT_EQ(t.index() == 0, c.ok) << c.json;
    if (c.ok) {
      EXPECT_EQ(account::account_to_json(std::get<0>(t).account), c.account) << c.json;
    }
  }
}

TEST(AccountSession, SignUpVerifySignOutAndBackIn) {
  AuthFixture f;
  auto t = f.app();
  EXPECT_EQ(call(*t, "auth_session").value, nullptr);
  auto wrong = call(*t, "auth_sign_up", {{"fullName", "T"}, {"email", "new@example.com"}, {"password", "Sunrise42!"}, {"acceptTerms", true}, {"language", "en"}});
  ASSERT_TRUE(wrong.ok());
  std::string good = f.code_for("new@example.com");
  // The wrong code must never equal the real one, so 111111 is used when the service happened to
  // issue 000000.
  std::string bad = good == "000000" ? "111111" : "000000";
  EXPECT_EQ(code_of(call(*t, "auth_verify_email", {{"email", "new@example.com"}, {"code", bad}})), "invalidCode");
  EXPECT_EQ(code_of(call(*t, "auth_sign_in", sign_in_args("new@example.com", "Sunrise42!"))), "emailNotConfirmed");
  auto account = call(*t, "auth_verify_email", {{"email", " new@example.com "}, {"code", " " + good + " "}});
  ASSERT_TRUE(account.ok()) << account.value.dump();
  EXPECT_EQ(account.value["email"], "new@example.com");
  EXPECT_EQ(account.value["fullName"], "T");
  EXPECT_EQ(call(*t, "auth_session").value, account.value);
  // Only the refresh token and the account are saved.
  Json saved = Json::parse(f.store().contents().at(kSessionEntry));
  EXPECT_EQ(std::vector<std::string>({saved.begin().key(), std::next(saved.begin()).key()}),
            (std::vector<std::string>{"refreshToken", "account"}));

  EXPECT_EQ(call(*t, "auth_sign_out").value, nullptr);
  EXPECT_EQ(call(*t, "auth_session").value, nullptr);
  EXPECT_FALSE(f.store().contents().contains(kSessionEntry));
  EXPECT_EQ(code_of(call(*t, "auth_sign_in", sign_in_args("new@example.com", "wrong-pass1"))), "invalidCredentials");
  EXPECT_EQ(call(*t, "auth_sign_in", sign_in_args("NEW@example.com ", "Sunrise42!")).value, account.value);
  EXPECT_EQ(code_of(call(*t, "auth_sign_up", {{"fullName", "T"}, {"email", "new@example.com"}, {"password", "Sunrise42!"}, {"acceptTerms", true}, {"language", "en"}})), "emailTaken");
}

TEST(AccountSession, SignOutWhileTheServiceIsUnreachableStaysSignedOutAfterARestart) {
  AuthFixture f;
  auto t = f.app();
  f.sign_up(*t, "offline@example.com");
  ASSERT_TRUE(f.store().contents().contains(kSessionEntry));
  f.service().stop();
  // Sign-out succeeds although the service cannot be told. Removing the saved entry is the part
  // that matters, since a restart without a service opens whatever account is still saved, as a
  // later test shows.
  EXPECT_EQ(call(*t, "auth_sign_out").value, nullptr);
  EXPECT_EQ(call(*t, "auth_session").value, nullptr);
  EXPECT_FALSE(f.store().contents().contains(kSessionEntry));
  auto restarted = f.app();
  EXPECT_EQ(call(*restarted, "auth_session").value, nullptr);
}

TEST(AccountSession, RememberDecidesWhetherARestartKeepsTheSession) {
  AuthFixture f;
  auto t = f.app();
  Json account = f.sign_up(*t, "remember@example.com");
  // An earlier remembered session is dropped by a sign-in that asks not to.
  ASSERT_TRUE(call(*t, "auth_sign_in", sign_in_args("remember@example.com", "Sunrise42!", false)).ok());
  EXPECT_FALSE(f.store().contents().contains(kSessionEntry));
  // A second application over the same fixture plays the restart: it shares the store but has no
  // session in memory.
  auto restarted = f.app();
  EXPECT_EQ(call(*restarted, "auth_session").value, nullptr);

  ASSERT_TRUE(call(*restarted, "auth_sign_in", sign_in_args("remember@example.com", "Sunrise42!", true)).ok());
  auto again = f.app();
  EXPECT_EQ(call(*again, "auth_session").value, account);
  // The restored session was refreshed: the saved token is a new one.
  EXPECT_EQ(f.service().refresh_requests(), 1);
}

TEST(AccountSession, TwoCallersOfAnExpiringSessionRefreshOnce) {
  AuthFixture f;
  auto t = f.app();
  // Tokens issued at sign-up are then due for renewal at once, so the next auth_session has to
  // refresh.
  f.service().set_token_lifetime(30);  // inside the 60-second margin
  Json account = f.sign_up(*t, "twice@example.com");
  // The refreshed token must last beyond the margin, or the second caller would rightly refresh
  // again and the count would be 2.
  f.service().set_token_lifetime(3600);
  std::promise<void> go;
  auto start = go.get_future().share();
  auto ask = [&] {
    start.wait();
    return call(*t, "auth_session");
  };
  // launch::async forces two threads; a deferred task would run inside get(), one after the other,
  // and never overlap.
  auto a = std::async(std::launch::async, ask);
  auto b = std::async(std::launch::async, ask);
  go.set_value();
  EXPECT_EQ(a.get().value, account);
  EXPECT_EQ(b.get().value, account);
  EXPECT_EQ(f.service().refresh_requests(), 1);
}

TEST(AccountSession, RefusedRefreshSignsOutAndOfflineKeepsTheAccount) {
  AuthFixture f;
  auto t = f.app();
  Json account = f.sign_up(*t, "offline@example.com");
  // A restart while the service is away: the saved account still opens.
  f.service().stop();
  auto offline = f.app();
  EXPECT_EQ(call(*offline, "auth_session").value, account);
  EXPECT_TRUE(f.store().contents().contains(kSessionEntry));
  EXPECT_EQ(code_of(call(*offline, "auth_delete_account")), "offline");
  // A saved token the service does not know: signed out, entry gone.
  f.store().set(kSessionEntry, R"({"refreshToken":"forged","account":{"id":"x","email":"e"}})");
  // The first fixture's service was stopped, and an unreachable service keeps the account. A
  // second fixture with a running service is needed to get a real refusal of the token.
  AuthFixture other;
  auto t2 = other.app();
  other.store().set(kSessionEntry, R"({"refreshToken":"forged","account":{"id":"x","email":"e"}})");
  EXPECT_EQ(call(*t2, "auth_session").value, nullptr);
  EXPECT_FALSE(other.store().contents().contains(kSessionEntry));
  // Text that is not a saved session is no session, not an error.
  other.store().set(kSessionEntry, "garbage");
  EXPECT_EQ(call(*t2, "auth_session").value, nullptr);
}

TEST(AccountSession, StoreFailuresAreKeychainAndLeaveNoHalfSession) {
  AuthFixture f;
  auto t = f.app();
  f.sign_up(*t, "store@example.com");
  call(*t, "auth_sign_out");
  // The service accepts the password here and only the saving fails. The command must then fail as
  // a whole, with the store's text as its message.
  f.store().fail(MemorySecretStore::Op::Set, kSessionEntry, "Platform secure storage failure: locked");
  auto r = call(*t, "auth_sign_in", sign_in_args("store@example.com", "Sunrise42!"));
  EXPECT_EQ(r.value, (Json{{"code", "keychain"}, {"message", "Platform secure storage failure: locked"}}));
  f.store().clear_failures();
  // Null after the store works again shows that neither memory nor the store kept the session of
  // the failed sign-in.
  EXPECT_EQ(call(*t, "auth_session").value, nullptr);
  // With no session in memory the command has to read the store. A failed read is an error,
  // whereas a missing or unparsable entry means nobody is signed in.
  f.store().fail(MemorySecretStore::Op::Get, kSessionEntry);
  EXPECT_EQ(code_of(call(*t, "auth_session")), "keychain");
}

TEST(AccountSession, PasswordResetSignsInEvenWhenTheNewPasswordIsRefused) {
  AuthFixture f;
  auto t = f.app();
  Json account = f.sign_up(*t, "reset@example.com");
  call(*t, "auth_sign_out");
  // An unknown address gets the same null reply as a known one, so the reply does not tell whether
  // an account exists.
  EXPECT_EQ(call(*t, "auth_request_password_reset", {{"email", "nobody@example.com"}}).value, nullptr);
  ASSERT_EQ(call(*t, "auth_request_password_reset", {{"email", "reset@example.com"}}).value, nullptr);
  auto same = call(*t, "auth_reset_password", {{"email", "reset@example.com"}, {"code", f.code_for("reset@example.com", "recovery")}, {"password", "Sunrise42!"}});
  EXPECT_EQ(code_of(same), "samePassword");
  // The recovery code was accepted before the new password was refused, so the session it opened
  // stays although the command reported samePassword.
  EXPECT_EQ(call(*t, "auth_session").value, account);

  call(*t, "auth_request_password_reset", {{"email", "reset@example.com"}});
  auto changed = call(*t, "auth_reset_password", {{"email", "reset@example.com"}, {"code", f.code_for("reset@example.com", "recovery")}, {"password", "Moonrise77?"}});
  EXPECT_EQ(changed.value, account);
  call(*t, "auth_sign_out");
  EXPECT_EQ(code_of(call(*t, "auth_sign_in", sign_in_args("reset@example.com", "Sunrise42!"))), "invalidCredentials");
  EXPECT_TRUE(call(*t, "auth_sign_in", sign_in_args("reset@example.com", "Moonrise77?")).ok());
}

TEST(AccountSession, DeletionThatReachedTheServiceSucceedsDespiteTheStore) {
  AuthFixture f;
  auto t = f.app();
  f.sign_up(*t, "gone@example.com");
  f.store().fail(MemorySecretStore::Op::Remove, kSessionEntry, "Platform secure storage failure: locked");
  // The account is gone on the service: the page must still run the local
  // clean-up, so the store's failure is no failure of the command.
  EXPECT_EQ(call(*t, "auth_delete_account").status, 200);
  f.store().clear_failures();
  // No usable session is left, although the entry could not be removed on the first call.
  EXPECT_EQ(code_of(call(*t, "auth_delete_account")), "signedOut");
  EXPECT_EQ(code_of(call(*t, "auth_sign_in", sign_in_args("gone@example.com", "Sunrise42!"))), "invalidCredentials");
}
