// The AI provider layer: configuration decoding, endpoint addresses, the
// key-safety rule, the trader's error texts and the CJK clean-up, plus the
// short GET against a real loopback server.
#include <gtest/gtest.h>

#include "ai/provider.h"
#include "fakes/ai_provider_server.h"

using namespace vantorell;
using namespace vantorell::ai;
using vantorell::testing::AiProviderServer;

namespace {

TEST(ProviderConfigDecoding, ObjectAndArrayForms) {
  struct Case {
    const char* json;
    const char* error;  // nullptr: decodes
    ProviderKind kind = ProviderKind::Local;
    const char* base = nullptr;  // nullptr: absent
    const char* model = "";
    bool indonesian = false;
  };
  const Case cases[] = {
      {R"({"kind":"local","model":"qwen"})", nullptr, ProviderKind::Local, nullptr, "qwen", false},
      {R"({"model":"m","language":"id","baseUrl":"http://x","kind":"anthropic","extra":1})", nullptr,
       ProviderKind::Anthropic, "http://x", "m", true},
      {R"({"kind":"gemini","model":"g","baseUrl":null,"language":null})", nullptr, ProviderKind::Gemini, nullptr, "g",
       false},
      {R"({"kind":"openai","model":"o","language":"ID"})", nullptr, ProviderKind::OpenAi, nullptr, "o", false},
      {R"(["chatgpt",null,"gpt"])", nullptr, ProviderKind::ChatGpt, nullptr, "gpt", false},
      {R"(["openai","https://h/v1","gpt","id"])", nullptr, ProviderKind::OpenAi, "https://h/v1", "gpt", true},
      {R"({"model":"m"})", "missing field `kind`"},
      {R"({"kind":"openai"})", "missing field `model`"},
      {R"({"kind":"none","model":"m"})",
       "unknown variant `none`, expected one of `local`, `openai`, `chatgpt`, `gemini`, `anthropic`"},
      {R"({"kind":"Local","model":"m"})",
       "unknown variant `Local`, expected one of `local`, `openai`, `chatgpt`, `gemini`, `anthropic`"},
      {R"({"kind":"local","model":5})", "invalid type: integer `5`, expected a string"},
      {R"({"kind":"local","model":null})", "invalid type: null, expected a string"},
      {R"({"kind":"local","model":"m","baseUrl":true})", "invalid type: boolean `true`, expected a string"},
      {R"(["local",null])", "invalid length 2, expected struct ProviderConfig with 4 elements"},
      {R"(["local",null,"m",null,1])", "invalid length 5, expected fewer elements in array"},
      {R"("local")", "invalid type: string \"local\", expected struct ProviderConfig"},
  };
  for (const auto& c : cases) {
    auto r = provider_config_from_json(Json::parse(c.json));
    if (c.error) {
      ASSERT_FALSE(r) << c.json;
      EXPECT_EQ(r.error(), c.error) << c.json;
      continue;
    }
    ASSERT_TRUE(r) << c.json << ": " << r.error();
    EXPECT_EQ(r->kind, c.kind) << c.json;
    EXPECT_EQ(r->baseUrl.has_value(), c.base != nullptr) << c.json;
    if (c.base) {
      EXPECT_EQ(*r->baseUrl, c.base);
    }
    EXPECT_EQ(r->model, c.model);
    EXPECT_EQ(r->indonesian(), c.indonesian) << c.json;
  }
}

ProviderConfig config(ProviderKind kind, std::optional<std::string> base) {
  ProviderConfig c;
  c.kind = kind;
  c.baseUrl = std::move(base);
  c.model = "m";
  return c;
}

TEST(Endpoints, BasesPerKind) {
  using K = ProviderKind;
  struct Case {
    K kind;
    std::optional<std::string> base;
    std::string openai_compatible;
  };
  const Case cases[] = {
      {K::Local, std::nullopt, "http://localhost:11434/v1"},
      {K::Local, "", "http://localhost:11434/v1"},
      {K::Local, "  ", "  "},
      {K::Local, "http://127.0.0.1:1234/v1/", "http://127.0.0.1:1234/v1/"},
      {K::ChatGpt, "http://ignored", "https://api.openai.com/v1"},
      {K::Gemini, "http://ignored", "https://generativelanguage.googleapis.com/v1beta/openai"},
      {K::OpenAi, std::nullopt, "https://api.openai.com/v1"},
      {K::OpenAi, "https://my.host/v1", "https://my.host/v1"},
      {K::Anthropic, std::nullopt, "https://api.openai.com/v1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(openai_compatible_base(config(c.kind, c.base)), c.openai_compatible) << kind_name(c.kind);
  EXPECT_EQ(anthropic_base(config(K::Anthropic, std::nullopt)), "https://api.anthropic.com");
  EXPECT_EQ(anthropic_base(config(K::Anthropic, "http://127.0.0.1:9")), "http://127.0.0.1:9");
  EXPECT_EQ(endpoint_url("https://h/v1///", "/chat/completions"), "https://h/v1/chat/completions");
}

TEST(Endpoints, LocalServerRoot) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "http://localhost:11434"},
      {"http://h:1/v1/", "http://h:1"},
      {"http://h:1/v1///", "http://h:1"},
      {"http://h:1/V1", "http://h:1/V1"},
      {"http://h:1//v1", "http://h:1/"},
      {"http://h:1/api", "http://h:1/api"},
      {"/", ""},
      {"/v1", ""},
  };
  for (const auto& [base, root] : cases)
    EXPECT_EQ(local_server_root(config(ProviderKind::Local, base)), root) << base.value_or("(none)");
}

TEST(KeySafety, HttpsOrLoopbackHttpOnly) {
  const std::string unsafe = "For your API key's safety, use an https:// address (got ";
  const std::pair<std::string, std::string> cases[] = {
      {"https://api.example.com/v1", ""},
      {"HTTPS://API.EXAMPLE.COM", ""},
      {"http://127.0.0.1:8080/v1", ""},
      {"http://localhost", ""},
      {"http://LOCALHOST:1234", ""},
      {"http://[::1]:11434/v1", ""},
      {"http://192.168.1.20:1234/v1", unsafe + "http://192.168.1.20:1234/v1)."},
      {"http://example.com", unsafe + "http://example.com)."},
      {"http://localhost.evil.com", unsafe + "http://localhost.evil.com)."},
      {"http://127.0.0.1@evil.com/", unsafe + "http://127.0.0.1@evil.com/)."},
      {"ftp://example.com", unsafe + "ftp://example.com)."},
      {"not a url", "Invalid server URL: not a url"},
      {"   ", "Invalid server URL:    "},
      {"", "Invalid server URL: "},
  };
  for (const auto& [url, expected] : cases) {
    auto err = require_safe_key_url(url);
    EXPECT_EQ(err.value_or(""), expected) << url;
  }
}

TEST(ErrorTexts, HttpErrors) {
  const std::string long_body(300, 'x');
  const std::pair<std::pair<long, std::string>, std::string> cases[] = {
      {{401, R"({"error":{"message":"Incorrect API key provided: sk-...abc"}})"},
       "The API key was rejected (401). Check it in Settings \u2192 AI Provider. Incorrect API key provided: sk-...abc"},
      {{403, "denied"}, "The API key was rejected (403). Check it in Settings \u2192 AI Provider. denied"},
      {{404, R"({"error":"model 'x' not found"})"},
       "Model or endpoint not found (404). Check the model name and URL. model 'x' not found"},
      {{429, R"({"error":{"message":5}})"},
       "Rate limited by the provider (429). Try again in a moment. {\"error\":{\"message\":5}}"},
      {{400, R"({"error":{"message":"tokens exceed the context length of 4096"}})"},
       "The screenshots don't fit in the model's context window. Raise the context length in your local server (LM "
       "Studio: model settings \u2192 Context Length, 8192 or more). tokens exceed the context length of 4096"},
      {{500, long_body}, "Provider error (500): " + std::string(200, 'x') + "\u2026"},
      {{502, ""}, "Provider error (502): "},
  };
  for (const auto& [in, expected] : cases) EXPECT_EQ(describe_http_error(in.first, in.second), expected);
}

TEST(ErrorTexts, RequestErrors) {
  using K = TransportError::Kind;
  EXPECT_EQ(describe_request_error("http://h/x", {K::Timeout, "t"}), "The request to http://h/x timed out.");
  EXPECT_EQ(describe_request_error("http://h/x", {K::Connect, "c"}),
            "Can't reach http://h/x. If this is a local model, is Ollama or LM Studio running?");
  EXPECT_EQ(describe_request_error("http://h/x", {K::Other, "client text"}), "client text");
}

TEST(ErrorTexts, ClipCountsCharacters) {
  const std::string two_hundred_e_acute = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "\u00e9";
    return s;
  }();
  EXPECT_EQ(clip_text(two_hundred_e_acute), two_hundred_e_acute);
  EXPECT_EQ(clip_text(two_hundred_e_acute + "z"), two_hundred_e_acute + "\u2026");
  EXPECT_EQ(clip_text("short"), "short");
}

TEST(Cjk, DetectionAndCleanUp) {
  EXPECT_TRUE(contains_cjk("trend \u4e0a\u5347"));
  EXPECT_TRUE(contains_cjk("\uff0c"));
  EXPECT_FALSE(contains_cjk("Harga bergerak naik, lalu turun."));
  const std::pair<std::string, std::string> cases[] = {
      {"Plain English, unchanged.  Two blanks stay.", "Plain English, unchanged.  Two blanks stay."},
      {"Price rose\uff0cthen fell\u3002Next", "Price rose, then fell. Next"},
      {"Up\u4e0a\u5347 trend\uff01", "Up trend! "},
      {"a\uff08b\uff09c", "a (b)c"},
      {"x\u3001y\uff1az\uff1bw\uff1f", "x, y: z; w? "},
      {"end ,\u3002", "end,. "},
      {"a\uff0c,b", "a,b"},
      {"a\u3002 .b", "a..b"},
      {"say \u6f22\"x\"", "say\"x\""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(latinize_punctuation(in), out) << in;
}

TEST(ShortGet, RepliesErrorsAndProbe) {
  AiProviderServer server;
  server.script("GET", "/ok", {AiProviderServer::json(200, {{"version", "0.5.1"}})});
  server.script("GET", "/bad", {{200, "not json", "text/plain"}});
  server.script("GET", "/denied", {AiProviderServer::json(401, {{"error", {{"message", "bad key"}}}})});

  auto ok = ai_get_json(server.url() + "/ok", {{"x-extra", "1"}}, std::string("k-123"));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ((*ok)["version"], "0.5.1");
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].headers["authorization"], "Bearer k-123");
  EXPECT_EQ(reqs[0].headers["x-extra"], "1");

  auto bad = ai_get_json(server.url() + "/bad", {}, std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("line 1, column"), std::string::npos) << bad.error();

  auto denied = ai_get_json(server.url() + "/denied", {}, std::nullopt);
  EXPECT_EQ(denied.error(), "The API key was rejected (401). Check it in Settings \u2192 AI Provider. bad key");

  const std::string dead = "http://127.0.0.1:" + std::to_string(vantorell::testing::closed_port()) + "/api/version";
  auto unreachable = ai_get_json(dead, {}, std::nullopt);
  EXPECT_EQ(unreachable.error(), "Can't reach " + dead + ". If this is a local model, is Ollama or LM Studio running?");
}

TEST(ShortGet, ProbeOllamaOnlyForAStringVersion) {
  AiProviderServer server;
  EXPECT_FALSE(probe_ollama(server.url()));  // 404
  server.script("GET", "/api/version", {{200, "<html>", "text/html"}});
  EXPECT_FALSE(probe_ollama(server.url()));
  server.script("GET", "/api/version", {AiProviderServer::json(200, {{"version", 5}})});
  EXPECT_FALSE(probe_ollama(server.url()));
  server.script("GET", "/api/version", {AiProviderServer::json(200, {{"version", "0.6.0"}})});
  EXPECT_TRUE(probe_ollama(server.url()));
}

TEST(ShortGet, KeyedRequestsNeverFollowRedirectsNorLeaveSafeHosts) {
  AiProviderServer server;
  server.script("GET", "/models", {{302, "", "text/plain", {{"Location", server.url() + "/elsewhere"}}}});
  HttpRequest req;
  req.url = server.url() + "/models";
  req.bearer = "secret";
  auto res = http_send(req);
  EXPECT_EQ(res.status, 302);
  EXPECT_EQ(server.requests().size(), 1u);

  HttpRequest away;
  away.url = "http://example.com/v1/models";
  away.headers = {{"x-api-key", "secret"}};
  auto refused = http_send(away);
  ASSERT_TRUE(refused.error);
  EXPECT_FALSE(refused.got_reply());
  EXPECT_EQ(refused.error->text, "For your API key's safety, use an https:// address (got http://example.com/v1/models).");
}

}  // namespace
