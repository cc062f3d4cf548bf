// Sign-in with Google: the stand-in service's authorize page sends the
// "browser" straight back to the program's loopback listener with a code,
// which is exchanged with the PKCE verifier.
#include <gtest/gtest.h>
#include <curl/curl.h>

#include <future>
#include <thread>

#include "account/browser_sign_in.h"
#include "account/form_url.h"
#include "account/pkce.h"
#include "fakes/scripted_auth_server.h"
#include "support/auth_support.h"

using namespace vantorell;
using namespace vantorell::testing;
using namespace std::chrono_literals;

namespace {

// One visit as the test's browser saw it. status stays 0 when no HTTP response arrives, because
// browse() ignores curl's result code; the end-to-end test relies on that 0 to show that nothing
// listens any more.
struct Page {
  long status = 0;
  std::string body;
};

// libcurl may deliver a body in several pieces, so each is appended. Returning a count other than
// s * n would make libcurl abort the transfer.
size_t collect(char* d, size_t s, size_t n, void* u) {
  static_cast<std::string*>(u)->append(d, s * n);
  return s * n;
}

// What a browser does with an address: follow redirects, read the page.
Page browse(const std::string& url) {
  Page p;
  CURL* h = curl_easy_init();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // The authorize page answers with a redirect to the loopback listener, so following it is what
  // delivers the code.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  // "*" switches off any proxy named in the environment, which could not reach this machine's
  // loopback ports.
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &p.body);
  curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &p.status);
  curl_easy_cleanup(h);
  return p;
}

std::string port_of(const std::string& authorize) {
  auto redirect = account::parse_callback_query(authorize.substr(authorize.find('?') + 1), "redirect_to");
  return redirect->substr(std::string("http://127.0.0.1:").size(), redirect->find("/auth") - 17);
}

account::Auth& auth_of(TestApp& t) { return *t.app.try_state<account::Auth>(); }
account::OAuthWait& wait_of(TestApp& t) { return *t.app.try_state<account::OAuthWait>(); }

// An opener that hands the address to a "browser" visiting `paths` on the
// callback port first, then the address itself.
account::Opener browser_that(std::vector<std::string> first_paths, std::promise<Page>* last = nullptr,
                           std::string* opened = nullptr) {
  // The visits run on a detached thread so that the opener can return while they are still under
  // way. That thread holds its own copies of the paths and the address, but `last` is a raw
  // pointer, so the promise must live until its future has been read.
  return [first_paths, last, opened](const std::string& url) -> std::optional<std::string> {
    if (opened) *opened = url;
    std::thread([=] {
      for (const auto& p : first_paths) {
        std::string base = "http://127.0.0.1:" + port_of(url);
        Page page = browse(base + p);
        // A promise can be set only once, so of the listed paths only a closing callback visit is
        // reported; a page such as /favicon.ico is fetched and dropped.
        if (p == first_paths.back() && last && p.starts_with("/auth/callback")) last->set_value(page);
      }
      // A callback path at the end of the list already answers the flow, so the real address is
      // visited only when there was none. {"/favicon.ico"} goes on to the address;
      // {"/auth/callback?code="} stops there.
      if (first_paths.empty() || !first_paths.back().starts_with("/auth/callback")) {
        Page page = browse(url);
        if (last) last->set_value(page);
      }
    }).detach();
    return std::nullopt;
  };
}

}  // namespace

// The form is that of two version-4 UUIDs written without hyphens: 32 hex digits each, with the
// version digit 4 at index 12 of each half, hence 12 and 32 + 12 = 44.
TEST(Pkce, VerifierAndChallengeForm) {
  std::string v = account::pkce_verifier();
  ASSERT_EQ(v.size(), 64u);
  EXPECT_EQ(v.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(v[12], '4');
  EXPECT_EQ(v[44], '4');
  EXPECT_NE(v, account::pkce_verifier());
  // RFC 7636, appendix B.
  EXPECT_EQ(account::pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(CallbackQuery, FormDecodingAndFirstMatch) {
  // A name without "=" yields an empty string, while an absent name yields nullopt. Names must
  // match whole, so "codes" does not answer for "code", and they are decoded before the
  // comparison, as "a%20b" shows.
  const std::tuple<std::string, std::string, std::optional<std::string>> cases[] = {
      {"code=abc&code=def", "code", "abc"},
      {"&&error=access_denied&error_description=User+cancelled", "error_description", "User cancelled"},
      {"a%20b=%41%2b", "a b", "A+"},
      {"code", "code", ""},
      {"x=%FF", "x", "\xEF\xBF\xBD"},
      // A cut sequence is one replacement; an overlong slash is no slash.
      {"x=%E2%82A", "x", "\xEF\xBF\xBD" "A"},
      {"x=%E0%80%AF", "x", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"codes=1", "code", std::nullopt},
  };
  for (const auto& [query, name, value] : cases) EXPECT_EQ(account::parse_callback_query(query, name), value) << query;
  EXPECT_EQ(account::form_encode("http://127.0.0.1:5/auth/callback"), "http%3A%2F%2F127.0.0.1%3A5%2Fauth%2Fcallback");
}

TEST(BrowserSignIn, GoogleEndToEndThroughTheDesktopOpener) {
  AuthFixture f(/*google=*/true);
  auto t = f.app();
  // Cleared before the command starts, so that the one address awaited below belongs to this flow.
  clear_opened();
  // The command does not return until the browser has come back, so it runs on another thread
  // while this one plays the browser. Calling reply.get() before browse() would leave both
  // waiting.
  auto reply = std::async(std::launch::async, [&] { return call(*t, "auth_sign_in_google"); });
  auto opened = opened_urls(1, 10s);
  ASSERT_EQ(opened.size(), 1u);
  const std::string& url = opened[0];
  EXPECT_TRUE(url.starts_with(f.service().url() + "/auth/v1/authorize?provider=google&redirect_to=http%3A%2F%2F127.0.0.1%3A"));
  EXPECT_NE(url.find("%2Fauth%2Fcallback&code_challenge="), std::string::npos);
  EXPECT_TRUE(url.ends_with("&code_challenge_method=s256"));
  EXPECT_EQ(url.find("state="), std::string::npos);

  Page page = browse(url);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, account::kCallbackPage);
  auto r = reply.get();
  ASSERT_TRUE(r.ok()) << r.value.dump();
  EXPECT_EQ(r.value["email"], "google.trader@example.com");
  EXPECT_EQ(r.value["fullName"], "Google Trader");
  // The session read afterwards must equal the sign-in reply, so the result was kept and not just
  // returned.
  EXPECT_EQ(call(*t, "auth_session").value, r.value);
  // Nothing listens once the flow has ended.
  EXPECT_EQ(browse("http://127.0.0.1:" + port_of(url) + "/auth/callback?code=again").status, 0);
}

// `fav` receives the page of the visit to the real address, not the icon's, since browser_that()
// reports no page for a path outside the callback.
TEST(BrowserSignIn, OtherRequestsGet404AndTheCallbackStillCounts) {
  AuthFixture f(true);
  auto t = f.app();
  std::promise<Page> last;
  auto fav = last.get_future();
  auto r = account::browser_sign_in(auth_of(*t), wait_of(*t), browser_that({"/favicon.ico"}, &last));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(fav.get().body, account::kCallbackPage);
}

TEST(BrowserSignIn, CallbacksWithoutACode) {
  AuthFixture f(true);
  auto t = f.app();
  // A description wins over the bare error code as the message. access_denied counts as the user's
  // cancel and other errors as "server". An empty code is treated like a missing one, whereas
  // "forged" is accepted as a code and fails later on its flow state.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"/auth/callback?error=access_denied&error_description=User+cancelled", "cancelled", "User cancelled"},
      {"/auth/callback?error=access_denied", "cancelled", "access_denied"},
      {"/auth/callback?code=", "server", "The browser came back without a code."},
      {"/auth/callback?error=server_error&error_description=Google+said+no", "server", "Google said no"},
      {"/auth/callback?code=forged", "server", "invalid flow state, no valid flow state found"},
  };
  for (const auto& [path, code, message] : cases) {
    std::promise<Page> page;
    auto shown = page.get_future();
    auto r = account::browser_sign_in(auth_of(*t), wait_of(*t), browser_that({path}, &page));
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error().code, code) << path;
    EXPECT_EQ(r.error().message, message) << path;
    // The browser is shown the same page whether or not the sign-in worked; the failure is
    // reported only to the caller.
    EXPECT_EQ(shown.get().body, account::kCallbackPage) << path;
  }
}

TEST(BrowserSignIn, CancelTimeOutAndANewerFlowKeepingItsHandle) {
  AuthFixture f(true);
  auto t = f.app();
  // A cancel that comes before the wait begins is kept.
  auto cancelled = account::browser_sign_in(auth_of(*t), wait_of(*t), [&](const std::string&) -> std::optional<std::string> {
    // Called from inside the opener, so the cancel arrives while browser_sign_in() is still on its
    // way to waiting.
    call(*t, "auth_cancel_browser_sign_in");
    return std::nullopt;
  });
  EXPECT_EQ(cancelled.error().code, "cancelled");
  EXPECT_EQ(cancelled.error().message, "Cancelled.");

  auto silent = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
  auto late = account::browser_sign_in(auth_of(*t), wait_of(*t), silent, 300ms);
  EXPECT_EQ(late.error().code, "timedOut");
  EXPECT_EQ(late.error().message, "No answer from the browser.");

  // Flow A waits; flow B replaces it; A's end must not throw B's handle away.
  std::promise<void> a_waits, b_waits;
  auto a = std::async(std::launch::async, [&] {
    return account::browser_sign_in(auth_of(*t), wait_of(*t), [&](const std::string&) -> std::optional<std::string> {
      a_waits.set_value();
      return std::nullopt;
    }, 20s);
  });
  // B may start only once A's opener has run; otherwise the two could begin in the other order and
  // A would be the one to replace B.
  a_waits.get_future().wait();
  auto b = std::async(std::launch::async, [&] {
    return account::browser_sign_in(auth_of(*t), wait_of(*t), [&](const std::string&) -> std::optional<std::string> {
      b_waits.set_value();
      return std::nullopt;
    }, 20s);
  });
  // get() also makes sure that A has finished completely before the cancel below is sent, so a
  // handle cleared by A's ending would show up as a B that cannot be cancelled.
  EXPECT_EQ(a.get().error().code, "cancelled");
  b_waits.get_future().wait();
  call(*t, "auth_cancel_browser_sign_in");
  // 5 s is well under B's own 20 s limit, so ending in time can only come from the cancel and not
  // from a timeout.
  ASSERT_EQ(b.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(b.get().error().code, "cancelled");
}

TEST(BrowserSignIn, ProviderSwitchedOffOrNoService) {
  ScriptedAuthServer fake;
  // Set before make_app(), so that the app is built with the scripted server's address and key in
  // place.
  setenv("VANTORELL_AUTH_URL", fake.url().c_str(), 1);
  setenv("VANTORELL_AUTH_KEY", kTestAuthKey, 1);
  auto t = make_app();
  int opened = 0;
  auto count = [&](const std::string&) -> std::optional<std::string> { return ++opened, std::nullopt; };
  // Only a real JSON true enables the provider: the string "true", a missing entry and an
  // unreadable body are all refused.
  for (std::string body : {R"({"external":{"google":"true"}})", R"({"external":{}})", "not json"}) {
    fake.script("/auth/v1/settings", {200, body});
    auto r = account::browser_sign_in(auth_of(*t), wait_of(*t), count, 1s);
    EXPECT_EQ(r.error().code, "providerDisabled") << body;
    EXPECT_EQ(r.error().message, "google sign-in is not enabled on the server.");
  }
  // The settings are checked before the opener is called, so a refused provider never opens a
  // browser.
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(fake.requests().back().headers["apikey"], kTestAuthKey);
}
