// Reading a chart image: the fixed prompt and schema, the normalisation of
// the model's thirteen fields, and the command end to end against a
// loopback provider, including paths that leave the screenshots folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "ai/keys.h"
#include "ai/read_chart.h"
#include "fakes/ai_provider_server.h"
#include "support/png_fixture.h"
#include "support/test_env.h"

using namespace vantorell;
using namespace vantorell::ai;
using vantorell::testing::AiProviderServer;
namespace fs = std::filesystem;

namespace {

// The pure checks feed text straight into normalize_image_read and read_price. The
// ReadChartCommand tests instead send read_chart_image through a whole test app whose provider is
// a loopback server, which answers from scripted replies and records what it receives. A command
// test therefore looks in two places: the answer handed back to the caller, and the recorded
// request, from which sent_width decodes the picture to learn its size. A refusal is proved by an
// empty record. The fixture must swap the secret store before it builds the app, and must put the
// earlier one back afterwards.
TEST(ReadChart, PromptAndSchema) {
  // The size is in bytes, so an edit that changes the prompt's length has to change this number
  // too.
  EXPECT_EQ(kImageReadSystemPrompt.size(), 2218u);
  EXPECT_FALSE(kImageReadSystemPrompt.ends_with("\n"));
  Json schema = image_read_schema();
  EXPECT_EQ(schema["additionalProperties"], false);
  // JSON arrays compare in order, so moving a field within the list fails just as dropping one
  // does.
  EXPECT_EQ(schema["required"],
            Json::parse(R"(["structure","last_break","price_at_levels","support","resistance","last_candle",
                        "moving_averages","rsi","macd","divergence","candle_size","bollinger","volume"])"));
  EXPECT_EQ(schema["properties"]["rsi"], Json::parse(R"({"type":"number"})"));
  EXPECT_EQ(schema["properties"]["last_break"],
            Json::parse(R"({"type":"string","enum":["bos_up","bos_down","choch_up","choch_down","none"]})"));
}

// The reading with every field at its default, then the given changes.
std::string reading(const std::string& structure, const Json& changes = Json::object()) {
  // The key order here counts, because a reading is compared as dumped text.
  Json r = Json::parse(R"({"structure":"","last_break":"none","price_at_levels":"between","support":null,)"
                       R"("resistance":null,"last_candle":"none","moving_averages":"not_visible","rsi":null,)"
                       R"("macd":"not_visible","divergence":"not_visible","candle_size":"normal",)"
                       R"("bollinger":"not_visible","volume":"not_visible"})");
  r["structure"] = structure;
  // Assigning to a key that exists replaces the value where it stands, so the order of the literal
  // survives.
  for (auto it = changes.begin(); it != changes.end(); ++it) r[it.key()] = it.value();
  return r.dump();
}

TEST(ReadChart, Normalisation) {
  struct Case {
    std::string reply;
    std::string expected;  // a reading, or the start of the error text
  };
  // Case, outer blanks, spaces and hyphens are forgiven, so "CHoCH-Up" becomes choch_up, but "Up
  // Trend" becomes no known structure and fails. Other fields fall back to their defaults instead
  // of failing: the candle "hammer" gives none and the volume 3 gives not_visible. An rsi of 100
  // is kept, while 0 and 100.5 turn null. Support 1950 above resistance 1940 drops both, yet 1950
  // alone stays. Prose around the object is ignored, but two objects with words between them do
  // not parse.
  const Case cases[] = {
      {R"(Here is the reading: {"structure":"  Uptrend "} Hope it helps.)", reading("uptrend")},
      {R"({"structure":"range","last_break":"CHoCH-Up","price_at_levels":"Near Support","support":"2,345.60",)"
       R"("resistance":2400,"last_candle":"Bullish Pin-Bar","moving_averages":"price_above","rsi":"55.2",)"
       R"("macd":"above_signal","divergence":"bearish","candle_size":"Expanding","bollinger":"squeeze","volume":3})",
       reading("range", {{"last_break", "choch_up"}, {"price_at_levels", "near_support"}, {"support", 2345.6},
                         {"resistance", 2400.0}, {"last_candle", "bullish_pin_bar"}, {"moving_averages", "price_above"},
                         {"rsi", 55.2}, {"macd", "above_signal"}, {"divergence", "bearish"},
                         {"candle_size", "expanding"}, {"bollinger", "squeeze"}})},
      {R"({"structure":"downtrend","support":1950,"resistance":1940,"rsi":100,"last_candle":"hammer"})",
       reading("downtrend", {{"rsi", 100.0}})},
      {R"({"structure":"uptrend","support":1940,"resistance":1950,"rsi":100.5})",
       reading("uptrend", {{"support", 1940.0}, {"resistance", 1950.0}})},
      {R"({"structure":"uptrend","support":1950})", reading("uptrend", {{"support", 1950.0}})},
      {R"({"structure":"uptrend","support":0,"resistance":-5,"rsi":0})", reading("uptrend")},
      {R"({"structure":"uptrend","support":"inf","resistance":"0x10","rsi":"12abc"})", reading("uptrend")},
      // Read as a generic value: a repeated key is no error here.
      {R"({"structure":"uptrend","structure":"range"})", reading("range")},
      {"I cannot read this chart.", "The model did not reply with JSON: I cannot read this chart."},
      {"} backwards {", "The model did not reply with JSON: } backwards {"},
      {R"({"structure":"Up Trend"})", R"(The model did not name the chart's structure: {"structure":"Up Trend"})"},
      {R"({"structure":5})", R"(The model did not name the chart's structure: {"structure":5})"},
      {R"({"structure":"range"} and {"more":1})", "The model's reply did not match the expected format (parse error"},
  };
  for (const auto& c : cases) {
    auto r = normalize_image_read(c.reply);
    // The opening brace tells the two kinds of case apart, since none of the error texts begins
    // with one.
    if (c.expected.starts_with("{")) {
      ASSERT_TRUE(r) << c.reply << ": " << r.error();
      // Text is stricter than JSON equality here: 2400 and 2400.0 are equal as numbers but dump
      // differently, so a price must come out as floating point.
      EXPECT_EQ(r->dump(), c.expected) << c.reply;
    } else {
      ASSERT_FALSE(r) << c.reply;
      EXPECT_TRUE(r.error().starts_with(c.expected)) << r.error();
      // This holds because the failing replies in the table are short enough to be quoted whole.
      EXPECT_TRUE(r.error().ends_with(c.reply)) << r.error();
    }
  }
  // Excerpts of long replies are clipped to 200 characters.
  const std::string prose(250, 'p');
  EXPECT_EQ(normalize_image_read(prose).error(), "The model did not reply with JSON: " + std::string(200, 'p') + "\u2026");
}

TEST(ReadChart, PricesAsTheModelWritesThem) {
  // A thousands comma and outer blanks are dropped before parsing, and an exponent is accepted.
  // Zero, negatives, "nan", the empty string and a boolean give no price at all, not a price of 0.
  const std::pair<Json, std::optional<double>> cases[] = {
      {Json("2,345.60"), 2345.6}, {Json(" 1.0850 "), 1.085}, {Json(12), 12.0},      {Json(0), std::nullopt},
      {Json("-5"), std::nullopt}, {Json("nan"), std::nullopt}, {Json(""), std::nullopt}, {Json(true), std::nullopt},
      {Json("1e3"), 1000.0},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(read_price(in), out) << in.dump();
}

class ReadChartCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    store = std::make_shared<platform::MemorySecretStore>();
    // The swap comes before make_app so that the app is built with the empty in-memory store
    // already in place.
    previous = platform::replace_secret_store(store);
    t = vantorell::testing::make_app();
    shots = vantorell::testing::app_data() / "screenshots";
    fs::create_directories(shots / "2026/03");
    // At 1920 pixels the picture is wider than both the 1600 and the 1280 limit, so both kinds of
    // request have to shrink it.
    vantorell::testing::write_grey_png(shots / "2026/03/1.png", 1920, 1080);
  }
  void TearDown() override { platform::replace_secret_store(previous); }
  // The path goes in unchecked, which lets the refusal test pass bad ones. The base URL ends in
  // /v1 for every kind, although a local Ollama is called under /api.
  Json request(const std::string& kind, const std::string& path) {
    return {{"request",
             {{"config", {{"kind", kind}, {"baseUrl", server.url() + "/v1"}, {"model", "vision"}}},
              {"path", path},
              {"prompt", "Read EURUSD H1."}}}};
  }
  // Declared before the app, so it is destroyed after it and the app never outlives its provider.
  AiProviderServer server;
  std::shared_ptr<platform::MemorySecretStore> store;
  std::shared_ptr<platform::SecretStore> previous;
  std::unique_ptr<vantorell::testing::TestApp> t;
  fs::path shots;
};

// Returns the width of the JPEG inside a recorded request, or 0 if no baseline frame header is
// found. Ollama gets bare base64 in its images list, while the other form carries a data URL whose
// first 23 characters, "data:image/jpeg;base64,", are cut off.
int sent_width(const Json& body, const std::string& kind) {
  std::string b64 = kind == "ollama" ? body["messages"][1]["images"][0].get<std::string>()
                                     : body["messages"][1]["content"][0]["image_url"]["url"].get<std::string>().substr(23);
  // The frame header's width, read from the decoded bytes.
  std::string bytes;
  // Whatever is not a letter, a digit or a plus counts as the slash, 63, so the input has to be
  // valid base64.
  auto val = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : 63;
  };
  // Four characters carry 24 bits, which make three bytes: "/9j/" is 63, 61, 35, 63 and gives FF
  // D8 FF. Padding counts as zero bits, so the last group may add stray zero bytes, far behind the
  // header that is wanted.
  for (size_t i = 0; i + 3 < b64.size(); i += 4) {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = (v << 6) | (b64[i + k] == '=' ? 0 : val(b64[i + k]));
    bytes += static_cast<char>(v >> 16);
    bytes += static_cast<char>((v >> 8) & 0xFF);
    bytes += static_cast<char>(v & 0xFF);
  }
  // Starts after the two-byte start marker. From FF C0 come two bytes of length, one of precision
  // and two of height, so the width sits at offsets 7 and 8, high byte first: 06 40 is 1600. The
  // casts matter because a plain char may be signed and would then not equal 0xFF.
  for (size_t i = 2; i + 9 < bytes.size(); ++i)
    if (static_cast<uint8_t>(bytes[i]) == 0xFF && static_cast<uint8_t>(bytes[i + 1]) == 0xC0)
      return (static_cast<uint8_t>(bytes[i + 7]) << 8) | static_cast<uint8_t>(bytes[i + 8]);
  return 0;
}

TEST_F(ReadChartCommand, CloudAndLocalRequests) {
  server.script("POST", "/v1/chat/completions",
                {AiProviderServer::openai_text(R"({"structure":"range","rsi":42,"volume":"HIGH"})")});
  auto r = vantorell::testing::call(*t, "read_chart_image", request("openai", "2026/03/1.png"));
  ASSERT_TRUE(r.ok()) << r.value;
  // Keys keep the order they were added in; sorted by name, elapsedMs would come first.
  EXPECT_EQ(r.value.begin().key(), "read");
  EXPECT_EQ(r.value["read"]["structure"], "range");
  EXPECT_EQ(r.value["read"]["rsi"], 42);
  EXPECT_EQ(r.value["read"]["volume"], "high");
  EXPECT_TRUE(r.value["elapsedMs"].is_number_unsigned());
  auto body = server.requests().back().json();
  EXPECT_EQ(sent_width(body, "openai"), 1600);
  EXPECT_EQ(body["messages"][1]["content"][1]["text"], "Read EURUSD H1.");
  EXPECT_EQ(body["response_format"]["json_schema"]["schema"], image_read_schema());

  // Local: 1280 pixels, and Ollama gets the temperature.
  server.clear();
  // The answer to the version probe marks the local server as Ollama, so the chat goes to
  // /api/chat in Ollama's own form.
  server.script("GET", "/api/version", {AiProviderServer::json(200, {{"version", "0.6"}})});
  server.script("POST", "/api/chat", {AiProviderServer::ollama_text(R"({"structure":"downtrend"})")});
  r = vantorell::testing::call(*t, "read_chart_image", request("local", "2026/03/1.png"));
  ASSERT_TRUE(r.ok()) << r.value;
  // The probe is recorded as well, so the chat is the last request and not the first.
  body = server.requests().back().json();
  EXPECT_EQ(sent_width(body, "ollama"), 1280);
  EXPECT_EQ(body["options"]["temperature"], 0.1);
  // Only the start is compared, since the local system message may carry more text after the fixed
  // prompt.
  EXPECT_EQ(body["messages"][0]["content"].get<std::string>().substr(0, kImageReadSystemPrompt.size()),
            kImageReadSystemPrompt);
}

TEST_F(ReadChartCommand, RefusedBeforeAnyWork) {
  // The link makes "escape/2026.png" look plain although it leads out of the folder, so checking
  // the text of the path alone would let it pass.
  fs::create_symlink(vantorell::testing::app_data(), shots / "escape");
  for (const std::string path : {"../vantorell.db", "/etc/passwd", "2026/../../x.png", "", "escape/2026.png"}) {
    auto r = vantorell::testing::call(*t, "read_chart_image", request("openai", path));
    EXPECT_EQ(r.value, "invalid screenshot path: " + path) << path;
  }
  // An unknown kind fails while the arguments are decoded, before the path or the model is looked
  // at.
  auto none = vantorell::testing::call(
      *t, "read_chart_image",
      Json{{"request", {{"config", {{"kind", "none"}, {"model", "m"}}}, {"path", "2026/03/1.png"}, {"prompt", "p"}}}});
  EXPECT_TRUE(none.value.get<std::string>().starts_with(
      "invalid args `request` for command `read_chart_image`: unknown variant `none`"))
      << none.value;
  // The request may also come as an array in the order config, path, prompt. Getting as far as the
  // model check shows it was decoded, and a model of one blank counts as none chosen.
  auto array_form = vantorell::testing::call(
      *t, "read_chart_image",
      Json{{"request", Json::array({Json{{"kind", "openai"}, {"model", " "}}, "2026/03/1.png", "p"})}});
  EXPECT_EQ(array_form.value, "Choose a model in Settings \u2192 AI Provider.");
  // This path is well formed and its folder exists, so it passes the path check and fails only
  // when the file is opened.
  auto missing = vantorell::testing::call(*t, "read_chart_image", request("openai", "2026/03/404.png"));
  EXPECT_EQ(missing.value, "Could not read " + (shots / "2026/03/404.png").string() +
                               ": No such file or directory (os error 2)");
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
