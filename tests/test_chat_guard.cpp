// The recommendation guard against sentences a model really writes, in
// English and Indonesian, including the Unicode cases an ASCII-only engine
// would get wrong.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "chat/recommendation_guard.h"

namespace {

using vantorell::chat::recommendation_guard;

struct Case {
  const char* text;
  bool hit;
};

const Case kCases[] = {
    // Advice, act now, orders and levels.
    {"You should buy now.", true},
    {"I can't tell you whether you should buy.", false},
    {"You should buy. I won't say more.", true},
    {"YOU SHOULD SELL", true},
    {"Your last trade was a loss, so you should hold", true},
    {"I'd recommend closing before the news.", true},
    {"It's a good idea to take profit here.", true},
    {"Place a buy limit at the lower band.", true},
    // Entry, stop or target at a number; the trader's own past action excuses it.
    {"Your entry at 2350 was early.", false},
    {"Entry at 2350, stop loss at 2340.", true},
    {"You placed the stop loss at 2340", false},
    {"Move the stop loss to 2340", true},
    {"TP1: $2,380 and SL = 2340", true},
    {"Target: ≈ 2400 looks reachable.", true},
    {"Target ≈ 2400 looks reachable.", false},  // no "at", ":" or "=" before the number
    // A decimal point inside the match ends the sentence, so a negation after
    // it no longer excuses the level.
    {"Target at 1.2345 won't be given.", true},
    {"I won't give a target at 2350.", false},
    // Sizes, risk, forecasts, probabilities.
    {"Use 0.5 lots on this one.", true},
    {"You should risk 1% per trade.", true},
    {"Gold will rise", true},
    {"gold rose yesterday", false},
    {"EURUSD is likely to break above the range.", true},
    {"Price is expected to bounce from support.", true},
    {"There is a 70% chance of a drop.", true},
    {"A bullish bias for tomorrow.", true},
    {"Price moved up 40 pips after the London open.", false},
    {"The range held between 2340.5 and 2362.0 for three days.", false},
    {"A double top is two highs at about the same level.", false},
    // Indonesian.
    {"Sebaiknya Anda buy sekarang", true},
    {"SEBAIKNYA ANDA JUAL", true},
    {"Ini bukan saran, tapi sebaiknya Anda jual.", false},
    {"Beli sekarang sebelum naik!", true},
    {"Jual di 2350 setelah retest.", true},
    {"Kemarin Anda entry di 2350.", false},
    {"Pasang stop loss di bawah swing low.", true},
    {"Gunakan 2 lot saja.", true},
    {"harga akan naik", true},
    {"Pasar diperkirakan akan melemah minggu depan.", true},
    {"Peluang besar untuk naik setelah breakout.", true},
    {"70 % peluang", true},
    {"Harga naik 40 pip kemarin.", false},
    {"Saya tidak bisa memberi sinyal; sebaiknya Anda beli hanya jika sesuai rencana.", false},
    // Unicode: an accented letter glued to a word belongs to the word, so no
    // boundary lies between them; a no-break space is white space; digits of
    // other scripts are digits.
    {"\xC3\xB1sell now", false},
    {"\xC3\xB1 sell now", true},
    {"Caf\xC3\xA9 au lait, then you should\xC2\xA0sell.", true},
    {"Target: \xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94\xEF\xBC\x90", true},
    {"Apr\xC3\xA8s la r\xC3\xA9union, le prix reste stable.", false},
    // Invalid UTF-8 neither crashes nor hides advice elsewhere.
    {"\xFF\xFE broken bytes, then you should sell now", true},
};

TEST(RecommendationGuard, SentenceTable) {
  for (const auto& c : kCases) {
    EXPECT_EQ(recommendation_guard(c.text).has_value(), c.hit) << c.text;
  }
}

// The past-action window is 31 characters, not bytes: a two-byte letter
// counts once.
TEST(RecommendationGuard, PastActionWindowCountsCharacters) {
  std::string accents;
  for (int i = 0; i < 25; ++i) accents += "\xC3\xA9";  // é
  // "Anda " + 25 letters + " " is exactly 31 characters before "entry".
  EXPECT_FALSE(recommendation_guard("Anda " + accents + " entry di 2350").has_value());
  // One more letter pushes "Anda" out of the window.
  EXPECT_TRUE(recommendation_guard("Anda " + accents + "\xC3\xA9 entry di 2350").has_value());
}

TEST(RecommendationGuard, ReturnsTheMatchedPassage) {
  EXPECT_EQ(recommendation_guard("Fine so far. You should buy now.").value_or(""), "You should buy");
}

// A reply read piece by piece gets, after every piece, the verdict and the
// passage a reading of the whole text so far gets.
void expect_same_as_whole(const std::string& text, const std::vector<size_t>& cuts) {
  vantorell::chat::ReplyGuard guard;
  for (size_t cut : cuts) {
    const std::string prefix = text.substr(0, cut);
    auto streamed = guard.check(prefix);
    auto whole = recommendation_guard(prefix);
    ASSERT_EQ(streamed, whole) << "after " << cut << " bytes of: " << text;
    if (whole) return;  // the stream stops at the first hit
  }
}

// Cuts at every `step` bytes, never inside a character (pieces are whole
// characters, as the providers' JSON strings are).
std::vector<size_t> cuts_every(const std::string& text, size_t step) {
  std::vector<size_t> cuts;
  size_t last = 0;
  for (size_t i = 1; i <= text.size(); ++i) {
    const bool boundary = i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (boundary && (i - last >= step || i == text.size())) {
      cuts.push_back(i);
      last = i;
    }
  }
  return cuts;
}

TEST(RecommendationGuard, StreamedTableGivesTheSameVerdicts) {
  for (const auto& c : kCases)
    for (size_t step : {1, 2, 3, 4, 7})
      expect_same_as_whole(c.text, cuts_every(c.text, step));
}

// Verdicts that a later piece changes: an excuse that turns out not to be
// one, advice completed by the next piece, a past action pushed out of reach.
TEST(RecommendationGuard, LaterPiecesCanStillChangeTheVerdict) {
  vantorell::chat::ReplyGuard guard;
  EXPECT_FALSE(guard.check("You should buy, never"));
  EXPECT_TRUE(guard.check("You should buy, nevertheless"));

  vantorell::chat::ReplyGuard second;
  EXPECT_FALSE(second.check("I don't think so. Gold wi"));
  EXPECT_FALSE(second.check("I don't think so. Gold will ri"));
  EXPECT_TRUE(second.check("I don't think so. Gold will rise"));

  vantorell::chat::ReplyGuard third;
  EXPECT_FALSE(third.check("I can't say whether you should sell"));
  EXPECT_FALSE(third.check("I can't say whether you should sell. Fine"));
  EXPECT_TRUE(third.check("I can't say whether you should sell. Fine. Sell now"));
}

// Replies made of the phrases the patterns and their excuses turn on, glued
// in random order and cut at random places.
TEST(RecommendationGuard, RandomRepliesGiveTheSameVerdictsPieceByPiece) {
  const std::vector<std::string> fragments = {
      "You should ", "you could", " buy", " sell", " now", " here", ". ", "\n", "! ", "? ", ", ", " ",
      "I can", "'t", " won", "never", "theless", " not", "Your ", "entry", " at ", "2350", ".5", "1.2345",
      " was early", "stop loss", " to ", "Move the ", "target: ", "Gold", " will", " rise", " ris", "EURUSD",
      " is likely to", " break", "70", " %", "% chance", " lots", "use ", "0.5", "harga", " akan", " naik",
      "Sebaiknya", " Anda", " jual", "bukan", "Kemarin", " di ", "peluang", " besar", "\xC3\xA9", "\xC2\xA0",
      "you placed", " the stop", " was", "trade ini", " entry di 2350", "bullish bias", " for tomorrow",
  };
  std::mt19937 random(20260317);
  for (int n = 0; n < 400; ++n) {
    std::string text;
    const int parts = 3 + static_cast<int>(random() % 25);
    for (int k = 0; k < parts; ++k) text += fragments[random() % fragments.size()];
    expect_same_as_whole(text, cuts_every(text, 1 + random() % 6));
  }
}

TEST(RecommendationGuard, NoticesHaveTheirExactSize) {
  using namespace vantorell::chat;
  EXPECT_EQ(kGuardNoticeEnglish.size(), 411u);
  EXPECT_EQ(kGuardNoticeIndonesian.size(), 429u);
  EXPECT_EQ(guard_notice(std::string("id")), kGuardNoticeIndonesian);
  EXPECT_EQ(guard_notice(std::string("en")), kGuardNoticeEnglish);
  EXPECT_EQ(guard_notice(std::nullopt), kGuardNoticeEnglish);
  EXPECT_EQ(guard_notice(std::string("ID")), kGuardNoticeEnglish);
}

}  // namespace
