// The parts of a chat reply that need no provider: which history is sent,
// the system prompt, and how a byte stream becomes a reply and its pieces.
#include <gtest/gtest.h>

#include "ai/structured.h"
#include "chat/chat.h"
#include "chat/stream.h"

namespace {

using vantorell::chat::ChatMessage;
using vantorell::chat::ReplyStream;
using vantorell::chat::trim_history;

// The letter follows the index, so a message can be told by its content alone: index 198 is filled
// with 'q', since 198 % 26 is 16. Even indexes are user turns, so an odd n ends with the user.
std::vector<ChatMessage> conversation(size_t n, size_t size) {
  std::vector<ChatMessage> out;
  for (size_t i = 0; i < n; ++i) out.push_back({i % 2 == 0 ? "user" : "assistant", std::string(size, 'a' + i % 26)});
  return out;
}

TEST(ChatHistory, KeepsTheNewestThatFitStartingWithTheUser) {
  // 200 messages of 1000 bytes: 60 fit the cloud budget exactly; the oldest
  // of those is an assistant turn, so it is dropped too.
  auto sent = trim_history(conversation(199, 1000), 60000);
  // The newest 60 are indexes 139 to 198. Index 139 is odd, an assistant turn, so it goes as well
  // and 140 to 198 remain: 59 messages, 59000 bytes.
  ASSERT_EQ(sent.size(), 59u);
  EXPECT_EQ(sent.front().role, "user");
  EXPECT_EQ(sent.back().content, std::string(1000, 'a' + 198 % 26));
  size_t total = 0;
  for (const auto& m : sent) total += m.content.size();
  EXPECT_LE(total, 60000u);

  // The newest goes alone whatever its size.
  auto huge = conversation(3, 10);
  // The budget does not bind the newest message, but it leaves no room beside it, so the two
  // 10-byte messages are dropped.
  huge.back().content = std::string(70000, 'x');
  sent = trim_history(huge, 60000);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].content.size(), 70000u);

  // A message that does not fit ends the walk even if older ones would fit.
  std::vector<ChatMessage> gap = {{"user", "old"}, {"assistant", std::string(50, 'b')}, {"user", "new"}};
  // With 40 bytes, "new" takes 3 and the 50-byte answer cannot follow. Taking "old" instead would
  // fit, but would send a history with a hole in it.
  EXPECT_EQ(trim_history(gap, 40).size(), 1u);
}

TEST(ChatHistory, MapsRolesAndMergesRuns) {
  // Six messages become three turns: the leading system message leaves no trace, the tool output
  // counts as the user's and joins Q1, and the two last questions become one, each join a blank
  // line.
  std::vector<ChatMessage> in = {{"system", "ignored lead"}, {"user", "Q1"}, {"tool", "T"},
                                 {"assistant", "A1"},        {"user", "Q2"}, {"user", "Q2 again"}};
  auto out = trim_history(in, 60000);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].role, "user");
  EXPECT_EQ(out[0].content, "Q1\n\nT");
  EXPECT_EQ(out[1].role, "assistant");
  EXPECT_EQ(out[2].content, "Q2\n\nQ2 again");
  EXPECT_EQ(vantorell::chat::history_budget(vantorell::ai::ProviderKind::Local), 12000u);
  EXPECT_EQ(vantorell::chat::history_budget(vantorell::ai::ProviderKind::Gemini), 60000u);
}

TEST(ChatSystemPrompt, LanguageRuleAndTrimmedContext) {
  vantorell::ai::ProviderConfig en;
  en.model = "m";
  vantorell::ai::ProviderConfig id = en;
  id.language = "id";
  const std::string plain = vantorell::chat::chat_system_prompt(en, std::nullopt);
  EXPECT_TRUE(plain.starts_with("You are Vantorell's chart and journal analyst:"));
  // The Latin-letters rule closes the prompt when there is no context; the Indonesian case below
  // relies on that to cut it off by its length.
  EXPECT_TRUE(plain.ends_with("bullet points.\n\n" + std::string(vantorell::ai::kLatinLettersRule)));
  // Context that is blank once trimmed counts as none, so no heading is left standing over
  // nothing.
  EXPECT_EQ(vantorell::chat::chat_system_prompt(en, std::string("  \n")), plain);
  EXPECT_EQ(vantorell::chat::chat_system_prompt(en, std::string("\n Journal: 3 trades. \n")),
            plain + "\n\nThe trader's data from Vantorell (their own records on this computer):\nJournal: 3 trades.");
  // The language instruction goes in before the Latin-letters rule, not after it, so that rule
  // stays last in both languages.
  EXPECT_EQ(vantorell::chat::chat_system_prompt(id, std::nullopt),
            plain.substr(0, plain.size() - vantorell::ai::kLatinLettersRule.size()) +
                std::string(vantorell::ai::kIndonesianInstruction) + "\n" +
                std::string(vantorell::ai::kLatinLettersRule));
}

// The callback holds `this`, so a StreamRun must stay where it was built: a copy would still write
// to the first one's pieces. `pieces` is declared before `stream` so that it exists before the
// callback can run and outlives it.
struct StreamRun {
  std::vector<std::string> pieces;
  ReplyStream stream;
  explicit StreamRun(vantorell::chat::LineParser parser)
      : stream(parser, [this](const std::string& p) { pieces.push_back(p); }) {}
  // Feeds the body one byte at a time: every line and character straddles chunks.
  void run(const std::string& body) {
    for (char c : body)
      if (!stream.feed(std::string_view(&c, 1))) break;
    // Needed after an early break too, and it is what brings out a last line that has no line
    // feed.
    stream.end_of_body();
  }
};

TEST(ChatStream, BodiesCutAnywhereGiveTheSameReply) {
  using namespace vantorell::chat;
  // `reply` is the whole text and `pieces` what the callback got. They can differ: the content
  // filter case keeps "Hi. " in the reply but passes on "Hi.". A null `failure` means that none is
  // expected.
  struct Case {
    const char* name;
    LineParser parser;
    std::string body;
    std::string reply;
    std::vector<std::string> pieces;
    const char* failure;
  };
  // A length stop is judged by what came before it: after "Partial" the reply stands without a
  // failure, while with no text at all it is reported as cut off.
  const Case cases[] = {
      {"openai without [DONE], accented text", parse_openai_event,
       "data: {\"choices\":[{\"delta\":{\"content\":\"Caf\xC3\xA9 r\xC3\xA9sum\xC3\xA9.\"}}]}\r\n\r\n"
       "data: {\"choices\":[{\"delta\":{\"content\":\" Fin\"}}]}\n",
       "Caf\xC3\xA9 r\xC3\xA9sum\xC3\xA9. Fin", {"Caf\xC3\xA9 r\xC3\xA9sum\xC3\xA9.", " Fin"}, nullptr},
      {"openai refusal text is the reply", parse_openai_event,
       "data: {\"choices\":[{\"delta\":{\"refusal\":\"I can't help with that.\"}}]}\n\ndata: [DONE]\n\n",
       "I can't help with that.", {"I can't help with that."}, nullptr},
      {"openai content filter", parse_openai_event,
       "data: {\"choices\":[{\"delta\":{\"content\":\"Hi. \"}}]}\n"
       "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"content_filter\"}]}\n",
       "Hi. ", {"Hi."}, "The model declined to answer this message."},
      {"anthropic max_tokens after text", parse_anthropic_event,
       "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"Partial\"}}\n"
       "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"max_tokens\"}}\n"
       "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\" ignored\"}}\n",
       "Partial", {"Partial"}, nullptr},
      {"ollama cut before any text", parse_ollama_line, "{\"done\":true,\"done_reason\":\"length\"}\n", "", {},
       "The model's reply was cut off before it started. Try again."},
      {"ollama last line without a line feed", parse_ollama_line,
       "{\"message\":{\"content\":\"Line one:\\n\"}}\n{\"message\":{\"content\":\"tail\"}}", "Line one:\ntail",
       {"Line one:\n", "tail"}, nullptr},
      {"invalid bytes become replacement characters", parse_ollama_line,
       "{\"message\":{\"content\":\"bad \xFF byte.\"}}\n", "bad \xEF\xBF\xBD byte.", {"bad \xEF\xBF\xBD byte."},
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StreamRun r(c.parser);
    r.run(c.body);
    EXPECT_EQ(r.stream.reply(), c.reply);
    EXPECT_EQ(r.pieces, c.pieces);
    EXPECT_EQ(r.stream.failure().value_or(""), c.failure ? c.failure : "");
  }
}

TEST(ChatStream, GuardOnTheUnfinishedLastLineEmitsNothingMore) {
  StreamRun r(vantorell::chat::parse_ollama_line);
  // "Sell now" has neither a sentence end nor a line feed, so it is read at the end of the body.
  // By then "Range day." is out and stays out; the guard holds back the rest.
  r.run("{\"message\":{\"content\":\"Range day. \"}}\n{\"message\":{\"content\":\"Sell now\"}}");
  EXPECT_TRUE(r.stream.guarded());
  EXPECT_EQ(r.pieces, std::vector<std::string>{"Range day."});
}

TEST(ChatStream, PiecesArePassedThroughTheCjkCleanUp) {
  std::vector<std::string> got;
  // Counts bytes of the raw reply, not of the cleaned text: here it ends at 28 while the piece has
  // 25, as two three-byte marks become "," and ". ".
  size_t emitted = 0;
  const std::string reply = "Harga naik\xEF\xBC\x8C lalu turun\xE3\x80\x82\n";
  vantorell::chat::emit_chat_delta(reply, emitted, false, [&](const std::string& p) { got.push_back(p); });
  EXPECT_EQ(got, std::vector<std::string>{"Harga naik, lalu turun. \n"});
  EXPECT_EQ(emitted, reply.size());
}

}  // namespace
