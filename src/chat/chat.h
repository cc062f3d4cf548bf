#pragma once
// A chat reply from the trader's own AI provider: the request and reply
// types, the history that fits the provider, the system prompt, the request
// bodies per provider, and the whole send.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/provider.h"
#include "chat/stream.h"
#include "shell/json.h"

namespace vantorell::chat {

struct ChatMessage {
  std::string role;  // "user" or "assistant"; anything else counts as "user"
  std::string content;
};

struct ChatRequest {
  ai::ProviderConfig config;
  std::string requestId;
  std::vector<ChatMessage> messages;  // oldest first; the last is the new question
  std::optional<std::string> context;  // the trader's data block
};

struct ChatReply {
  std::string text;
  bool guarded = false;
  uint64_t elapsedMs = 0;
  bool cancelled = false;
  Json to_json() const;
};

// The object form (unknown keys ignored, context may be absent or null) or
// an array of 3 or 4 values in declared order. On failure: the decoder's text.
ai::Result<ChatRequest> chat_request_from_json(const Json& value);
// The command table's check of the `request` argument.
std::optional<std::string> check_chat_request(const Json& value);

inline constexpr size_t kCloudHistoryBudget = 60000;
inline constexpr size_t kLocalHistoryBudget = 12000;
inline constexpr std::chrono::seconds kChatTimeout{600};
// The most bytes of one streamed reply: each piece of text comes wrapped in
// an event of its own, so a long answer is many times its text.
inline constexpr uint64_t kMaxChatStreamBytes = uint64_t{16} << 20;

// Bytes of message content a provider of this kind gets.
size_t history_budget(ai::ProviderKind kind);

// The newest messages whose contents fit the budget (the newest always),
// starting with a user message, roles mapped to user/assistant and runs of
// one role merged with a blank line.
std::vector<ChatMessage> trim_history(const std::vector<ChatMessage>& messages, size_t budget);

std::string chat_system_prompt(const ai::ProviderConfig& config, const std::optional<std::string>& context);

Json provider_messages(const std::vector<ChatMessage>& history);
Json openai_chat_body(std::string_view model, std::string_view system, const std::vector<ChatMessage>& history);
Json ollama_chat_body(std::string_view model, std::string_view system, const std::vector<ChatMessage>& history);
Json anthropic_chat_body(std::string_view model, std::string_view system, const std::vector<ChatMessage>& history);
bool supports_server_fallback(std::string_view model);

// The whole chat_send: validation, the provider request, the stream, and the
// reply. Each `chat-delta` payload ({requestId, text}) goes to emit.
ai::Result<ChatReply> send_chat(const ChatRequest& request, const std::function<void(const Json&)>& emit);

}  // namespace vantorell::chat
