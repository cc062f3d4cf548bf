// Replies from the servers the core calls, against a stand-in that never
// stops sending: each kind of call ends at its own limit with a clear error,
// having read no more than that (the stand-in counts what it could send), for
// an AI review, a chat, the sign-in client and the release fetch.
#include <gtest/gtest.h>

#include "account/auth_client.h"
#include "ai/provider.h"
#include "chat/chat.h"
#include "fakes/endless_server.h"
#include "platform/secret_store.h"
#include "support/test_env.h"

using namespace vantorell;
using namespace vantorell::testing;

namespace {

// Stands in for the window: UI work runs inline, events are let go.
class QuietHost : public shell::Host {
 public:
  void post_ui(std::function<void()> fn) override { fn(); }
  void deliver_event(const std::string&, const Json&) override {}
  std::optional<std::string> set_zoom(double) override { return std::nullopt; }
  void shutdown() override {}
};

// A stand-in answering under `path_prefix`, its body opening with `first`.
EndlessServer::Options endless(std::string path_prefix, std::string first) {
  EndlessServer::Options o;
  o.path_prefix = std::move(path_prefix);
  o.first = std::move(first);
  return o;
}

// What the kernel's socket buffers on both sides may hold beyond what the
// reader took in: the stand-in counts those bytes as sent.
constexpr uint64_t kInFlight = uint64_t{32} << 20;

class ReplyLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = platform::replace_secret_store(std::make_shared<platform::MemorySecretStore>());
  }
  void TearDown() override {
    platform::replace_secret_store(previous);
    unsetenv("VANTORELL_AUTH_URL");
    unsetenv("VANTORELL_RELEASES_URL");
  }
  std::shared_ptr<platform::SecretStore> previous;
};

// The error's text names the server and the limit, and the call read no
// more than that.
void expect_stopped_at(const std::string& error, const EndlessServer& server, uint64_t limit, const std::string& size) {
  EXPECT_NE(error.find("The reply from 127.0.0.1 is larger than " + size), std::string::npos) << error;
  EXPECT_GE(server.replies(), 1);
  EXPECT_LT(server.sent(), limit + kInFlight);
}

TEST_F(ReplyLimits, AnAiReviewStopsAtItsLimit) {
  EndlessServer server(endless("/v1/chat/completions", R"({"choices":[{"message":{"content":")"));
  auto t = make_app();
  const Json config = {{"kind", "local"}, {"baseUrl", server.url() + "/v1"}, {"model", "m"}, {"language", "en"}};
  const auto r = call(*t, "review_journal", {{"config", config}, {"prompt", "Review my week."}});
  ASSERT_EQ(r.status, 400) << r.value.dump().substr(0, 300);
  expect_stopped_at(r.value.get<std::string>(), server, ai::kMaxReplyBytes, "8 MiB");
}

TEST_F(ReplyLimits, AChatStreamStopsAtItsLimit) {
  EndlessServer::Options o = endless("/v1/chat/completions", "");
  o.content_type = "text/event-stream";
  std::string sentences;
  for (int i = 0; i < 200; ++i) sentences += "The chart is calm. ";
  o.piece = "data: {\"choices\":[{\"delta\":{\"content\":\"" + sentences + "\"}}]}\n\n";
  EndlessServer server(o);
  QuietHost host;  // outlives the app, whose chat may still send to it
  auto t = make_app();
  t->app.set_host(&host);
  const Json config = {{"kind", "local"}, {"baseUrl", server.url() + "/v1"}, {"model", "m"}, {"language", "en"}};
  const Json request = {{"config", config},
                        {"requestId", "endless"},
                        {"messages", Json::array({Json{{"role", "user"}, {"content", "Describe my chart."}}})},
                        {"context", "Chart: XAUUSD H1."}};
  const auto r = call(*t, "chat_send", {{"request", request}});
  ASSERT_EQ(r.status, 400) << r.value.dump().substr(0, 300);
  expect_stopped_at(r.value.get<std::string>(), server, chat::kMaxChatStreamBytes, "16 MiB");
}

TEST_F(ReplyLimits, TheSignInClientStopsAtItsLimit) {
  EndlessServer server(endless("/auth/v1/", R"({"access_token":")"));
  setenv("VANTORELL_AUTH_URL", server.url().c_str(), 1);
  auto t = make_app();
  const auto r = call(*t, "auth_sign_in", {{"email", "a@example.com"}, {"password", "pw"}, {"remember", true}});
  ASSERT_EQ(r.status, 400) << r.value.dump().substr(0, 300);
  EXPECT_EQ(r.value.value("code", ""), "server");
  expect_stopped_at(r.value.value("message", ""), server, account::kMaxAuthReplyBytes, "256 KiB");
}

// Endless, and also one that declares a length past the limit: refused
// from its head, before a byte of its body is kept.
TEST_F(ReplyLimits, TheReleaseFetchStopsAtItsLimit) {
  for (std::optional<uint64_t> declared : {std::optional<uint64_t>{}, std::optional<uint64_t>{uint64_t{1} << 30}}) {
    SCOPED_TRACE(declared ? "declared" : "endless");
    EndlessServer::Options o = endless("/releases/", R"({"platforms":{"linux-x64":{"version":")");
    o.declared_length = declared;
    EndlessServer server(o);
    setenv("VANTORELL_RELEASES_URL", (server.url() + "/releases/latest.json").c_str(), 1);
    auto t = make_app();
    const auto r = call(*t, "update_check");
    ASSERT_EQ(r.status, 400) << r.value.dump().substr(0, 300);
    expect_stopped_at(r.value.get<std::string>(), server, uint64_t{256} << 10, "256 KiB");
  }
}

}  // namespace
