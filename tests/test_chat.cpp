// The chat through the real command router against a loopback stand-in for
// each provider's streaming format: pieces reach the page sentence by
// sentence, the guard replaces advice, a cancel ends a silent stream, and
// provider faults become the reply's error.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>

#include "ai/keys.h"
#include "chat/chat.h"
#include "chat/recommendation_guard.h"
#include "fakes/chat_stream_server.h"
#include "platform/secret_store.h"
#include "support/test_env.h"

namespace {

using namespace std::chrono_literals;
using vantorell::Json;
using vantorell::testing::ChatStreamServer;
using vantorell::testing::TestApp;
namespace chat = vantorell::chat;

// Stands in for the window: UI work runs inline, events are kept.
class RecordingHost : public vantorell::shell::Host {
 public:
  void post_ui(std::function<void()> fn) override { fn(); }
  void deliver_event(const std::string& event, const Json& payload) override {
    std::lock_guard lock(mu_);
    if (event == "chat-delta") deltas_.push_back(payload);
    cv_.notify_all();
  }
  std::optional<std::string> set_zoom(double) override { return std::nullopt; }
  void shutdown() override {}

  // The texts of the chat-delta events of one request, in order; checks
  // every payload's shape on the way.
  std::vector<std::string> texts(const std::string& id) {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& d : deltas_) {
      EXPECT_EQ(d.dump(), Json({{"requestId", d.at("requestId")}, {"text", d.at("text")}}).dump());
      if (d.at("requestId") == id) out.push_back(d.at("text").get<std::string>());
    }
    return out;
  }
  bool wait_deltas(const std::string& id, size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] {
      return size_t(std::count_if(deltas_.begin(), deltas_.end(), [&](const Json& d) { return d.at("requestId") == id; })) >= n;
    });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Json> deltas_;
};

struct ReleaseOnExit {
  ChatStreamServer& server;
  ~ReleaseOnExit() { server.release(); }
};

enum class Wire { OpenAi, Anthropic, Ollama };

const char* wire_name(Wire w) {
  switch (w) {
    case Wire::OpenAi: return "openai-compatible";
    case Wire::Anthropic: return "anthropic";
    case Wire::Ollama: return "ollama";
  }
  return "";
}

class ChatTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    vantorell::platform::replace_secret_store(std::make_shared<vantorell::platform::MemorySecretStore>());
    ASSERT_FALSE(vantorell::ai::set_api_key("anthropic", "sk-ant-test-key"));
  }

  void SetUp() override { app_->app.set_host(&host_); }
  void TearDown() override { app_->app.set_host(nullptr); }

  // A request for the stand-in, in the given wire format.
  Json request(Wire wire, const std::string& id, Json messages = nullptr, const char* language = "en") {
    Json config;
    server_.set_ollama(wire == Wire::Ollama);
    switch (wire) {
      case Wire::OpenAi: config = {{"kind", "local"}, {"baseUrl", server_.url() + "/v1/"}, {"model", "qwen3"}}; break;
      case Wire::Ollama: config = {{"kind", "local"}, {"baseUrl", server_.url() + "/v1"}, {"model", "llama3"}}; break;
      case Wire::Anthropic:
        config = {{"kind", "anthropic"}, {"baseUrl", server_.url()}, {"model", "claude-opus-5"}};
        break;
    }
    config["language"] = language;
    if (messages.is_null()) messages = Json::array({Json{{"role", "user"}, {"content", "Describe my chart."}}});
    return Json{{"config", config}, {"requestId", id}, {"messages", messages}, {"context", "Chart: XAUUSD H1."}};
  }

  ChatStreamServer::Script stream(Wire wire, const std::vector<std::string>& pieces) {
    switch (wire) {
      case Wire::OpenAi: return ChatStreamServer::openai_stream(pieces);
      case Wire::Anthropic: return ChatStreamServer::anthropic_stream(pieces);
      case Wire::Ollama: return ChatStreamServer::ollama_stream(pieces);
    }
    return {};
  }

  static std::string line(Wire wire, const std::string& piece) {
    switch (wire) {
      case Wire::OpenAi: return ChatStreamServer::openai_line(piece);
      case Wire::Anthropic: return ChatStreamServer::anthropic_line(piece);
      case Wire::Ollama: return ChatStreamServer::ollama_line(piece);
    }
    return {};
  }

  vantorell::testing::CallResult send(const Json& req) {
    return vantorell::testing::call(*app_, "chat_send", Json{{"request", req}});
  }

  static constexpr Wire kWires[] = {Wire::OpenAi, Wire::Anthropic, Wire::Ollama};

  ChatStreamServer server_;
  std::unique_ptr<TestApp> app_ = vantorell::testing::make_app();
  RecordingHost host_;
};

TEST_F(ChatTest, StreamsSentenceBySentenceInEveryWireFormat) {
  // A decimal point is no boundary; a colon before a line feed is; the last
  // piece goes out when the stream ends.
  const std::vector<std::string> pieces = {"Support sits at 1.", "2345 on H1", ". The range", " held:\n",
                                           "- low 1.2300\n", "- high ", "1.2400"};
  const std::vector<std::string> expected = {"Support sits at 1.2345 on H1.", " The range held:\n",
                                             "- low 1.2300\n", "- high 1.2400"};
  for (Wire wire : kWires) {
    SCOPED_TRACE(wire_name(wire));
    const std::string id = std::string("stream-") + wire_name(wire);
    server_.set_script(stream(wire, pieces));
    auto r = send(request(wire, id));
    ASSERT_TRUE(r.ok()) << r.value;
    EXPECT_EQ(r.value.at("text"), "Support sits at 1.2345 on H1. The range held:\n- low 1.2300\n- high 1.2400");
    EXPECT_EQ(r.value.at("guarded"), false);
    EXPECT_EQ(r.value.at("cancelled"), false);
    EXPECT_TRUE(r.value.at("elapsedMs").is_number_unsigned());
    std::vector<std::string> keys;
    for (auto& [k, v] : r.value.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"text", "guarded", "elapsedMs", "cancelled"}));
    EXPECT_EQ(host_.texts(id), expected);
  }
}

TEST_F(ChatTest, EachProviderGetsItsOwnRequest) {
  for (Wire wire : kWires) {
    SCOPED_TRACE(wire_name(wire));
    server_.set_script(stream(wire, {"Fine."}));
    const size_t before = server_.requests().size();
    ASSERT_TRUE(send(request(wire, std::string("req-") + wire_name(wire))).ok());
    const auto rec = server_.requests().at(before);
    const Json& body = rec.body;
    EXPECT_EQ(body.at("stream"), true);
    switch (wire) {
      case Wire::OpenAi:
        EXPECT_EQ(rec.path, "/v1/chat/completions");
        EXPECT_EQ(body.at("messages").at(0).at("role"), "system");
        EXPECT_EQ(body.at("messages").at(1), Json({{"role", "user"}, {"content", "Describe my chart."}}));
        EXPECT_EQ(rec.headers.count("authorization"), 0u);
        break;
      case Wire::Ollama:
        EXPECT_EQ(rec.path, "/api/chat");
        EXPECT_EQ(body.at("options"), Json({{"num_ctx", 8192}}));
        EXPECT_EQ(body.at("messages").size(), 2u);
        break;
      case Wire::Anthropic:
        EXPECT_EQ(rec.path, "/v1/messages");
        EXPECT_EQ(rec.headers.at("x-api-key"), "sk-ant-test-key");
        EXPECT_EQ(rec.headers.at("anthropic-version"), "2026-10-21");
        EXPECT_EQ(rec.headers.at("anthropic-beta"), "server-side-fallback-2026-07-01");
        EXPECT_EQ(body.at("max_tokens"), 4000);
        EXPECT_EQ(body.at("fallbacks"), "default");
        EXPECT_EQ(body.at("messages"), Json::array({Json{{"role", "user"}, {"content", "Describe my chart."}}}));
        EXPECT_TRUE(body.at("system").get<std::string>().ends_with(
            "\n\nThe trader's data from Vantorell (their own records on this computer):\nChart: XAUUSD H1."));
        break;
    }
  }
}

TEST_F(ChatTest, AdviceMidStreamIsReplacedByTheNotice) {
  for (Wire wire : kWires) {
    SCOPED_TRACE(wire_name(wire));
    const std::string id = std::string("guard-") + wire_name(wire);
    const bool indonesian = wire == Wire::Ollama;
    server_.set_script(stream(wire, {"The chart shows a range.", " You should", " buy now", " at 2340.\n", "More."}));
    auto r = send(request(wire, id, nullptr, indonesian ? "id" : "en"));
    ASSERT_TRUE(r.ok()) << r.value;
    EXPECT_EQ(r.value.at("guarded"), true);
    EXPECT_EQ(r.value.at("cancelled"), false);
    EXPECT_EQ(r.value.at("text"),
              indonesian ? chat::kGuardNoticeIndonesian : chat::kGuardNoticeEnglish);
    // What came before the advice was shown; nothing of the advice was.
    EXPECT_EQ(host_.texts(id), std::vector<std::string>{"The chart shows a range."});
  }
}

TEST_F(ChatTest, CancelEndsASilentStreamAtOnce) {
  for (Wire wire : kWires) {
    SCOPED_TRACE(wire_name(wire));
    ChatStreamServer server;  // its own, so each format has a fresh hang
    server.set_ollama(wire == Wire::Ollama);
    ChatStreamServer::Script script;
    // The first sentence goes out only once the second piece has arrived,
    // so seeing it means the whole text before the silence was read.
    script.steps = {{line(wire, "First sentence.")}, {line(wire, " Second")}, {"", 0ms, true}};
    for (int i = 0; i < 50; ++i) script.steps.push_back({line(wire, " more"), 20ms});
    server.set_script(script);

    const std::string id = std::string("cancel-") + wire_name(wire);
    Json req = request(wire, id);
    // Point the request at this test's own server.
    std::string base = req["config"]["baseUrl"];
    req["config"]["baseUrl"] = server.url() + base.substr(server_.url().size());

    auto reply = std::async(std::launch::async, [&] { return send(req); });
    // Should the cancel not work, the stand-in still ends the reply, so a
    // failure is reported instead of waiting out the ten-minute limit.
    ReleaseOnExit unblock{server};
    ASSERT_TRUE(server.wait_hanging(30s));
    ASSERT_TRUE(host_.wait_deltas(id, 1, 30s));
    auto c = vantorell::testing::call(*app_, "chat_cancel", Json{{"requestId", id}});
    ASSERT_TRUE(c.ok());
    EXPECT_TRUE(c.value.is_null());

    // The provider still sends nothing, so only the cancel can end the reply
    // (the request's own limit is ten minutes).
    ASSERT_EQ(reply.wait_for(60s), std::future_status::ready);
    auto r = reply.get();
    ASSERT_TRUE(r.ok()) << r.value;
    EXPECT_EQ(r.value.at("cancelled"), true);
    EXPECT_EQ(r.value.at("guarded"), false);
    EXPECT_EQ(r.value.at("text"), "First sentence. Second");
    EXPECT_EQ(host_.texts(id), std::vector<std::string>{"First sentence."});

    // The connection is gone: the provider's next writes fail.
    server.release();
    EXPECT_TRUE(server.wait_client_gone(30s));
  }
}

TEST_F(ChatTest, CancelBeforeTheFirstByteIsAnEmptyCancelledReply) {
  ChatStreamServer::Script script;
  script.steps = {{"", 0ms, true}};
  server_.set_script(script);
  auto reply = std::async(std::launch::async, [&] { return send(request(Wire::OpenAi, "cancel-early")); });
  ReleaseOnExit unblock{server_};
  ASSERT_TRUE(server_.wait_hanging(30s));
  ASSERT_TRUE(vantorell::testing::call(*app_, "chat_cancel", Json{{"requestId", "cancel-early"}}).ok());
  ASSERT_EQ(reply.wait_for(60s), std::future_status::ready);
  auto r = reply.get();
  ASSERT_TRUE(r.ok()) << r.value;
  EXPECT_EQ(r.value.at("text"), "");
  EXPECT_EQ(r.value.at("cancelled"), true);
}

TEST_F(ChatTest, AStopSentBeforeTheSendStartsEndsTheReplyUnwritten) {
  // The page enables Stop once it has called chat_send, which may still wait
  // for a worker while the cancel runs at once.
  ASSERT_TRUE(vantorell::testing::call(*app_, "chat_cancel", Json{{"requestId", "stopped-early"}}).ok());
  server_.set_script(stream(Wire::OpenAi, {"A reply nobody asked to see."}));
  auto r = send(request(Wire::OpenAi, "stopped-early"));
  ASSERT_TRUE(r.ok()) << r.value;
  EXPECT_EQ(r.value.at("cancelled"), true);
  EXPECT_EQ(r.value.at("text"), "");
  EXPECT_TRUE(host_.texts("stopped-early").empty());

  // The cancel was used up: a later reply under the same id runs.
  r = send(request(Wire::OpenAi, "stopped-early"));
  ASSERT_TRUE(r.ok()) << r.value;
  EXPECT_EQ(r.value.at("cancelled"), false);
}

TEST_F(ChatTest, StopsForRepliesThatNeverRunAreNotKeptForever) {
  // Stops for replies that already ended are never taken; only the newest
  // few hundred are kept, so the oldest of a long run is forgotten.
  const int stops = 1000;
  for (int i = 0; i < stops; ++i)
    ASSERT_TRUE(vantorell::testing::call(*app_, "chat_cancel", Json{{"requestId", "ended-" + std::to_string(i)}}).ok());
  server_.set_script(stream(Wire::OpenAi, {"Still answered."}));
  auto oldest = send(request(Wire::OpenAi, "ended-0"));
  ASSERT_TRUE(oldest.ok()) << oldest.value;
  EXPECT_EQ(oldest.value.at("cancelled"), false);
  EXPECT_EQ(oldest.value.at("text"), "Still answered.");
  auto newest = send(request(Wire::OpenAi, "ended-" + std::to_string(stops - 1)));
  ASSERT_TRUE(newest.ok()) << newest.value;
  EXPECT_EQ(newest.value.at("cancelled"), true);
}

TEST_F(ChatTest, ProviderErrorMidStreamFailsTheReply) {
  const std::map<Wire, std::pair<std::string, std::string>> error_lines = {
      {Wire::OpenAi, {"data: {\"error\":{\"message\":\"Upstream model crashed\",\"type\":\"server_error\"}}\n\n",
                      "Upstream model crashed"}},
      {Wire::Anthropic, {"event: error\ndata: {\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\"}}\n\n",
                         "Provider error"}},
      {Wire::Ollama, {"{\"error\":\"model runner has unexpectedly stopped\"}\n",
                      "model runner has unexpectedly stopped"}},
  };
  for (Wire wire : kWires) {
    SCOPED_TRACE(wire_name(wire));
    const std::string id = std::string("fault-") + wire_name(wire);
    ChatStreamServer::Script script;
    script.steps = {{line(wire, "One sentence.")}, {line(wire, " Two")}, {error_lines.at(wire).first},
                    {line(wire, " never read.")}};
    server_.set_script(script);
    auto r = send(request(wire, id));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.value, error_lines.at(wire).second);
    // Pieces already shown stay shown.
    EXPECT_EQ(host_.texts(id), std::vector<std::string>{"One sentence."});
  }
}

TEST_F(ChatTest, HttpErrorsAndRequestFaults) {
  ChatStreamServer::Script refused;
  refused.status = 401;
  refused.error_body = R"({"error":{"message":"invalid x-api-key","type":"authentication_error"}})";
  server_.set_script(refused);
  auto r = send(request(Wire::Anthropic, "http-401"));
  EXPECT_EQ(r.value, "The API key was rejected (401). Check it in Settings → AI Provider. invalid x-api-key");
  EXPECT_TRUE(host_.texts("http-401").empty());

  server_.set_script(stream(Wire::OpenAi, {}));
  r = send(request(Wire::OpenAi, "empty"));
  EXPECT_EQ(r.value, "The model sent an empty reply. ");

  ChatStreamServer::Script cut;
  cut.steps = {{R"(data: {"choices":[{"index":0,"delta":{},"finish_reason":"length"}]})"
                "\n\n"}};
  server_.set_script(cut);
  r = send(request(Wire::OpenAi, "cut"));
  EXPECT_EQ(r.value, "The model's reply was cut off before it started. Try again.");

  ChatStreamServer::Script refusal = ChatStreamServer::anthropic_stream({"I'll"});
  refusal.steps.insert(refusal.steps.end() - 1,
                       {"data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"refusal\"}}\n\n"});
  server_.set_script(refusal);
  r = send(request(Wire::Anthropic, "refusal"));
  EXPECT_EQ(r.value, "The model declined to answer this message.");
}

TEST_F(ChatTest, RefusesBeforeAnyRequest) {
  const size_t before = server_.requests().size();
  struct Case {
    Json req;
    std::string error;
  };
  Json blank_model = request(Wire::OpenAi, "v1");
  blank_model["config"]["model"] = "  ";
  Json from_assistant = request(Wire::OpenAi, "v2", Json::array({Json{{"role", "assistant"}, {"content", "Hi"}}}));
  Json blank_question = request(Wire::OpenAi, "v3", Json::array({Json{{"role", "user"}, {"content", " \n "}}}));
  Json no_messages = request(Wire::OpenAi, "v4", Json::array());
  Json unsafe_key = request(Wire::Anthropic, "v5");
  unsafe_key["config"]["baseUrl"] = "http://192.168.1.20:8080";
  Json no_request_id = request(Wire::OpenAi, "v6");
  no_request_id.erase("requestId");
  const Case cases[] = {
      {blank_model, "Choose a model in Settings → AI Provider."},
      {from_assistant, "Type a message first."},
      {blank_question, "Type a message first."},
      {no_messages, "Type a message first."},
      {unsafe_key, "For your API key's safety, use an https:// address (got http://192.168.1.20:8080)."},
      {no_request_id, "invalid args `request` for command `chat_send`: missing field `requestId`"},
  };
  for (const auto& c : cases) {
    auto r = send(c.req);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.value, c.error) << c.req.dump();
  }
  EXPECT_EQ(server_.requests().size(), before);
}

TEST_F(ChatTest, AnthropicWithoutAKeyIsRefused) {
  auto store = vantorell::platform::replace_secret_store(std::make_shared<vantorell::platform::MemorySecretStore>());
  auto r = send(request(Wire::Anthropic, "no-key"));
  vantorell::platform::replace_secret_store(store);
  EXPECT_EQ(r.value, "Add your Anthropic API key in Settings → AI Provider.");
}

TEST_F(ChatTest, TheArrayFormIsAccepted) {
  server_.set_script(stream(Wire::OpenAi, {"Yes."}));
  Json obj = request(Wire::OpenAi, "array-form");
  Json arr = Json::array({obj["config"], "array-form", Json::array({Json::array({"user", "Hello?"})})});
  auto r = send(arr);
  ASSERT_TRUE(r.ok()) << r.value;
  EXPECT_EQ(r.value.at("text"), "Yes.");
}

}  // namespace
