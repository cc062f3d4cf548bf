// The deep chart read: the fixed prompt and schema, the clean-up that keeps
// only the swing and zone ids the interface offered, and the command end to
// end against a loopback provider with several screenshots.
#include <gtest/gtest.h>

#include <filesystem>

#include "ai/deep_read.h"
#include "ai/keys.h"
#include "fakes/ai_provider_server.h"
#include "support/png_fixture.h"
#include "support/test_env.h"

using namespace vantorell;
using namespace vantorell::ai;
using vantorell::testing::AiProviderServer;
namespace fs = std::filesystem;

namespace {

// Tests the clean-up of a model's chart reading directly, then through the deep_read_chart
// command. The reply helper starts from a complete valid JSON reply and lays changes over it, so a
// case differs from a good reply only where it says so. The two lists below are the ids on offer;
// an id outside them, such as S99 or Z9, plays one the model made up. The command tests script a
// reply on a loopback server, look at the cleaned result, and read the recorded request to see
// what was sent.
const std::vector<std::string> kSwings = {"S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8"};
const std::vector<std::string> kZones = {"Z1", "Z2", "Z3", "Z4", "Z5"};

// A valid reply with the given changes.
std::string reply(const Json& changes = Json::object()) {
  // The blanks around the structure and explanation texts are deliberate: CleanUp expects them
  // trimmed from the result.
  Json r = Json::parse(R"({"structure":" Higher highs. ","key_zones":[],"weak_zones":[],"trend_line":[],)"
                       R"("pattern":{"name":"none","points":[]},"explanation":" Price sits between Z1 and Z2. ",)"
                       R"("above":"","below":""})");
  // Each change replaces a whole top-level value and nothing is merged deeper, so a case that
  // changes "pattern" has to give both name and points.
  for (auto it = changes.begin(); it != changes.end(); ++it) r[it.key()] = it.value();
  return r.dump();
}

TEST(DeepRead, PromptAndSchema) {
  // Pins the exact byte length, so an edit to the prompt, even of one blank, has to change this
  // number too.
  EXPECT_EQ(kDeepReadSystemPrompt.size(), 2432u);
  EXPECT_FALSE(kDeepReadSystemPrompt.ends_with("\n"));
  Json schema = deep_read_schema();
  EXPECT_EQ(schema["additionalProperties"], false);
  // JSON arrays compare element by element, so this fixes the order of the required fields as well
  // as their names.
  EXPECT_EQ(schema["required"], Json::parse(R"(["structure","key_zones","weak_zones","trend_line","pattern",)"
                                            R"("explanation","above","below"])"));
  EXPECT_EQ(schema["properties"]["pattern"]["required"], Json::parse(R"(["name","points"])"));
  // Only the number of pattern names is pinned here; swapping one name for another would still
  // pass.
  EXPECT_EQ(schema["properties"]["pattern"]["properties"]["name"]["enum"].size(), 11u);
  EXPECT_EQ(schema["properties"]["trend_line"], Json::parse(R"({"type":"array","items":{"type":"string"}})"));
}

TEST(DeepRead, KeepsOnlyOfferedIds) {
  // With a limit of 3, z2 is upper-cased and kept, the second Z2 is a duplicate, Z9 was not
  // offered, " Z4 " is trimmed and kept, and Z1 fills the last place, so Z3 is dropped. The result
  // follows the order of the reply, not that of the offered list.
  EXPECT_EQ(keep_offered_ids({"z2", "Z2", "Z9", " Z4 ", "Z1", "Z3"}, kZones, 3),
            (std::vector<std::string>{"Z2", "Z4", "Z1"}));
  EXPECT_TRUE(keep_offered_ids({"S1"}, {}, 6).empty());
  // The offered ids are compared as given.
  EXPECT_TRUE(keep_offered_ids({"s1"}, {"s1"}, 6).empty());
}

TEST(DeepRead, CleanUp) {
  // The changes go into a valid reply, and only the value under key is compared with expected; the
  // other fields of the result are not looked at.
  struct Case {
    Json changes;
    const char* key;
    Json expected;
  };
  // Weak zones lose Z2 because it is already a key zone, and Z5 is kept once. A trend line needs
  // two known swings: S3 with S99 leaves one, so the line is emptied, while three are cut to the
  // first two. A pattern name is trimmed and lower-cased, but "Double Top" with a blank matches
  // nothing and becomes none. A range left with one known point also becomes none, none itself
  // loses its points, and seven points are cut to six.
  const Case cases[] = {
      {{{"key_zones", {"z2", "Z2", "Z9", "Z4", "Z1", "Z3"}}}, "key_zones", {"Z2", "Z4", "Z1"}},
      {{{"key_zones", {"Z2"}}, {"weak_zones", {"Z2", "Z5", "z5", "Z7"}}}, "weak_zones", {"Z5"}},
      {{{"trend_line", {"S3"}}}, "trend_line", Json::array()},
      {{{"trend_line", {"S3", "S99"}}}, "trend_line", Json::array()},
      {{{"trend_line", {"S3", "S5", "S7"}}}, "trend_line", {"S3", "S5"}},
      {{{"pattern", {{"name", " Double_Top "}, {"points", {"S4", "S6"}}}}},
       "pattern",
       {{"name", "double_top"}, {"points", {"S4", "S6"}}}},
      {{{"pattern", {{"name", "Double Top"}, {"points", {"S4", "S6"}}}}}, "pattern", {{"name", "none"}, {"points", Json::array()}}},
      {{{"pattern", {{"name", "range"}, {"points", {"S4", "S44"}}}}}, "pattern", {{"name", "none"}, {"points", Json::array()}}},
      {{{"pattern", {{"name", "none"}, {"points", {"S4", "S5"}}}}}, "pattern", {{"name", "none"}, {"points", Json::array()}}},
      {{{"pattern", {{"name", "range"}, {"points", {"S1", "S2", "S3", "S4", "S5", "S6", "S7"}}}}},
       "pattern",
       {{"name", "range"}, {"points", {"S1", "S2", "S3", "S4", "S5", "S6"}}}},
      {Json::object(), "structure", "Higher highs."},
      {Json::object(), "explanation", "Price sits between Z1 and Z2."},
  };
  for (const auto& c : cases) {
    auto r = clean_deep_read(reply(c.changes), kSwings, kZones);
    // ASSERT leaves the test here on an error, so the next line does not read a result that holds
    // no value.
    ASSERT_TRUE(r) << c.changes.dump() << ": " << r.error();
    EXPECT_EQ((*r)[c.key], c.expected) << c.changes.dump();
  }
  // Without offered swings there is no line and no pattern.
  auto none = clean_deep_read(
      reply({{"trend_line", {"S1", "S2"}}, {"pattern", {{"name", "range"}, {"points", {"S1", "S2"}}}}}), {}, kZones);
  ASSERT_TRUE(none);
  EXPECT_EQ((*none)["trend_line"], Json::array());
  EXPECT_EQ((*none)["pattern"]["name"], "none");
  // Keys in their fixed order.
  std::vector<std::string> keys;
  for (auto it = none->begin(); it != none->end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"structure", "key_zones", "weak_zones", "trend_line", "pattern",
                                            "explanation", "above", "below"}));
}

TEST(DeepRead, Refusals) {
  Json missing = Json::parse(reply());
  // The helper can only overwrite fields, so a missing one has to be erased from the parsed reply.
  missing.erase("below");
  // The expected texts are prefixes, which leaves the parser's own detail after them free to vary.
  // An explanation of blanks counts as empty, and a repeated key is refused rather than letting
  // one of the two values win.
  const std::pair<std::string, std::string> cases[] = {
      {reply({{"explanation", "   "}}), "The model returned an empty reading. Try again."},
      {missing.dump(), "The model's reply did not match the expected format (missing field `below`): "},
      {reply({{"key_zones", "Z1"}}), "The model's reply did not match the expected format (invalid type"},
      {R"({"structure":"a","structure":"b"})", "The model's reply did not match the expected format ("},
      {"no json here", "The model did not reply with JSON: no json here"},
  };
  for (const auto& [text, expected] : cases) {
    auto r = clean_deep_read(text, kSwings, kZones);
    ASSERT_FALSE(r) << text;
    EXPECT_TRUE(r.error().starts_with(expected)) << r.error();
  }
}

// Runs the command in a test app with an in-memory secret store, a loopback provider and real
// image files on disk.
class DeepReadCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    store = std::make_shared<platform::MemorySecretStore>();
    // The swap comes before make_app so that the app starts with the memory store already in
    // place. The store it replaces is kept for TearDown.
    previous = platform::replace_secret_store(store);
    t = vantorell::testing::make_app();
    shots = vantorell::testing::app_data() / "screenshots";
    fs::create_directories(shots / "2026/03");
    // There is no 404.png among these; the refusal test relies on that file being absent.
    for (const char* name : {"1.png", "2.png", "3.png"}) vantorell::testing::write_grey_png(shots / "2026/03" / name, 640, 360);
  }
  // The secret store is shared beyond this fixture, so without this step later tests would go on
  // using the memory store.
  void TearDown() override { platform::replace_secret_store(previous); }
  // Builds the command's single argument, named "request", with the provider address pointing at
  // the loopback server. Passing false for with_ids leaves out both id lists, which makes the
  // argument fail to decode.
  Json request(Json images, bool with_ids = true) {
    Json r = {{"config", {{"kind", "openai"}, {"baseUrl", server.url() + "/v1"}, {"model", "vision"}}},
              {"images", std::move(images)},
              {"prompt", "Swings: S1 high 2350. Zones: Z1 2340-2342."}};
    if (with_ids) {
      r["swingIds"] = kSwings;
      r["zoneIds"] = kZones;
    }
    return {{"request", r}};
  }
  // Members are destroyed in reverse order, so the server declared first outlives the app that
  // sends requests to it.
  AiProviderServer server;
  std::shared_ptr<platform::MemorySecretStore> store;
  std::shared_ptr<platform::SecretStore> previous;
  std::unique_ptr<vantorell::testing::TestApp> t;
  fs::path shots;
};

TEST_F(DeepReadCommand, SendsCaptionedScreenshotsThenThePrompt) {
  // The scripted reply holds z1 and the unoffered Z8. Getting back just Z1 shows that the command
  // passes the reply through the same clean-up.
  server.script("POST", "/v1/chat/completions",
                {AiProviderServer::openai_text(reply({{"key_zones", {"z1", "Z8"}}, {"trend_line", {"S2", "S4"}}}))});
  // The second image is given as an array of path and caption instead of an object; both forms are
  // accepted in one list.
  auto r = vantorell::testing::call(
      *t, "deep_read_chart",
      request(Json::array({Json{{"path", "2026/03/1.png"}, {"caption", "Earlier screenshot"}},
                           Json::array({"2026/03/2.png", ""}),
                           Json{{"path", "2026/03/3.png"}, {"caption", "Current screenshot"}}})));
  ASSERT_TRUE(r.ok()) << r.value;
  EXPECT_EQ(r.value["read"]["key_zones"], Json::array({"Z1"}));
  EXPECT_EQ(r.value["read"]["trend_line"], Json::array({"S2", "S4"}));
  EXPECT_TRUE(r.value["elapsedMs"].is_number_unsigned());
  auto body = server.requests().back().json();
  const Json& parts = body["messages"][1]["content"];
  // Three images give a caption and a picture each, and the prompt comes last: 3 * 2 + 1 = 7
  // parts, with the prompt at index 6.
  ASSERT_EQ(parts.size(), 7u);
  EXPECT_EQ(parts[0]["text"], "Earlier screenshot");
  EXPECT_EQ(parts[1]["type"], "image_url");
  EXPECT_EQ(parts[2]["text"], "");  // an empty caption is still sent
  EXPECT_EQ(parts[3]["type"], "image_url");
  EXPECT_EQ(parts[4]["text"], "Current screenshot");
  EXPECT_EQ(parts[6]["text"], "Swings: S1 high 2350. Zones: Z1 2340-2342.");
  EXPECT_EQ(body["response_format"]["json_schema"]["schema"], deep_read_schema());
}

TEST_F(DeepReadCommand, RefusedBeforeAnyProviderCall) {
  auto empty = vantorell::testing::call(*t, "deep_read_chart", request(Json::array()));
  EXPECT_EQ(empty.value, "No screenshot to analyze.");
  // The image here is a good one, so the id lists left out are the only reason for the refusal.
  auto no_ids = vantorell::testing::call(
      *t, "deep_read_chart", request(Json::array({Json{{"path", "2026/03/1.png"}, {"caption", ""}}}), false));
  EXPECT_TRUE(no_ids.value.get<std::string>().starts_with("invalid args `request` for command `deep_read_chart`"))
      << no_ids.value;
  // This path would climb out of the screenshots folder. The message repeats it as it was sent.
  auto escape = vantorell::testing::call(
      *t, "deep_read_chart", request(Json::array({Json{{"path", "../vantorell.db"}, {"caption", ""}}})));
  EXPECT_EQ(escape.value, "invalid screenshot path: ../vantorell.db");
  // The absent file is third of four, so two readable images before it must not lead to a partial
  // request.
  Json images = Json::array();
  for (const char* p : {"2026/03/1.png", "2026/03/2.png", "2026/03/404.png", "2026/03/3.png"})
    images.push_back({{"path", p}, {"caption", "c"}});
  auto unreadable = vantorell::testing::call(*t, "deep_read_chart", request(images));
  EXPECT_TRUE(unreadable.value.get<std::string>().starts_with("Could not read " + (shots / "2026/03/404.png").string()))
      << unreadable.value;
  // The server's list covers all four calls above, so finding it empty shows that none of them
  // reached the provider.
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
