#pragma once
// The chat's last line of defence against trading advice: a check of the
// whole reply so far, run after every streamed piece.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vantorell::chat {

// The matched passage of the first advice pattern (in checking order) whose
// match no negation in its sentence and, for some patterns, no reference to
// the trader's own past action excuses; nothing when the text is clean.
// Callers only use whether there was a hit: the passage must never be shown
// or logged. Safe to call from any thread.
std::optional<std::string> recommendation_guard(std::string_view text);

// The same check over one growing reply, piece after piece: each call gives
// the verdict `recommendation_guard` gives for the whole text, but reads again
// only the part whose verdict more text could still change (the open end of
// the reply, and a sentence whose excuse is not yet certain), so a reply
// costs time in proportion to its length. Each text must begin with the one
// before it. One reply, one thread.
class ReplyGuard {
 public:
  ReplyGuard();
  ~ReplyGuard();
  ReplyGuard(const ReplyGuard&) = delete;
  ReplyGuard& operator=(const ReplyGuard&) = delete;

  std::optional<std::string> check(std::string_view text);

 private:
  enum class Verdict { Hit, Excused, ExcusedForNow };
  Verdict judge(std::string_view text, size_t begin, bool past_action_excuses);

  struct State;
  std::unique_ptr<State> state_;
};

// The reply that replaces a guarded one.
extern const std::string_view kGuardNoticeEnglish;
extern const std::string_view kGuardNoticeIndonesian;

// The Indonesian notice when the language is exactly "id", else the English one.
std::string_view guard_notice(const std::optional<std::string>& language);

}  // namespace vantorell::chat
