// Coaching commands: the fixed prompts and schemas, the reading of replies
// as typed records, each command's clean-up, and the commands end to end
// against a loopback provider.
#include <gtest/gtest.h>

#include "ai/coaching.h"
#include "ai/keys.h"
#include "fakes/ai_provider_server.h"
#include "platform/utf8.h"
#include "support/test_env.h"

using namespace vantorell;
using namespace vantorell::ai;
using vantorell::testing::AiProviderServer;

namespace {

// For the tests that call the prompt and answer functions directly; nothing is sent, so the model
// name is a filler. The command tests build their config as JSON with `cfg` instead.
ProviderConfig config(ProviderKind kind = ProviderKind::OpenAi, std::optional<std::string> language = std::nullopt) {
  ProviderConfig c;
  c.kind = kind;
  c.model = "m";
  c.language = std::move(language);
  return c;
}

// Counts code points rather than bytes, so a typographic character in a prompt counts once however
// many UTF-8 bytes it takes.
size_t chars(std::string_view text) { return platform::utf8::code_points(text).size(); }

TEST(CoachingPrompts, FixedTextsHaveTheirLengths) {
  // The counts pin the prompts against accidental edits: one character lost or added fails here. A
  // change that keeps the length passes, and a deliberate rewording has to bring its new count
  // along.
  EXPECT_EQ(chars(kReviewJournalSystemPrompt), 1042u);
  EXPECT_EQ(chars(kExplainAnalysisSystemPrompt), 2956u);
  EXPECT_EQ(chars(kRestateFactsSystemPrompt), 592u);
  EXPECT_EQ(chars(kExplainPatternsSystemPrompt), 1359u);
  EXPECT_EQ(chars(kPickRulesSystemPrompt), 482u);
  EXPECT_EQ(chars(kGenerateRulesSystemPrompt), 994u);
  EXPECT_EQ(chars(kGoodRuleExampleEn), 121u);
  EXPECT_EQ(chars(kGoodRuleExampleId), 129u);
  // Text is joined on with its own line breaks, such as the blank line the command test expects
  // right after the prompt, so a line feed at the end would add one too many.
  EXPECT_FALSE(kReviewJournalSystemPrompt.ends_with('\n'));
}

TEST(CoachingPrompts, ChosenByKindAndLanguage) {
  // Explaining an analysis is the command whose prompt depends on the provider: a local model gets
  // the restating prompt, the four cloud kinds share the full one.
  EXPECT_EQ(coaching_system_prompt(Coaching::ExplainAnalysis, config(ProviderKind::Local)), kRestateFactsSystemPrompt);
  for (auto kind : {ProviderKind::OpenAi, ProviderKind::Anthropic, ProviderKind::ChatGpt, ProviderKind::Gemini})
    EXPECT_EQ(coaching_system_prompt(Coaching::ExplainAnalysis, config(kind)), kExplainAnalysisSystemPrompt);
  // The example sentence is appended on a line of its own and follows the language. No language
  // set gives the same English example as "en".
  const std::string base = std::string(kGenerateRulesSystemPrompt) + "\nExample of a good rule: ";
  EXPECT_EQ(coaching_system_prompt(Coaching::GenerateRules, config()), base + std::string(kGoodRuleExampleEn));
  EXPECT_EQ(coaching_system_prompt(Coaching::GenerateRules, config(ProviderKind::OpenAi, "en")), base + std::string(kGoodRuleExampleEn));
  EXPECT_EQ(coaching_system_prompt(Coaching::GenerateRules, config(ProviderKind::OpenAi, "id")), base + std::string(kGoodRuleExampleId));
}

TEST(CoachingSchemas, StrictObjectsWithEveryKeyRequired) {
  EXPECT_EQ(coaching_schema(Coaching::ReviewJournal),
            Json::parse(R"({"type":"object","additionalProperties":false,"required":["headline","actions"],
              "properties":{"headline":{"type":"string"},"actions":{"type":"array","items":{"type":"string"}}}})"));
  // The offered ids become the enum in the order given, b2 before a1. The bounds of 3 and 8 speak
  // to the model; the lower one is not enforced on the reply, since a single pick, or none, is
  // accepted in the answer cases.
  EXPECT_EQ(coaching_schema(Coaching::PickRules, {"b2", "a1"}),
            Json::parse(R"({"type":"object","additionalProperties":false,"required":["picks"],
              "properties":{"picks":{"type":"array","items":{"type":"string","enum":["b2","a1"]},"minItems":3,"maxItems":8}}})"));
  // Strictness has to be repeated at each level: the rule objects inside the array forbid extra
  // keys and require all three of theirs, just as the outer object does.
  EXPECT_EQ(coaching_schema(Coaching::GenerateRules),
            Json::parse(R"({"type":"object","additionalProperties":false,"required":["rules"],
              "properties":{"rules":{"type":"array","items":{"type":"object","additionalProperties":false,
              "required":["text","reason","required"],"properties":{"text":{"type":"string"},"reason":{"type":"string"},
              "required":{"type":"boolean"}}}}}})"));
  EXPECT_EQ(coaching_schema(Coaching::ExplainPatterns)["required"], Json::parse(R"(["headline","points","caution"])"));
}

// One reply and what must come of it. The type of `expected` chooses the branch: a string is an
// error text, an object or array the cleaned record. The last two members have defaults, so a row
// that sets only the language still writes {} for the ids.
struct AnswerCase {
  const char* what;
  Coaching command;
  std::string reply;
  Json expected;  // a string: the error text
  std::vector<std::string> ids = {};
  std::optional<std::string> language = std::nullopt;
};

TEST(CoachingAnswers, EachCommandsCleanUpAndErrors) {
  // Longer than an error quotes. The message shows the first 200 characters of the reply, here the
  // brace and 199 of the x's, and then an ellipsis.
  const std::string long_prose(300, 'x');
  // The clean-ups differ by command. A review trims its actions and keeps three: of seven, two are
  // blank, one is a repeat, and "More" is the fourth left. Patterns keep five points and leave
  // their spaces alone, so "b " stays as it came. An unknown key is ignored, but a known key given
  // twice is refused. Having nothing left is an error for a review headline, an explanation or the
  // rules, while an empty list of picks is a valid answer.
  const AnswerCase cases[] = {
      {"prose and a code fence around the object", Coaching::ExplainAnalysis,
       "Sure!\n```json\n{\"explanation\": \"Price sits at 1.0850.\"}\n```", Json{{"explanation", "Price sits at 1.0850."}}},
      {"no closing brace", Coaching::ReviewJournal, "{" + long_prose,
       "The model did not reply with JSON: {" + long_prose.substr(0, 199) + "…"},
      {"a key given twice", Coaching::ExplainAnalysis, R"({"explanation":"a","explanation":"b"})",
       "The model's reply did not match the expected format (duplicate field `explanation`): "
       "{\"explanation\":\"a\",\"explanation\":\"b\"}"},
      {"a missing key", Coaching::ExplainPatterns, R"({"headline":"h","points":[]})",
       "The model's reply did not match the expected format (missing field `caution`): {\"headline\":\"h\",\"points\":[]}"},
      {"a wrong type", Coaching::ReviewJournal, R"({"headline":5,"actions":[]})",
       "The model's reply did not match the expected format (invalid type: integer `5`, expected a string): "
       "{\"headline\":5,\"actions\":[]}"},
      {"review: blank, repeated and extra actions", Coaching::ReviewJournal,
       R"({"headline":"  Strong entries. Late exits. ","actions":[" Set a stop. ","","Set a stop.","  ","Stop at 3.","Journal daily.","More"],"extra":1})",
       Json{{"headline", "Strong entries. Late exits."}, {"actions", {"Set a stop.", "Stop at 3.", "Journal daily."}}}},
      {"review: blank headline", Coaching::ReviewJournal, R"({"headline":"  ","actions":["a"]})",
       "The model returned an empty review. Try again."},
      {"explain: forecasts dropped, prices kept", Coaching::ExplainAnalysis,
       R"({"explanation":"Price sits at 1.0850. It may test the high. A move is unlikely! Expected range holds.\nH4 shows a higher low."})",
       Json{{"explanation", "Price sits at 1.0850. H4 shows a higher low."}}},
      {"explain: only the Indonesian list in Indonesian", Coaching::ExplainAnalysis,
       R"({"explanation":"Harga mungkin naik. It is likely. Harga di 1.0850."})",
       Json{{"explanation", "It is likely. Harga di 1.0850."}}, {}, "id"},
      {"explain: every sentence a forecast", Coaching::ExplainAnalysis, R"({"explanation":"It will rise. Next move up."})",
       "The model returned an empty explanation. Try again."},
      {"explain: capitals are lowered before the test", Coaching::ExplainAnalysis, R"({"explanation":"PRICE WILL GO UP. Calm."})",
       Json{{"explanation", "Calm."}}},
      // The Kelvin sign lowers to a plain k only under full Unicode case mapping.
      {"explain: Unicode lower-casing", Coaching::ExplainAnalysis, "{\"explanation\":\"\u212AEMUNGKINAN naik. Harga tetap.\"}",
       Json{{"explanation", "Harga tetap."}}, {}, "id"},
      {"patterns: six points give five, blanks and repeats dropped", Coaching::ExplainPatterns,
       R"({"headline":"h","points":["a"," ","a","b ","c","d","e","f"],"caution":""})",
       Json{{"headline", "h"}, {"points", {"a", "b ", "c", "d", "e"}}, {"caution", ""}}},
      {"patterns: blank headline", Coaching::ExplainPatterns, R"({"headline":" ","points":["a"],"caution":"c"})",
       "The model returned an empty summary. Try again."},
      {"picks: only offered ids, exact case, once", Coaching::PickRules, R"({"picks":[" a1 ","A1","zz","a1"]})",
       Json::array({"a1"}), {"a1", "b2"}},
      {"picks: none offered", Coaching::PickRules, R"({"picks":["x","y","z"]})", Json::array(), {"a1"}},
      {"rules: trimmed, case-repeats and blanks dropped", Coaching::GenerateRules,
       R"({"rules":[{"text":" H1 closed beyond level ","reason":" Wick. ","required":true},
                   {"text":"h1 CLOSED beyond level","reason":"x","required":false},
                   {"text":"  ","reason":"x","required":true},
                   {"text":"RR at least 1:2","reason":"r","required":false}]})",
       Json::array({{{"text", "H1 closed beyond level"}, {"reason", "Wick."}, {"required", true}},
                    {{"text", "RR at least 1:2"}, {"reason", "r"}, {"required", false}}})},
      {"rules: none left", Coaching::GenerateRules, R"({"rules":[{"text":" ","reason":"r","required":true}]})",
       "The model returned no rules. Try again or add a note about how you trade."},
      {"rules: a key given twice inside a rule", Coaching::GenerateRules,
       R"({"rules":[{"text":"a","reason":"r","required":true,"required":false}]})",
       "The model's reply did not match the expected format (duplicate field `required`): "
       "{\"rules\":[{\"text\":\"a\",\"reason\":\"r\",\"required\":true,\"required\":false}]}"},
      {"rules: a rule of the wrong shape", Coaching::GenerateRules, R"({"rules":[{"text":"a","reason":"r"}]})",
       "The model's reply did not match the expected format (missing field `required`): "
       "{\"rules\":[{\"text\":\"a\",\"reason\":\"r\"}]}"},
  };
  for (const auto& c : cases) {
    // The kind is the same for every row; what varies is the language, which selects the list of
    // forecast words. In Indonesian "It is likely." is kept, while in the default language a
    // sentence with "unlikely" is dropped.
    auto r = coaching_answer(c.command, c.reply, config(ProviderKind::OpenAi, c.language), c.ids);
    if (c.expected.is_string()) {
      // ASSERT, because the error text of a success, or the value of a failure below, must not be
      // read. It also ends the whole test, so the rows after a mismatch are not tried.
      ASSERT_FALSE(r.ok()) << c.what;
      EXPECT_EQ(r.error(), c.expected.get<std::string>()) << c.what;
    } else {
      ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
      EXPECT_EQ(*r, c.expected) << c.what;
    }
  }
}

TEST(CoachingAnswers, TenRulesGiveTheFirstEight) {
  Json rules = Json::array();
  // The texts all differ, so none is lost as a repeat and the limit alone shortens the list: rules
  // 0 to 7 stay, 8 and 9 go.
  for (int i = 0; i < 10; ++i) rules.push_back({{"text", "rule " + std::to_string(i)}, {"reason", "r"}, {"required", true}});
  auto r = coaching_answer(Coaching::GenerateRules, Json{{"rules", rules}}.dump(), config());
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->size(), 8u);
  EXPECT_EQ((*r)[7]["text"], "rule 7");
}

// Runs the commands through the app against a scripted server on this machine. Members are
// destroyed in reverse order, so the app goes before the server it talks to.
class CoachingCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    store = std::make_shared<platform::MemorySecretStore>();
    // The store is swapped before the app is made, so the app finds the in-memory one from its
    // start. The old store has to be kept, because TearDown puts it back for the tests that
    // follow.
    previous = platform::replace_secret_store(store);
    t = vantorell::testing::make_app();
  }
  void TearDown() override { platform::replace_secret_store(previous); }
  // Every kind gets a base address ending in /v1. Cloud requests arrive under it, at
  // /v1/chat/completions, while the local provider's arrive at /api/chat and /api/version, outside
  // it.
  Json cfg(const std::string& kind) { return {{"kind", kind}, {"baseUrl", server.url() + "/v1"}, {"model", "coach"}}; }
  AiProviderServer server;
  std::shared_ptr<platform::MemorySecretStore> store;
  std::shared_ptr<platform::SecretStore> previous;
  std::unique_ptr<vantorell::testing::TestApp> t;
};

TEST_F(CoachingCommands, EachSendsItsPromptSchemaAndTemperatureOnce) {
  const std::string example = std::string(kGenerateRulesSystemPrompt) + "\nExample of a good rule: " + std::string(kGoodRuleExampleEn);
  // All rows run with the local kind, which is why explain_analysis expects the restating prompt
  // here. Temperature is the lowest for picking among given rules and the highest for inventing
  // new ones.
  const struct {
    const char* command;
    Coaching which;
    std::string system;  // with a local provider
    std::string reply;
    Json answer;
    double temperature;
  } cases[] = {
      {"review_journal", Coaching::ReviewJournal, std::string(kReviewJournalSystemPrompt),
       R"({"headline":"h","actions":["a"]})", Json{{"headline", "h"}, {"actions", {"a"}}}, 0.3},
      {"explain_analysis", Coaching::ExplainAnalysis, std::string(kRestateFactsSystemPrompt), R"({"explanation":"e."})",
       Json{{"explanation", "e."}}, 0.3},
      {"explain_patterns", Coaching::ExplainPatterns, std::string(kExplainPatternsSystemPrompt),
       R"({"headline":"h","points":[],"caution":"c"})", Json{{"headline", "h"}, {"points", Json::array()}, {"caution", "c"}}, 0.3},
      {"pick_rules", Coaching::PickRules, std::string(kPickRulesSystemPrompt), R"({"picks":["b2","a1"]})",
       Json::array({"b2", "a1"}), 0.2},
      {"generate_rules", Coaching::GenerateRules, example, R"({"rules":[{"text":"t","reason":"r","required":false}]})",
       Json::array({{{"text", "t"}, {"reason", "r"}, {"required", false}}}), 0.7},
  };
  for (const auto& c : cases) {
    // The requests are counted per command below, so those of the command before must be gone
    // first.
    server.clear();
    // A version request may come before the chat, so that path gets an answer too; it is filtered
    // out before counting.
    server.script("GET", "/api/version", {AiProviderServer::json(200, {{"version", "0.6"}})});
    server.script("POST", "/api/chat", {AiProviderServer::ollama_text(c.reply)});
    Json args = {{"config", cfg("local")}, {"prompt", std::string("Facts for ") + c.command}};
    std::vector<std::string> ids;
    // The comma makes both assignments depend on the if. The ids go into the arguments and,
    // further down, into the expected schema, which has no ids for the other commands. They are
    // offered as a1, b2 and answered as b2, a1: the answer keeps the model's order.
    if (c.which == Coaching::PickRules) ids = {"a1", "b2"}, args["ids"] = ids;
    auto r = vantorell::testing::call(*t, c.command, args);
    ASSERT_TRUE(r.ok()) << c.command << ": " << r.value;
    EXPECT_EQ(r.value, c.answer) << c.command;
    auto chats = server.requests();
    std::erase_if(chats, [](const auto& q) { return q.path != "/api/chat"; });
    // Exactly one chat request: a good reply is neither asked for twice nor checked with a second
    // call.
    ASSERT_EQ(chats.size(), 1u) << c.command;
    auto body = chats[0].json();
    EXPECT_EQ(body["options"]["temperature"], c.temperature) << c.command;
    // The local provider takes the schema as `format`; the cloud test below finds the same schema
    // inside `response_format`.
    EXPECT_EQ(body["format"], coaching_schema(c.which, ids)) << c.command;
    // The fixed system text first (the structured call adds its language lines after it).
    EXPECT_TRUE(body["messages"][0]["content"].get<std::string>().starts_with(c.system + "\n\n")) << c.command;
    // The user turn is the prompt alone: no image, nothing added.
    EXPECT_EQ(body["messages"][1]["content"], std::string("Facts for ") + c.command) << c.command;
    // The key must be there with an empty list: a missing one would read as null and fail the
    // comparison.
    EXPECT_EQ(body["messages"][1]["images"], Json::array()) << c.command;
  }
}

TEST_F(CoachingCommands, CloudRequestCarriesTheSchemaAndProviderErrorsPassThrough) {
  // Two replies for one path, used in order: the first answers pick_rules, the second fails
  // review_journal.
  server.script("POST", "/v1/chat/completions",
                {AiProviderServer::openai_text(R"({"picks":["a1","zz"]})"), AiProviderServer::json(500, {{"error", "down"}})});
  auto r = vantorell::testing::call(*t, "pick_rules", {{"config", cfg("openai")}, {"prompt", "p"}, {"ids", {"a1", "b2", "c3"}}});
  ASSERT_TRUE(r.ok()) << r.value;
  // "zz" was not among the offered ids and is dropped. The one pick left is enough, although the
  // schema asks the model for three.
  EXPECT_EQ(r.value, Json::array({"a1"}));
  // Taken before the second command runs, as back() would then give that command's request.
  auto body = server.requests().back().json();
  EXPECT_EQ(body["response_format"]["json_schema"]["schema"], coaching_schema(Coaching::PickRules, {"a1", "b2", "c3"}));
  EXPECT_TRUE(body["messages"][0]["content"].get<std::string>().starts_with(std::string(kPickRulesSystemPrompt)));

  auto failed = vantorell::testing::call(*t, "review_journal", {{"config", cfg("openai")}, {"prompt", "p"}});
  // The channel answers 400 for any failed command here, not the provider's own status; the 500
  // survives in the text alone.
  EXPECT_EQ(failed.status, 400);
  EXPECT_NE(failed.value.get<std::string>().find("500"), std::string::npos) << failed.value;
}

TEST_F(CoachingCommands, ArgumentsAreCheckedBeforeAnyRequest) {
  // Without `ids` there would be nothing to build the enum from, so the key is required; the
  // message names both the argument and the command.
  auto r = vantorell::testing::call(*t, "pick_rules", {{"config", cfg("openai")}, {"prompt", "p"}});
  EXPECT_EQ(r.value, "invalid args `ids` for command `pick_rules`: command pick_rules missing required key ids");
  r = vantorell::testing::call(*t, "explain_analysis", {{"config", cfg("openai")}, {"prompt", 1}});
  EXPECT_EQ(r.value, "invalid args `prompt` for command `explain_analysis`: invalid type: integer `1`, expected a string");
  r = vantorell::testing::call(*t, "generate_rules", {{"config", {{"kind", "none"}, {"model", "m"}}}, {"prompt", "p"}});
  // Compared by its start, so the rest of the message, after the refused kind, may change without
  // failing the test.
  EXPECT_TRUE(r.value.get<std::string>().starts_with("invalid args `config` for command `generate_rules`: unknown variant `none`"))
      << r.value;
  // Covers all three calls at once: each was refused while its arguments were read, before
  // anything reached the provider.
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
