// The structured call, the server check and the connection test against a
// real loopback provider in each wire format: exact requests, the schema-less
// resend, the language retry and the trader's error texts.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ai/check.h"
#include "ai/keys.h"
#include "ai/structured.h"
#include "fakes/ai_provider_server.h"
#include "support/test_env.h"

using namespace vantorell;
using namespace vantorell::ai;
using vantorell::testing::AiProviderServer;
using Reply = AiProviderServer::Reply;

namespace {

const std::string kLatin =
    "Write only with Latin letters. Never use Chinese, Japanese or Korean characters or punctuation, not even for a "
    "single word.";

// Key order of a request body is the client's business; compare as values.
nlohmann::json unordered(const Json& j) { return nlohmann::json::parse(j.dump(), nullptr, false); }

class Structured : public ::testing::Test {
 protected:
  void SetUp() override {
    store = std::make_shared<platform::MemorySecretStore>();
    previous = platform::replace_secret_store(store);
  }
  void TearDown() override {
    platform::replace_secret_store(previous);
    unsetenv("VANTORELL_OPENAI_BASE");
    unsetenv("VANTORELL_GEMINI_BASE");
  }
  ProviderConfig cfg(ProviderKind kind, std::optional<std::string> base, std::string model = "m") {
    ProviderConfig c;
    c.kind = kind;
    c.baseUrl = std::move(base);
    c.model = std::move(model);
    return c;
  }
  StructuredRequest request(ProviderConfig c, bool schema = true) {
    StructuredRequest r;
    r.config = std::move(c);
    r.system = "SYS";
    r.parts = {ImagePart{"QUJD"}, TextPart{"first"}, TextPart{"second"}};
    if (schema) r.schema = object_schema({{"structure", string_enum_schema({"uptrend", "range"})}});
    return r;
  }
  AiProviderServer server;
  std::shared_ptr<platform::MemorySecretStore> store;
  std::shared_ptr<platform::SecretStore> previous;
};

TEST_F(Structured, AnthropicRequestAndFallbackModels) {
  set_api_key("anthropic", "sk-ant");
  server.script("POST", "/v1/messages", {AiProviderServer::anthropic_text("{\"a\":"), });
  server.script("POST", "/v1/messages",
                {AiProviderServer::json(200, {{"content", Json::array({{{"type", "text"}, {"text", "{\"a\":"}},
                                                                       {{"type", "tool_use"}, {"text", "no"}},
                                                                       {{"type", "text"}, {"text", "1}"}}})}})});
  auto r = request(cfg(ProviderKind::Anthropic, server.url() + "//", "claude-sonnet-5-5"));
  auto reply = ask_structured(r);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, "{\"a\":1}");

  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, "/v1/messages");
  EXPECT_EQ(reqs[0].headers["x-api-key"], "sk-ant");
  EXPECT_EQ(reqs[0].headers["anthropic-version"], "2026-10-21");
  EXPECT_EQ(reqs[0].headers["anthropic-beta"], "server-side-fallback-2026-07-01");
  EXPECT_EQ(reqs[0].headers.count("authorization"), 0u);
  Json expected = {
      {"model", "claude-sonnet-5-5"},
      {"max_tokens", 16000},
      {"system", "SYS\n\n" + kLatin},
      {"messages", Json::array({{{"role", "user"},
                                 {"content", Json::array({{{"type", "image"},
                                                           {"source", {{"type", "base64"},
                                                                       {"media_type", "image/jpeg"},
                                                                       {"data", "QUJD"}}}},
                                                          {{"type", "text"}, {"text", "first"}},
                                                          {{"type", "text"}, {"text", "second"}}})}}})},
      {"output_config", {{"format", {{"type", "json_schema"}, {"schema", *r.schema}}}}},
      {"fallbacks", "default"}};
  EXPECT_EQ(unordered(reqs[0].json()), unordered(expected));

  server.clear();
  server.script("POST", "/v1/messages", {AiProviderServer::anthropic_text("ok")});
  auto plain = request(cfg(ProviderKind::Anthropic, server.url(), "claude-sonnet-5-5 "), false);
  ASSERT_TRUE(ask_structured(plain));
  auto again = server.requests();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].headers.count("anthropic-beta"), 0u);
  EXPECT_FALSE(again[0].json().contains("fallbacks"));
  EXPECT_FALSE(again[0].json().contains("output_config"));
  EXPECT_EQ(again[0].json()["model"], "claude-sonnet-5-5 ");
}

TEST_F(Structured, AnthropicStopReasonsAndMissingKey) {
  auto r = request(cfg(ProviderKind::Anthropic, server.url()));
  EXPECT_EQ(ask_structured(r).error(), "Add your Anthropic API key in Settings \u2192 AI Provider.");
  set_api_key("anthropic", "k");
  server.script("POST", "/v1/messages",
                {AiProviderServer::json(200, {{"content", Json::array()}, {"stop_reason", "max_tokens"}}),
                 AiProviderServer::json(200, {{"content", "x"}, {"stop_reason", "refusal"}}),
                 AiProviderServer::json(200, {{"content", "not a list"}})});
  EXPECT_EQ(ask_structured(r).error(), "The model's reply was cut off (max_tokens).");
  EXPECT_EQ(ask_structured(r).error(), "The model declined to analyze this chart.");
  EXPECT_EQ(ask_structured(r).value(), "");
}

TEST_F(Structured, OpenAiRequestAndSchemalessResendOn400) {
  set_api_key("openai", "sk-o");
  server.script("POST", "/v1/chat/completions",
                {AiProviderServer::json(400, {{"error", {{"message", "response_format unsupported"}}}}),
                 AiProviderServer::openai_text("{\"structure\":\"range\"}")});
  auto r = request(cfg(ProviderKind::OpenAi, server.url() + "/v1/"));
  auto reply = ask_structured(r);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, "{\"structure\":\"range\"}");

  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].headers["authorization"], "Bearer sk-o");
  EXPECT_EQ(reqs[0].headers["content-type"], "application/json");
  Json expected = {
      {"model", "m"},
      {"messages", Json::array({{{"role", "system"}, {"content", "SYS\n\n" + kLatin}},
                                {{"role", "user"},
                                 {"content", Json::array({{{"type", "image_url"},
                                                           {"image_url", {{"url", "data:image/jpeg;base64,QUJD"}}}},
                                                          {{"type", "text"}, {"text", "first"}},
                                                          {{"type", "text"}, {"text", "second"}}})}}})},
      {"response_format",
       {{"type", "json_schema"}, {"json_schema", {{"name", "chart_read"}, {"strict", true}, {"schema", *r.schema}}}}}};
  EXPECT_EQ(unordered(reqs[0].json()), unordered(expected));
  expected.erase("response_format");
  EXPECT_EQ(unordered(reqs[1].json()), unordered(expected));

  // Without a schema a 400 is final, and without a key no authorization goes.
  server.clear();
  delete_api_key("openai");
  server.script("POST", "/v1/chat/completions", {AiProviderServer::json(400, {{"error", "bad"}})});
  EXPECT_EQ(ask_structured(request(cfg(ProviderKind::OpenAi, server.url() + "/v1"), false)).error(),
            "Provider error (400): bad");
  auto single = server.requests();
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].headers.count("authorization"), 0u);
}

TEST_F(Structured, HostedBasesComeFromTheBuildConfiguration) {
  setenv("VANTORELL_OPENAI_BASE", (server.url() + "/openai/v1").c_str(), 1);
  setenv("VANTORELL_GEMINI_BASE", (server.url() + "/v1beta/openai").c_str(), 1);
  server.script("POST", "/openai/v1/chat/completions", {AiProviderServer::openai_text("c")});
  server.script("POST", "/v1beta/openai/chat/completions", {AiProviderServer::openai_text("g")});
  set_api_key("gemini", "g-key");
  EXPECT_EQ(ask_structured(request(cfg(ProviderKind::ChatGpt, "https://ignored.example"))).value(), "c");
  EXPECT_EQ(ask_structured(request(cfg(ProviderKind::Gemini, std::nullopt))).value(), "g");
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].headers["authorization"], "Bearer g-key");
}

TEST_F(Structured, OllamaRequestAtTheServerRoot) {
  server.script("GET", "/api/version", {AiProviderServer::json(200, {{"version", "0.6.2"}})});
  server.script("POST", "/api/chat", {AiProviderServer::ollama_text("{}")});
  auto r = request(cfg(ProviderKind::Local, server.url() + "/v1/"));
  r.temperature = 0.1;
  ASSERT_EQ(ask_structured(r).value(), "{}");
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].path, "/api/version");
  EXPECT_EQ(reqs[1].path, "/api/chat");
  EXPECT_EQ(reqs[1].headers.count("authorization"), 0u);
  Json expected = {{"model", "m"},
                   {"stream", false},
                   {"messages", Json::array({{{"role", "system"}, {"content", "SYS\n\n" + kLatin}},
                                             {{"role", "user"}, {"content", "first\n\nsecond"}, {"images", {"QUJD"}}}})},
                   {"options", {{"num_ctx", 8192}, {"num_predict", 1500}, {"temperature", 0.1}, {"repeat_penalty", 1.15}}},
                   {"format", *r.schema}};
  EXPECT_EQ(unordered(reqs[1].json()), unordered(expected));

  server.clear();
  server.script("GET", "/api/version", {AiProviderServer::json(200, {{"version", "0.6.2"}})});
  server.script("POST", "/api/chat",
                {AiProviderServer::json(200, {{"message", {{"content", "half"}}}, {"done_reason", "length"}}),
                 {200, "{\"message\":{}}", "application/json"}});
  auto plain = request(cfg(ProviderKind::Local, server.url()), false);
  plain.parts = {TextPart{"only"}};
  EXPECT_EQ(ask_structured(plain).error(), "The model's reply was cut off before it finished. Try again.");
  EXPECT_EQ(ask_structured(plain).error(),
            "Unexpected response from " + server.url() + "/api/chat: {\"message\":{}}");
  Json body = server.requests()[1].json();
  EXPECT_EQ(body["messages"][1]["images"], Json::array());
  EXPECT_FALSE(body["options"].contains("temperature"));
  EXPECT_FALSE(body.contains("format"));
}

TEST_F(Structured, LocalServerWithoutOllamaApiKeepsItsV1) {
  server.script("POST", "/v1/chat/completions", {AiProviderServer::openai_text("fine")});
  EXPECT_EQ(ask_structured(request(cfg(ProviderKind::Local, server.url() + "/v1"))).value(), "fine");
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].path, "/api/version");
  EXPECT_EQ(reqs[1].path, "/v1/chat/completions");
}

TEST_F(Structured, LanguageRetry) {
  server.script("POST", "/v1/chat/completions",
                {AiProviderServer::openai_text("\u4e0a\u5347 trend"), AiProviderServer::openai_text("Up\uff0cthen")});
  auto r = request(cfg(ProviderKind::OpenAi, server.url() + "/v1"));
  r.config.language = "id";
  EXPECT_EQ(ask_structured(r).value(), "Up, then");
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  const std::string retry =
      "SYS\n\nYour previous reply mixed in Chinese characters. Write every text value in Bahasa Indonesia only, with "
      "Latin letters.\n\n" +
      std::string(kIndonesianInstruction) + "\n" + kLatin;
  EXPECT_EQ(reqs[1].json()["messages"][0]["content"], retry);

  // A failed second call falls back to the first reply, cleaned up.
  server.clear();
  server.script("POST", "/v1/chat/completions",
                {AiProviderServer::openai_text("Naik\u3002\u4e0a"), AiProviderServer::json(500, {{"error", "down"}})});
  r.config.language.reset();
  EXPECT_EQ(ask_structured(r).value(), "Naik. ");
  EXPECT_EQ(server.requests().size(), 2u);

  // The Ollama retry lowers the temperature.
  server.clear();
  server.script("GET", "/api/version", {AiProviderServer::json(200, {{"version", "1"}})});
  server.script("POST", "/api/chat",
                {AiProviderServer::ollama_text("\u6f22"), AiProviderServer::ollama_text("plain")});
  auto local = request(cfg(ProviderKind::Local, server.url()));
  local.temperature = 0.7;
  EXPECT_EQ(ask_structured(local).value(), "plain");
  auto chats = server.requests();
  ASSERT_EQ(chats.size(), 4u);
  EXPECT_EQ(chats[1].json()["options"]["temperature"], 0.7);
  EXPECT_EQ(chats[3].json()["options"]["temperature"], 0.1);
}

TEST_F(Structured, ErrorTextsAndNothingSentWhenRefused) {
  server.script("POST", "/v1/chat/completions",
                {AiProviderServer::json(401, {{"error", {{"message", "Invalid key"}}}}),
                 {404, "no such model", "text/plain"}, {500, "<html>oops</html>", "text/html"},
                 AiProviderServer::json(200, {{"choices", Json::array({{{"message", {{"refusal", "no charts"}}}}})}}),
                 AiProviderServer::json(200, {{"choices", Json::array()}})});
  auto r = request(cfg(ProviderKind::OpenAi, server.url() + "/v1"), false);
  EXPECT_EQ(ask_structured(r).error(),
            "The API key was rejected (401). Check it in Settings \u2192 AI Provider. Invalid key");
  EXPECT_EQ(ask_structured(r).error(), "Model or endpoint not found (404). Check the model name and URL. no such model");
  EXPECT_EQ(ask_structured(r).error(), "Provider error (500): <html>oops</html>");
  EXPECT_EQ(ask_structured(r).error(), "The model declined: no charts");
  EXPECT_EQ(ask_structured(r).error(),
            "Unexpected response from " + server.url() + "/v1/chat/completions: {\"choices\":[]}");

  const std::string dead = "http://127.0.0.1:" + std::to_string(vantorell::testing::closed_port());
  EXPECT_EQ(ask_structured(request(cfg(ProviderKind::Local, dead + "/v1"))).error(),
            "Can't reach " + dead + "/v1/chat/completions. If this is a local model, is Ollama or LM Studio running?");

  server.clear();
  for (auto kind : {ProviderKind::Local, ProviderKind::OpenAi, ProviderKind::ChatGpt, ProviderKind::Gemini,
                    ProviderKind::Anthropic})
    EXPECT_EQ(ask_structured(request(cfg(kind, server.url(), " \t "))).error(),
              "Choose a model in Settings \u2192 AI Provider.");
  set_api_key("openai", "sk-secret");
  EXPECT_EQ(ask_structured(request(cfg(ProviderKind::OpenAi, "http://example.com/v1"))).error(),
            "For your API key's safety, use an https:// address (got http://example.com/v1).");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Structured, ServerCheck) {
  server.script("GET", "/v1/models",
                {AiProviderServer::json(200, {{"data", Json::array({{{"id", "qwen2.5vl:3b"}}, {{"id", "llava:latest"}},
                                                                     {{"id", "gemma:7b"}}, {{"id", 5}}})}})});
  const std::string base = server.url() + "/v1";
  EXPECT_FALSE(check_ai_server(cfg(ProviderKind::Local, base + "/", "qwen2.5vl:3b")));
  EXPECT_FALSE(check_ai_server(cfg(ProviderKind::Local, base, " llava ")));
  EXPECT_EQ(check_ai_server(cfg(ProviderKind::Local, base, "gemma")).value_or(""),
            "Connected to " + base +
                ", but the model \"gemma\" isn't installed (installed: qwen2.5vl:3b, llava:latest, gemma:7b). Run: "
                "ollama pull gemma");
  server.script("GET", "/empty/models", {AiProviderServer::json(200, {{"data", "x"}})});
  EXPECT_EQ(check_ai_server(cfg(ProviderKind::Local, server.url() + "/empty", "m")).value_or(""),
            "Connected to " + server.url() + "/empty, but the model \"m\" isn't installed (installed: none). Run: "
            "ollama pull m");
  const std::string dead = "http://127.0.0.1:" + std::to_string(vantorell::testing::closed_port()) + "/v1";
  EXPECT_EQ(check_ai_server(cfg(ProviderKind::Local, dead, "m")).value_or(""),
            "Can't reach " + dead + ". If this is a local model, is Ollama or LM Studio running?");

  // OpenAI-compatible: any model list counts.
  set_api_key("openai", "sk-o");
  EXPECT_FALSE(check_ai_server(cfg(ProviderKind::OpenAi, base, "anything")));
  EXPECT_EQ(server.requests().back().headers["authorization"], "Bearer sk-o");

  // Anthropic: the model is looked up as one path segment.
  EXPECT_EQ(check_ai_server(cfg(ProviderKind::Anthropic, server.url(), "c")).value_or(""),
            "Add your Anthropic API key.");
  set_api_key("anthropic", "sk-a");
  server.script("GET", "/v1/models/claude-x", {AiProviderServer::json(200, {{"id", "claude-x"}})});
  EXPECT_FALSE(check_ai_server(cfg(ProviderKind::Anthropic, server.url() + "/", " claude-x ")));
  auto lookup = server.requests().back();
  EXPECT_EQ(lookup.headers["x-api-key"], "sk-a");
  EXPECT_EQ(lookup.headers["anthropic-version"], "2026-10-21");
  EXPECT_EQ(lookup.headers.count("authorization"), 0u);
  EXPECT_EQ(check_ai_server(cfg(ProviderKind::Anthropic, server.url(), "../../v1/models?x=#y")).value_or(""),
            "Model or endpoint not found (404). Check the model name and URL. not found");
  EXPECT_EQ(server.requests().back().path, "/v1/models/..%2F..%2Fv1%2Fmodels%3Fx%3D%23y");

  const size_t sent = server.requests().size();
  EXPECT_EQ(check_ai_server(cfg(ProviderKind::OpenAi, base, "  ")).value_or(""), "Choose a model.");
  EXPECT_EQ(server.requests().size(), sent);
}

TEST_F(Structured, ConnectionTest) {
  server.script("GET", "/v1/models", {AiProviderServer::json(200, {{"data", Json::array({{{"id", "m"}}})}})});
  server.script("POST", "/v1/chat/completions", {AiProviderServer::openai_text("Sure, whatever")});
  auto ms = test_ai_connection(cfg(ProviderKind::Local, server.url() + "/v1", "m"));
  ASSERT_TRUE(ms) << ms.error();
  auto prompt = server.requests().back().json();
  EXPECT_EQ(prompt["messages"][0]["content"], "You are a helpful assistant.\n\n" + kLatin);
  EXPECT_EQ(prompt["messages"][1]["content"][0]["text"], "Reply with the single word OK.");
  EXPECT_FALSE(prompt.contains("response_format"));

  server.clear();
  server.script("GET", "/v1/models", {AiProviderServer::json(200, {{"data", Json::array()}})});
  EXPECT_FALSE(test_ai_connection(cfg(ProviderKind::Local, server.url() + "/v1", "m")));
  for (const auto& req : server.requests()) EXPECT_EQ(req.method, "GET");  // no prompt sent

  EXPECT_EQ(test_ai_connection(cfg(ProviderKind::ChatGpt, std::nullopt, " ")).error(),
            "Choose a model in Settings \u2192 AI Provider.");
}

TEST_F(Structured, CommandsDecodeTheirConfig) {
  auto t = vantorell::testing::make_app();
  server.script("GET", "/v1/models", {AiProviderServer::json(200, {{"data", Json::array({{{"id", "m"}}})}})});
  auto ok = vantorell::testing::call(*t, "check_ai_server",
                                     {{"config", {{"kind", "local"}, {"baseUrl", server.url() + "/v1"}, {"model", "m"}}}});
  EXPECT_TRUE(ok.ok()) << ok.value;
  EXPECT_TRUE(ok.value.is_null());
  auto bad = vantorell::testing::call(*t, "test_ai_connection", {{"config", {{"kind", "none"}, {"model", "m"}}}});
  EXPECT_EQ(bad.value,
            "invalid args `config` for command `test_ai_connection`: unknown variant `none`, expected one of `local`, "
            "`openai`, `chatgpt`, `gemini`, `anthropic`");
}

}  // namespace
