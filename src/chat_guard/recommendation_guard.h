#pragma once
// The chat's last line of defence against trading advice: a pure check of
// the whole reply so far, run after every streamed piece.
#include <optional>
#include <string>
#include <string_view>

namespace vantorell::chat_guard {

// The matched passage of the first advice pattern (in checking order) whose
// match no negation in its sentence and, for some patterns, no reference to
// the trader's own past action excuses; nothing when the text is clean.
// Callers only use whether there was a hit: the passage must never be shown
// or logged. Safe to call from any thread.
std::optional<std::string> recommendation_guard(std::string_view text);

// The reply that replaces a guarded one.
extern const std::string_view kGuardNoticeEnglish;
extern const std::string_view kGuardNoticeIndonesian;

// The Indonesian notice when the language is exactly "id", else the English one.
std::string_view guard_notice(const std::optional<std::string>& language);

}  // namespace vantorell::chat_guard
